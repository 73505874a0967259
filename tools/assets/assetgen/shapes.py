"""Symbols and emblems as masks. Each drawing works in a unit box (0..1 on both axes)
placed at a centre and size on the mask; symbols return (main, detail) masks, where the
detail is painted over the main shape in a second colour (or None)."""
import math

from .raster import Mask


class Box:
    def __init__(self, w, h, cx, cy, s):
        self.w, self.h, self.cx, self.cy, self.s = w, h, cx, cy, s

    def mask(self):
        return Mask(self.w, self.h)

    def p(self, x, y):
        return (self.cx + (x - 0.5) * self.s, self.cy + (y - 0.5) * self.s)

    def pts(self, points):
        return [self.p(x, y) for x, y in points]

    def poly(self, m, points, fill=255):
        return m.polygon(self.pts(points), fill)

    def circle(self, m, x, y, r, fill=255):
        cx, cy = self.p(x, y)
        return m.circle(cx, cy, r * self.s, fill)

    def ellipse(self, m, x, y, rx, ry, fill=255):
        cx, cy = self.p(x, y)
        return m.ellipse(cx, cy, rx * self.s, ry * self.s, fill)

    def line(self, m, points, width, fill=255, round_caps=True):
        return m.line(self.pts(points), width * self.s, fill, round_caps)

    def arc(self, m, x, y, r, a0, a1, width, fill=255):
        cx, cy = self.p(x, y)
        return m.arc(cx, cy, r * self.s, a0, a1, width * self.s, fill)

    def rect(self, m, x0, y0, x1, y1, fill=255):
        a, b = self.p(x0, y0), self.p(x1, y1)
        return m.rect(a[0], a[1], b[0], b[1], fill)


def _rot(points, deg, ox=0.5, oy=0.5):
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    return [(ox + (x - ox) * c - (y - oy) * s, oy + (x - ox) * s + (y - oy) * c) for x, y in points]


def _star(n, r_out, r_in, x=0.5, y=0.5, rot=-90.0):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + 180.0 * i / n)
        pts.append((x + r * math.cos(a), y + r * math.sin(a)))
    return pts


def _arrow(x0, y0, x1, y1, shaft, head_w, head_l):
    """A straight arrow polygon from (x0, y0) to the tip (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    ln = math.hypot(dx, dy)
    ux, uy = dx / ln, dy / ln
    nx, ny = -uy, ux
    bx, by = x1 - ux * head_l, y1 - uy * head_l
    h, w = shaft / 2, head_w / 2
    return [(x0 + nx * h, y0 + ny * h), (bx + nx * h, by + ny * h), (bx + nx * w, by + ny * w),
            (x1, y1), (bx - nx * w, by - ny * w), (bx - nx * h, by - ny * h),
            (x0 - nx * h, y0 - ny * h)]


def _drop(b, m, x, y, r, tip_y):
    """A droplet: a circle at (x, y) of radius r with a point up at tip_y."""
    b.circle(m, x, y, r)
    d = y - tip_y
    a = math.asin(min(0.999, r / d))
    tx = r * math.cos(a)
    ty = r * math.sin(a)
    b.poly(m, [(x, tip_y), (x + tx, y - ty), (x - tx, y - ty)])


def _heart(b, m, x=0.5, y=0.5, k=1.0):
    r = 0.2 * k
    b.circle(m, x - 0.16 * k, y - 0.12 * k, r)
    b.circle(m, x + 0.16 * k, y - 0.12 * k, r)
    b.poly(m, [(x - 0.355 * k, y - 0.05 * k), (x, y + 0.38 * k), (x + 0.355 * k, y - 0.05 * k),
               (x, y - 0.15 * k)])


# ---- spell and sticky symbols -------------------------------------------------------------

def sym_attack(b):
    # A sword, hilt at the lower left, point at the upper right.
    def local(u, v):
        ox, oy, ln = 0.13, 0.87, 1.05
        d = (1 / math.sqrt(2), -1 / math.sqrt(2))
        n = (1 / math.sqrt(2), 1 / math.sqrt(2))
        return (ox + d[0] * u * ln + n[0] * v, oy + d[1] * u * ln + n[1] * v)
    main, det = b.mask(), b.mask()
    b.poly(main, [local(u, v) for u, v in
                  [(0.34, -0.085), (0.8, -0.085), (0.97, 0), (0.8, 0.085), (0.34, 0.085)]])
    b.poly(det, [local(u, v) for u, v in [(0.28, -0.2), (0.35, -0.2), (0.35, 0.2), (0.28, 0.2)]])
    b.poly(det, [local(u, v) for u, v in [(0.08, -0.045), (0.29, -0.045), (0.29, 0.045), (0.08, 0.045)]])
    cx, cy = local(0.06, 0)
    b.circle(det, cx, cy, 0.065)
    b.line(main, [local(0.38, 0), local(0.78, 0)], 0.025, fill=0)
    main.paste(det)
    return main, det


def _shield_outline(k=1.0):
    pts = [(0.5, 0.5 + (0.11 - 0.5) * k)]
    right = [(0.84, 0.19), (0.84, 0.47)]
    for i in range(1, 13):
        t = i / 12
        x = (1 - t) ** 2 * 0.84 + 2 * (1 - t) * t * 0.82 + t * t * 0.5
        y = (1 - t) ** 2 * 0.47 + 2 * (1 - t) * t * 0.78 + t * t * 0.93
        right.append((x, y))
    right = [(0.5 + (x - 0.5) * k, 0.5 + (y - 0.5) * k) for x, y in right]
    left = [(1 - x, y) for x, y in reversed(right)]
    return pts + right + left[1:]


def sym_shield(b):
    main, det = b.mask(), b.mask()
    b.poly(main, _shield_outline())
    b.poly(det, _shield_outline(0.62))
    b.poly(det, _shield_outline(0.45), fill=0)
    return main, det


def sym_poison(b):
    main, det = b.mask(), b.mask()
    _drop(b, main, 0.44, 0.64, 0.26, 0.1)
    b.circle(main, 0.79, 0.3, 0.075)
    b.circle(main, 0.86, 0.13, 0.05)
    # a skull's eyes and teeth in the drop
    b.circle(det, 0.35, 0.62, 0.055)
    b.circle(det, 0.53, 0.62, 0.055)
    b.poly(det, [(0.44, 0.67), (0.41, 0.73), (0.47, 0.73)])
    return main, det


def sym_counter(b):
    main = b.mask()
    b.poly(main, _arrow(0.12, 0.33, 0.9, 0.33, 0.12, 0.3, 0.2))
    b.poly(main, _arrow(0.88, 0.69, 0.1, 0.69, 0.12, 0.3, 0.2))
    return main, None


def sym_heal(b):
    main, det = b.mask(), b.mask()
    _heart(b, main, 0.5, 0.5, 1.15)
    b.rect(det, 0.455, 0.3, 0.545, 0.64)
    b.rect(det, 0.33, 0.425, 0.67, 0.515)
    return main, det


def sym_mana(b):
    main, det = b.mask(), b.mask()
    b.poly(main, [(0.3, 0.14), (0.7, 0.14), (0.88, 0.36), (0.5, 0.9), (0.12, 0.36)])
    b.poly(det, [(0.3, 0.14), (0.42, 0.36), (0.12, 0.36)])
    b.poly(det, [(0.5, 0.14), (0.62, 0.14), (0.58, 0.36), (0.46, 0.36)])
    b.poly(det, [(0.42, 0.4), (0.54, 0.4), (0.5, 0.78)])
    return main, det


def sym_tech(b):
    main, det = b.mask(), b.mask()
    b.poly(main, [(0.48, 0.5), (0.1, 0.44), (0.1, 0.86), (0.48, 0.92)])
    b.poly(main, [(0.52, 0.5), (0.9, 0.44), (0.9, 0.86), (0.52, 0.92)])
    b.poly(det, _arrow(0.5, 0.44, 0.5, 0.06, 0.13, 0.34, 0.18))
    for i in range(3):
        y = 0.6 + i * 0.09
        b.line(main, [(0.18, y - 0.01), (0.4, y + 0.02)], 0.025, fill=0)
        b.line(main, [(0.6, y + 0.02), (0.82, y - 0.01)], 0.025, fill=0)
    main.paste(det)
    return main, det


def sym_special(b):
    main, det = b.mask(), b.mask()
    b.poly(main, _star(4, 0.42, 0.11, 0.46, 0.54, -90))
    b.poly(det, _star(4, 0.16, 0.045, 0.8, 0.2, -90))
    main.paste(det)
    return main, det


def sym_damper(b):
    main = b.mask()
    b.poly(main, _arrow(0.5, 0.08, 0.5, 0.74, 0.22, 0.56, 0.3))
    b.rect(main, 0.16, 0.82, 0.84, 0.92)
    return main, None


def sym_constant(b):
    main, det = b.mask(), b.mask()
    b.rect(main, 0.2, 0.08, 0.8, 0.17)
    b.rect(main, 0.2, 0.83, 0.8, 0.92)
    b.poly(main, [(0.27, 0.17), (0.73, 0.17), (0.54, 0.5), (0.73, 0.83), (0.27, 0.83), (0.46, 0.5)])
    b.poly(det, [(0.36, 0.24), (0.64, 0.24), (0.5, 0.44)])
    b.poly(det, [(0.5, 0.62), (0.66, 0.78), (0.34, 0.78)])
    return main, det


def sym_regen(b):
    main, det = b.mask(), b.mask()
    b.arc(main, 0.5, 0.5, 0.3, 200, 330, 0.11)
    b.arc(main, 0.5, 0.5, 0.3, 20, 150, 0.11)
    for ang in (330, 150):
        a = math.radians(ang)
        x, y = 0.5 + 0.3 * math.cos(a), 0.5 + 0.3 * math.sin(a)
        t = (-math.sin(a), math.cos(a))
        n = (math.cos(a), math.sin(a))
        b.poly(main, [(x + n[0] * 0.14, y + n[1] * 0.14), (x - n[0] * 0.14, y - n[1] * 0.14),
                      (x + t[0] * 0.18, y + t[1] * 0.18)])
    b.poly(det, [(0.5, 0.34), (0.62, 0.5), (0.5, 0.66), (0.38, 0.5)])
    main.paste(det)
    return main, det


def sym_unknown(b):
    main = b.mask()
    b.arc(main, 0.5, 0.34, 0.19, 180, 405, 0.13)
    b.line(main, [(0.5 + 0.19 * math.cos(math.radians(405)), 0.34 + 0.19 * math.sin(math.radians(405))),
                  (0.5, 0.58), (0.5, 0.64)], 0.13)
    b.circle(main, 0.5, 0.83, 0.08)
    return main, None


def sym_claws(b):
    # Three curved slashes from upper right to lower left.
    main = b.mask()
    for i in range(3):
        off = (i - 1) * 0.2
        pts = []
        for j in range(17):
            t = j / 16
            x = 0.8 + off - 0.62 * t
            y = 0.1 + off * 0.35 + 0.8 * t
            bow = 0.09 * math.sin(t * math.pi)
            pts.append((x + bow, y + bow, 0.075 * math.sin(t * math.pi) + 0.006))
        left = [(x - w, y - w * 0.3) for x, y, w in pts]
        right = [(x + w, y + w * 0.3) for x, y, w in pts]
        b.poly(main, left + list(reversed(right)))
    return main, None


def sym_bolt(b):
    main, det = b.mask(), b.mask()
    b.poly(main, [(0.6, 0.04), (0.2, 0.56), (0.45, 0.56), (0.34, 0.96), (0.82, 0.4),
                  (0.55, 0.4), (0.72, 0.04)])
    b.poly(det, [(0.6, 0.04), (0.72, 0.04), (0.55, 0.4), (0.47, 0.4)])
    return main, det


def sym_comet(b):
    main, det = b.mask(), b.mask()
    b.circle(main, 0.64, 0.36, 0.22)
    for k, (w, ln) in enumerate(((0.16, 0.62), (0.1, 0.72), (0.06, 0.78))):
        a = math.radians(135 + (k - 1) * 14)
        tip = (0.64 + ln * math.cos(a), 0.36 + ln * math.sin(a))
        n = (math.cos(a + math.pi / 2), math.sin(a + math.pi / 2))
        b.poly(main, [(0.64 + n[0] * w, 0.36 + n[1] * w), tip, (0.64 - n[0] * w, 0.36 - n[1] * w)])
    b.circle(det, 0.7, 0.3, 0.09)
    return main, det


def sym_crystal(b):
    # A tall ice crystal with facets.
    main, det = b.mask(), b.mask()
    b.poly(main, [(0.5, 0.04), (0.8, 0.3), (0.8, 0.7), (0.5, 0.96), (0.2, 0.7), (0.2, 0.3)])
    b.poly(det, [(0.5, 0.04), (0.8, 0.3), (0.5, 0.42), (0.2, 0.3)])
    b.poly(det, [(0.5, 0.42), (0.56, 0.5), (0.5, 0.9), (0.44, 0.5)])
    return main, det


def sym_buckler(b):
    main, det = b.mask(), b.mask()
    b.circle(main, 0.5, 0.5, 0.42)
    b.circle(det, 0.5, 0.5, 0.3)
    b.circle(det, 0.5, 0.5, 0.22, fill=0)
    b.circle(det, 0.5, 0.5, 0.1)
    return main, det


def sym_orb(b):
    main, det = b.mask(), b.mask()
    b.circle(main, 0.5, 0.5, 0.27)
    ring = b.mask()
    b.ellipse(ring, 0.5, 0.5, 0.47, 0.15)
    b.ellipse(ring, 0.5, 0.5, 0.38, 0.08, fill=0)
    cx, cy = b.p(0.5, 0.5)
    ring = ring.transformed(lambda im: im.rotate(20, resample=3, center=(cx * ring.k, cy * ring.k)))
    main.paste(ring)
    b.circle(det, 0.42, 0.42, 0.08)
    return main, det


def _bezier(p0, p1, p2, n=16):
    return [((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
             (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1])
            for t in (i / n for i in range(n + 1))]


def _flame_outline(k=1.0, y0=0.0):
    def s(pts):
        return [(0.5 + (x - 0.5) * k, y0 + 0.95 - (0.95 - y) * k) for x, y in pts]
    right = _bezier((0.52, 0.04), (0.62, 0.3), (0.79, 0.5)) + _bezier((0.79, 0.5), (0.9, 0.74), (0.72, 0.88))[1:]
    bottom = _bezier((0.72, 0.88), (0.5, 1.02), (0.28, 0.88))[1:]
    left = _bezier((0.28, 0.88), (0.12, 0.72), (0.24, 0.46))[1:] + \
        _bezier((0.24, 0.46), (0.3, 0.5), (0.34, 0.6))[1:] + \
        _bezier((0.34, 0.6), (0.3, 0.3), (0.52, 0.04))[1:]
    return s(right + bottom + left)


def sym_flame(b):
    main, det = b.mask(), b.mask()
    b.poly(main, _flame_outline())
    b.poly(det, _flame_outline(0.5, 0.0))
    return main, det


def sym_mirror(b):
    main, det = b.mask(), b.mask()
    b.ellipse(main, 0.5, 0.38, 0.3, 0.34)
    b.line(main, [(0.5, 0.7), (0.5, 0.94)], 0.12)
    b.ellipse(det, 0.5, 0.38, 0.22, 0.26)
    b.line(det, [(0.4, 0.3), (0.5, 0.2)], 0.05, fill=0)
    b.line(det, [(0.42, 0.44), (0.6, 0.26)], 0.05, fill=0)
    return main, det


def sym_nullify(b):
    main = b.mask()
    b.circle(main, 0.5, 0.5, 0.44)
    b.circle(main, 0.5, 0.5, 0.31, fill=0)
    b.line(main, [(0.27, 0.27), (0.73, 0.73)], 0.13, round_caps=False)
    return main, None


def sym_cloud(b):
    main, det = b.mask(), b.mask()
    for x, y, r in ((0.3, 0.5, 0.19), (0.52, 0.38, 0.25), (0.73, 0.52, 0.18), (0.5, 0.58, 0.2)):
        b.circle(main, x, y, r)
    for x in (0.32, 0.52, 0.72):
        _drop(b, main, x, 0.88, 0.055, 0.72)
    b.circle(det, 0.44, 0.44, 0.05)
    b.circle(det, 0.6, 0.48, 0.04)
    return main, det


def sym_moon(b):
    main, det = b.mask(), b.mask()
    b.circle(main, 0.44, 0.56, 0.36)
    b.circle(main, 0.62, 0.44, 0.3, fill=0)
    for x, y, s in ((0.68, 0.2, 0.14), (0.86, 0.06, 0.09)):
        b.line(det, [(x - s / 2, y), (x + s / 2, y), (x - s / 2, y + s), (x + s / 2, y + s)], 0.045,
               round_caps=False)
    main.paste(det)
    return main, det


def sym_spring(b):
    # A drop of mana rising from a pool.
    main, det = b.mask(), b.mask()
    _drop(b, main, 0.5, 0.5, 0.24, 0.06)
    b.ellipse(main, 0.5, 0.86, 0.38, 0.09)
    b.poly(det, _arrow(0.5, 0.64, 0.5, 0.3, 0.09, 0.24, 0.13))
    return main, det


def sym_halo_heart(b):
    main, det = b.mask(), b.mask()
    _heart(b, main, 0.5, 0.58, 0.95)
    b.ellipse(main, 0.5, 0.14, 0.26, 0.08)
    b.ellipse(main, 0.5, 0.14, 0.18, 0.04, fill=0)
    b.poly(det, _star(4, 0.1, 0.03, 0.5, 0.56))
    return main, det


def sym_shard(b):
    # A snowflake: three crossed bars with a chevron at each end, for frost attacks.
    main, det = b.mask(), b.mask()
    for k in range(3):
        a = math.radians(90 + 60 * k)
        dx, dy = 0.42 * math.cos(a), 0.42 * math.sin(a)
        b.line(main, [(0.5 - dx, 0.5 - dy), (0.5 + dx, 0.5 + dy)], 0.085)
        for sign in (1, -1):
            ex, ey = 0.5 + sign * dx * 0.62, 0.5 + sign * dy * 0.62
            for turn in (40, -40):
                t = a + (0 if sign > 0 else math.pi) + math.radians(180 + turn)
                b.line(main, [(ex, ey), (ex + 0.16 * math.cos(t), ey + 0.16 * math.sin(t))], 0.06)
    b.circle(det, 0.5, 0.5, 0.09)
    return main, det


def sym_wind(b):
    # Three sweeping gusts, each ending in a curl, for wind attacks.
    main = b.mask()
    for y, length, r in ((0.26, 0.62, 0.1), (0.5, 0.76, 0.12), (0.74, 0.52, 0.09)):
        x0 = 0.1
        x1 = x0 + length
        b.line(main, [(x0, y), (x1 - 0.02, y)], 0.08)
        b.arc(main, x1 - 0.02, y - r, r, 90, 360, 0.08)
    return main, None


def sym_burst(b):
    # A many-pointed burst with a bright core, for spells that overload.
    main, det = b.mask(), b.mask()
    b.poly(main, _star(8, 0.47, 0.22))
    b.poly(det, _star(8, 0.24, 0.11, rot=-67.5))
    return main, det


def sym_blood(b):
    # A falling drop of blood with two smaller ones: bleeding, not poison.
    main, det = b.mask(), b.mask()
    _drop(b, main, 0.46, 0.62, 0.28, 0.06)
    _drop(b, main, 0.8, 0.42, 0.09, 0.22)
    _drop(b, main, 0.2, 0.3, 0.07, 0.14)
    b.ellipse(det, 0.37, 0.62, 0.06, 0.11)
    return main, det


# Further shapes for the same idea: a book's second attack spell gets the second shape, and
# so on, so that spells of one book and kind can be told apart.
VARIANTS = {
    'attack': ['attack', 'claws', 'bolt', 'comet', 'shard', 'wind', 'burst'],
    'shield': ['shield', 'crystal', 'buckler'],
    'special': ['special', 'orb', 'flame'],
    'counter': ['counter', 'mirror', 'nullify'],
    'mana': ['mana', 'spring'],
    'heal': ['heal', 'halo_heart'],
    'poison': ['poison', 'cloud', 'blood'],
    'damper': ['damper', 'moon'],
}


SYMBOLS = {
    'attack': sym_attack, 'shield': sym_shield, 'poison': sym_poison, 'counter': sym_counter,
    'heal': sym_heal, 'mana': sym_mana, 'tech': sym_tech, 'special': sym_special,
    'damper': sym_damper, 'constant': sym_constant, 'regen': sym_regen, 'unknown': sym_unknown,
    'claws': sym_claws, 'bolt': sym_bolt, 'comet': sym_comet, 'crystal': sym_crystal,
    'buckler': sym_buckler, 'orb': sym_orb, 'flame': sym_flame, 'mirror': sym_mirror,
    'nullify': sym_nullify, 'cloud': sym_cloud, 'moon': sym_moon, 'spring': sym_spring,
    'halo_heart': sym_halo_heart, 'shard': sym_shard, 'wind': sym_wind, 'burst': sym_burst,
    'blood': sym_blood,
}

# Words of a name that pick a shape of its kind, so that spells of different books that do
# alike still look apart (a frost attack is not a wind attack), and bleeding is not poison.
NAME_SHAPES = (
    ('bolt', 'bolt'), ('frost', 'shard'), ('wind', 'wind'), ('overload', 'burst'),
    ('frenzy', 'claws'), ('bleed', 'blood'),
)

# Other names the rule set may use for the same ideas.
ALIASES = {
    'damage': 'attack', 'sword': 'attack', 'defend': 'shield', 'defence': 'shield',
    'defense': 'shield', 'block': 'shield', 'super_shield': 'shield', 'dot': 'poison',
    'reflect': 'counter', 'health': 'heal', 'cure': 'heal', 'regeneration': 'regen',
    'mana_regen': 'regen', 'learn': 'tech', 'weaken': 'damper', 'slow': 'damper',
    'curse': 'damper', 'buff': 'special', 'marker': 'special', 'lasting': 'constant',
    'time': 'constant',
}

# Symbol colours: (main, detail), light enough to read on any book colour.
SYMBOL_COLOURS = {
    'attack': ((236, 240, 248), (255, 208, 92)),
    'shield': ((196, 220, 244), (255, 255, 255)),
    'poison': ((150, 232, 96), (24, 52, 18)),
    'counter': ((255, 214, 94), None),
    'heal': ((255, 112, 132), (255, 255, 255)),
    'mana': ((104, 196, 255), (222, 246, 255)),
    'tech': ((255, 244, 214), (255, 208, 92)),
    'special': ((255, 250, 220), (255, 250, 220)),
    'damper': ((206, 164, 255), None),
    'constant': ((255, 200, 120), (255, 244, 214)),
    'regen': ((140, 236, 200), (255, 255, 255)),
    'unknown': ((240, 240, 240), None),
}
for _kind, _shapes in VARIANTS.items():
    for _shape in _shapes[1:]:
        SYMBOL_COLOURS[_shape] = SYMBOL_COLOURS[_kind]
SYMBOL_COLOURS['crystal'] = ((206, 240, 255), (255, 255, 255))
SYMBOL_COLOURS['bolt'] = ((255, 232, 110), (255, 255, 220))
SYMBOL_COLOURS['comet'] = ((255, 170, 80), (255, 244, 200))
SYMBOL_COLOURS['flame'] = ((140, 230, 255), (240, 252, 255))
SYMBOL_COLOURS['nullify'] = ((255, 120, 100), None)
SYMBOL_COLOURS['mirror'] = ((255, 214, 94), (190, 236, 255))
SYMBOL_COLOURS['shard'] = ((214, 244, 255), (255, 255, 255))
SYMBOL_COLOURS['wind'] = ((226, 238, 244), None)
SYMBOL_COLOURS['burst'] = ((255, 196, 92), (255, 250, 220))
SYMBOL_COLOURS['blood'] = ((236, 48, 56), (255, 170, 170))


def symbol_name(icon):
    """The kind of symbol for a rule set's icon name; unknown names get the plain star."""
    name = (icon or '').strip().lower()
    name = ALIASES.get(name, name)
    return name if name in SYMBOLS else 'special' if name else 'unknown'


def shape_for_name(icon, name):
    """The shape a word of the name picks among the shapes of the icon's kind, or None."""
    kind = symbol_name(icon)
    lower = (name or '').lower()
    for word, shape in NAME_SHAPES:
        if word in lower and shape in VARIANTS.get(kind, []):
            return shape
    return None


def shape_name(icon, variant=0):
    kind = symbol_name(icon)
    shapes = VARIANTS.get(kind, [kind])
    return shapes[variant % len(shapes)]


def draw_symbol(icon, w, h, cx, cy, s, variant=0):
    name = shape_name(icon, variant)
    return SYMBOLS[name](Box(w, h, cx, cy, s)) + (name,)


# ---- book emblems ---------------------------------------------------------------------------

def emb_bloodlust(b):
    m = b.mask()
    for i in range(3):
        dx = (i - 1) * 0.22
        pts = []
        for j in range(13):
            t = j / 12
            pts.append((0.3 + dx + 0.36 * t + 0.06 * math.sin(t * math.pi), 0.12 + 0.76 * t))
        left = [(x - 0.075 * math.sin(t * math.pi) - 0.01, y) for (x, y), t in
                zip(pts, [j / 12 for j in range(13)])]
        right = [(x + 0.075 * math.sin(t * math.pi) + 0.01, y) for (x, y), t in
                 zip(pts, [j / 12 for j in range(13)])]
        b.poly(m, left + list(reversed(right)))
    return m


def emb_conjuration(b):
    m = b.mask()
    b.circle(m, 0.5, 0.5, 0.46)
    b.circle(m, 0.5, 0.5, 0.39, fill=0)
    b.poly(m, _star(5, 0.39, 0.15))
    b.poly(m, _star(5, 0.2, 0.078), fill=0)
    return m


def emb_contrition(b):
    m = b.mask()
    _heart(b, m, 0.5, 0.48, 1.2)
    b.line(m, [(0.5, 0.3), (0.42, 0.45), (0.56, 0.55), (0.47, 0.7), (0.5, 0.86)], 0.06, fill=0,
           round_caps=False)
    _drop(b, m, 0.83, 0.84, 0.075, 0.66)
    return m


def emb_refinement(b):
    m = b.mask()
    b.poly(m, [(0.28, 0.16), (0.72, 0.16), (0.92, 0.4), (0.5, 0.92), (0.08, 0.4)])
    b.line(m, [(0.08, 0.4), (0.92, 0.4)], 0.04, fill=0, round_caps=False)
    b.line(m, [(0.36, 0.4), (0.5, 0.86)], 0.04, fill=0, round_caps=False)
    b.line(m, [(0.64, 0.4), (0.5, 0.86)], 0.04, fill=0, round_caps=False)
    b.line(m, [(0.4, 0.18), (0.36, 0.4)], 0.04, fill=0, round_caps=False)
    b.line(m, [(0.6, 0.18), (0.64, 0.4)], 0.04, fill=0, round_caps=False)
    return m


def emb_regulation(b):
    m = b.mask()
    for k in range(6):
        a = math.radians(k * 60 - 90)
        c, s = math.cos(a), math.sin(a)
        P = lambda r, off=0.0: (0.5 + r * c - off * s, 0.5 + r * s + off * c)  # noqa: E731
        b.line(m, [P(0.0), P(0.44)], 0.075)
        for r, ln in ((0.22, 0.12), (0.34, 0.085)):
            base = P(r)
            for sign in (1, -1):
                a2 = a + sign * math.radians(45)
                tip = (base[0] + ln * math.cos(a2), base[1] + ln * math.sin(a2))
                b.line(m, [base, tip], 0.06)
    b.poly(m, _star(6, 0.13, 0.1, rot=-90))
    return m


def emb_tricks(b):
    m = b.mask()
    top = []
    for i in range(21):
        t = i / 20
        x = 0.06 + 0.88 * t
        y = 0.36 - 0.1 * math.sin(t * math.pi) + 0.05 * math.sin(t * math.pi * 2) ** 2
        top.append((x, y))
    bottom = []
    for i in range(21):
        t = i / 20
        x = 0.94 - 0.88 * t
        y = 0.62 + 0.08 * math.sin(t * math.pi * 2) ** 2 - 0.1 * math.exp(-((t - 0.5) / 0.08) ** 2)
        bottom.append((x, y))
    b.poly(m, top + bottom)
    b.ellipse(m, 0.31, 0.46, 0.11, 0.065, fill=0)
    b.ellipse(m, 0.69, 0.46, 0.11, 0.065, fill=0)
    b.line(m, [(0.08, 0.4), (0.0, 0.28)], 0.04)
    b.line(m, [(0.92, 0.4), (1.0, 0.28)], 0.04)
    return m


def emb_enticement(b):
    m = b.mask()
    b.circle(m, 0.5, 0.64, 0.28)
    b.rect(m, 0.41, 0.18, 0.59, 0.42)
    b.rect(m, 0.36, 0.1, 0.64, 0.19)
    b.circle(m, 0.42, 0.68, 0.06, fill=0)
    b.circle(m, 0.6, 0.58, 0.04, fill=0)
    b.circle(m, 0.56, 0.76, 0.035, fill=0)
    return m


def emb_placeholder(b):
    return sym_unknown(b)[0]


EMBLEMS = {
    'bloodlust': emb_bloodlust, 'conjuration': emb_conjuration, 'contrition': emb_contrition,
    'refinement': emb_refinement, 'regulation': emb_regulation, 'tricks': emb_tricks,
    'enticement': emb_enticement,
}

# Shapes for books that the rule set may add later; picked by a stable hash of the id.
EXTRA_EMBLEMS = [
    lambda b: _poly_mask(b, _star(8, 0.46, 0.22)),
    lambda b: _poly_mask(b, _star(3, 0.46, 0.2, y=0.56)),
    lambda b: _poly_mask(b, _star(6, 0.46, 0.3)),
]


def _poly_mask(b, pts):
    m = b.mask()
    b.poly(m, pts)
    return m


def draw_emblem(book_id, w, h, cx, cy, s):
    b = Box(w, h, cx, cy, s)
    fn = EMBLEMS.get(book_id)
    if fn is None:
        fn = EXTRA_EMBLEMS[sum(book_id.encode()) % len(EXTRA_EMBLEMS)] if book_id else emb_placeholder
    return fn(b)
