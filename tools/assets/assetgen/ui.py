"""Interface pieces: nine-patch panels and buttons, the tooltip and its pointer, slots,
padlocks, mana gems and icons, the countdown's bang, the portraits, the drifting background
tile and the transition image."""
import math
from functools import partial

import numpy as np

from .raster import Canvas, Mask, rgb, lighten, darken, scale
from . import shapes
from .icons import GOLD, GOLD_DARK, INK

PANEL_TOP = (38, 42, 78)
PANEL_BOTTOM = (22, 24, 46)
TOOLTIP_FILL = (30, 26, 48)
TOOLTIP_BORDER = (236, 206, 132)

# Nine-patch margins (left, top, right, bottom) for layouts.
NINE_PATCH = {
    'panel.png': (20, 20, 20, 20),
    'panel-inset.png': (12, 12, 12, 12),
    'tooltip.png': (14, 14, 14, 14),
    'button-normal.png': (16, 16, 16, 16),
    'button-hover.png': (16, 16, 16, 16),
    'button-pressed.png': (16, 16, 16, 16),
    'button-disabled.png': (16, 16, 16, 16),
}


def panel():
    w = h = 64
    c = Canvas(w, h)
    outer = Mask(w, h).rrect(2, 2, 62, 62, 14)
    c.shadow(outer, 0, 1.5, 1.5, 0.5)
    c.fill(outer, c.linear(lighten(GOLD, 0.25), GOLD_DARK, 0, 2, 0, 62))
    c.fill(Mask(w, h).rrect(4.5, 4.5, 59.5, 59.5, 11.5), INK)
    inner = Mask(w, h).rrect(5.5, 5.5, 58.5, 58.5, 10.5)
    c.fill(inner, c.linear(PANEL_TOP, PANEL_BOTTOM, 0, 6, 0, 58), 0.96)
    c.fill(Mask(w, h).rrect(5.5, 5.5, 58.5, 58.5, 10.5).paste(
        Mask(w, h).rrect(5.5, 7, 58.5, 58.5, 10.5), 'sub'), (255, 255, 255), 0.12)
    return c.image()


def panel_inset():
    w = h = 48
    c = Canvas(w, h)
    c.fill(Mask(w, h).rrect(1, 1, 47, 47, 10), (0, 0, 0), 0.35)
    c.fill(Mask(w, h).rrect(1, 1, 47, 47, 10).paste(Mask(w, h).rrect(2.5, 2.5, 45.5, 45.5, 8.5), 'sub'),
           (150, 160, 220), 0.35)
    c.fill(Mask(w, h).rrect(2.5, 2.5, 45.5, 45.5, 8.5).paste(Mask(w, h).rrect(2.5, 4.5, 45.5, 45.5, 8.5), 'sub'),
           (0, 0, 0), 0.3)
    return c.image()


def tooltip():
    w = h = 48
    c = Canvas(w, h)
    outer = Mask(w, h).rrect(1, 1, 47, 47, 10)
    c.fill(outer, TOOLTIP_BORDER)
    c.fill(Mask(w, h).rrect(3, 3, 45, 45, 8), TOOLTIP_FILL)
    return c.image()


# The tooltip's pointer, pointing down: rows above ATTACH lie over the panel (whose border is
# 2 pixels thick at its bottom edge), the rest reaches below it.
TRIANGLE_SIZE = (40, 47)
TRIANGLE_ATTACH = 27


def tooltip_triangle():
    w, h = TRIANGLE_SIZE
    c = Canvas(w, h)
    tip = (20, h - 1)
    half = 16

    def tri(inset):
        k = (tip[1] - 12) / half
        d = inset * math.sqrt(1 + k * k) / k
        return [(20 - half - 12 / k * half / half * 0 - (TRIANGLE_ATTACH - 12) / k + d, 12),
                (20 + half + (TRIANGLE_ATTACH - 12) / k - d, 12),
                (20, tip[1] - inset * math.sqrt(1 + k * k))]
    # slanted lines through (20 +- half, ATTACH) meeting at the tip
    k = (tip[1] - TRIANGLE_ATTACH) / half

    def poly(inset):
        s = inset * math.sqrt(1 + 1 / (k * k)) * k
        x_at = lambda y: (tip[1] - y) / k  # noqa: E731
        top = 12
        return [(20 - x_at(top) + s / k, top), (20 + x_at(top) - s / k, top),
                (20, tip[1] - inset * math.sqrt(1 + k * k))]
    below = Mask(w, h).rect(0, TRIANGLE_ATTACH - 2, w, h)
    c.fill(Mask(w, h).polygon(poly(0)).paste(below, 'mul'), TOOLTIP_BORDER)
    c.fill(Mask(w, h).polygon(poly(2)), TOOLTIP_FILL)
    return c.image()


BUTTON_STYLES = {
    'normal': ((88, 104, 226), (44, 52, 150), GOLD, 0.0),
    'hover': ((112, 130, 246), (58, 68, 178), lighten(GOLD, 0.3), 0.0),
    'pressed': ((40, 48, 138), (70, 84, 196), GOLD_DARK, 2.0),
    'disabled': ((112, 114, 128), (78, 80, 92), (140, 138, 130), 0.0),
}


def button(style):
    top, bottom, rim, push = BUTTON_STYLES[style]
    w, h = 96, 48
    c = Canvas(w, h)
    body = Mask(w, h).rrect(2, 2 + push, 94, 44 + push, 12)
    if push == 0:
        c.fill(Mask(w, h).rrect(2, 5, 94, 47, 12), darken(bottom, 0.5))
        c.shadow(body, 0, 2, 1.5, 0.35)
    c.fill(body, rim)
    face = Mask(w, h).rrect(4, 4 + push, 92, 42 + push, 10)
    c.fill(face, c.linear(top, bottom, 0, 4 + push, 0, 42 + push))
    gloss = Mask(w, h).rrect(6, 6 + push, 90, 22 + push, 8)
    c.fill(gloss, (255, 255, 255), 0.08 if style != 'pressed' else 0.03)
    return c.image()


def dashed_outline(w, h, x0, y0, x1, y1, r, width, dash, gap):
    """A dashed rounded-rectangle outline as a mask."""
    ring = Mask(w, h).rrect(x0, y0, x1, y1, r).paste(
        Mask(w, h).rrect(x0 + width, y0 + width, x1 - width, y1 - width, max(0, r - width)), 'sub')
    cut = Mask(w, h)
    per = (x1 - x0 + y1 - y0) * 2
    n = max(4, int(per / (dash + gap)))
    step = per / n
    # cut gaps perpendicular to the outline by walking its perimeter
    for i in range(n):
        d = i * step + dash
        px, py = _perimeter_point(x0, y0, x1, y1, d % per)
        cut.circle(px, py, gap / 2)
    return ring.paste(cut, 'sub')


def _perimeter_point(x0, y0, x1, y1, d):
    wd, ht = x1 - x0, y1 - y0
    if d < wd:
        return x0 + d, y0
    d -= wd
    if d < ht:
        return x1, y0 + d
    d -= ht
    if d < wd:
        return x1 - d, y1
    return x0, y1 - (d - wd)


def spell_slot():
    w = h = 128
    c = Canvas(w, h)
    c.fill(Mask(w, h).rrect(8, 8, 120, 120, 18), (0, 0, 0), 0.28)
    c.fill(dashed_outline(w, h, 8, 8, 120, 120, 18, 3, 12, 7), (200, 208, 255), 0.45)
    return c.image()


def book_select_empty():
    w, h = 128, 160
    c = Canvas(w, h)
    c.fill(Mask(w, h).rrect(12, 6, 118, 150, 9), (0, 0, 0), 0.3)
    c.fill(dashed_outline(w, h, 12, 6, 118, 150, 9, 3, 14, 8), (210, 214, 255), 0.5)
    plus = Mask(w, h).rrect(60, 58, 70, 98, 3).paste(Mask(w, h).rrect(45, 73, 85, 83, 3))
    c.fill(plus, (210, 214, 255), 0.35)
    return c.image()


def padlock(unlockable):
    w = h = 64
    c = Canvas(w, h)
    if unlockable:
        body_top, body_bottom, shackle_col = (255, 226, 130), (196, 134, 34), (250, 232, 170)
        glow = Mask(w, h).circle(32, 34, 26).blurred(5)
        c.fill(glow, (255, 220, 110), 0.55)
    else:
        body_top, body_bottom, shackle_col = (196, 204, 218), (110, 118, 136), (214, 220, 232)
    # the shackle; lifted and swung open when the spell can be learned now
    shackle = Mask(w, h)
    lift = -7 if unlockable else 0
    shackle.arc(32, 26 + lift, 12, 180, 360, 6)
    shackle.line([(20, 26 + lift), (20, 34 + lift)], 6, round_caps=False)
    if not unlockable:
        shackle.line([(44, 26), (44, 34)], 6, round_caps=False)
    body = Mask(w, h).rrect(12, 30, 52, 58, 7)
    both = shackle.copy().paste(body)
    g = both.grown(2.2)
    c.shadow(g, 0, 2, 1.5, 0.5)
    c.fill(g, INK)
    c.fill(shackle, c.linear(lighten(shackle_col, 0.3), darken(shackle_col, 0.3), 0, 10, 0, 34))
    c.fill(body, c.linear(body_top, body_bottom, 0, 30, 0, 58))
    key = Mask(w, h).circle(32, 41, 4.5).polygon([(30, 42), (34, 42), (35.5, 52), (28.5, 52)])
    c.fill(key, INK, 0.85)
    c.fill(Mask(w, h).rrect(14, 32, 50, 36, 2), (255, 255, 255), 0.25)
    if unlockable:
        spark = Mask(w, h).polygon(shapes._star(4, 9, 2.2, 50, 14))
        c.fill(spark.grown(1.2), INK, 0.6)
        c.fill(spark, (255, 252, 220))
    return c.image()


GEM_BLUE = (70, 160, 255)


def _gem_shape(w, h, cx, cy, s):
    b = shapes.Box(w, h, cx, cy, s)
    m = b.mask()
    b.poly(m, [(0.5, 0.04), (0.92, 0.36), (0.74, 0.92), (0.26, 0.92), (0.08, 0.36)])
    facet = b.mask()
    b.poly(facet, [(0.5, 0.04), (0.72, 0.4), (0.5, 0.52), (0.28, 0.4)])
    return m, facet


def mana_gem(kind):
    w = h = 20
    c = Canvas(w, h)
    m, facet = _gem_shape(w, h, 10, 10, 18)
    if kind == 'full':
        c.fill(m.grown(1.0), (10, 22, 60))
        c.fill(m, c.linear((150, 214, 255), (30, 96, 220), 0, 1, 0, 19))
        c.fill(facet, (230, 246, 255), 0.6)
    elif kind == 'potential':
        c.fill(m.grown(1.0), (10, 22, 60), 0.8)
        c.fill(m, (120, 190, 255), 0.38)
        ring = m.copy().paste(_gem_shape(w, h, 10, 10.4, 13)[0], 'sub')
        c.fill(ring, (170, 220, 255), 0.95)
    else:
        # a dark socket with a pale rim, visible on the dark background
        c.fill(m.grown(1.0), (10, 14, 30), 0.85)
        c.fill(m, (104, 114, 156))
        c.fill(_gem_shape(w, h, 10, 10.3, 14.5)[0], (30, 34, 54))
    return c.image()


def small_icon(kind):
    w = h = 32
    c = Canvas(w, h)
    if kind == 'mana':
        m, facet = _gem_shape(w, h, 16, 16, 28)
        c.shadow(m, 0, 1, 1, 0.4)
        c.fill(m.grown(1.4), (10, 22, 60))
        c.fill(m, c.linear((150, 214, 255), (30, 96, 220), 0, 2, 0, 30))
        c.fill(facet, (230, 246, 255), 0.6)
    elif kind == 'regen':
        m, facet = _gem_shape(w, h, 13, 17, 24)
        c.fill(m.grown(1.4), (10, 22, 60))
        c.fill(m, c.linear((150, 214, 255), (30, 96, 220), 0, 5, 0, 29))
        c.fill(facet, (230, 246, 255), 0.6)
        arrow = Mask(w, h).polygon(shapes._arrow(25, 18, 25, 2, 5, 12, 7))
        c.fill(arrow.grown(1.4), (10, 40, 20))
        c.fill(arrow, (130, 240, 150))
    else:
        b = shapes.Box(w, h, 16, 16.5, 30)
        m = b.mask()
        shapes._heart(b, m, 0.5, 0.5, 1.15)
        c.shadow(m, 0, 1, 1, 0.4)
        c.fill(m.grown(1.4), (60, 6, 20))
        c.fill(m, c.linear((255, 120, 140), (200, 16, 60), 0, 4, 0, 28))
        c.fill(Mask(w, h).ellipse(11, 10, 4, 2.5), (255, 255, 255), 0.55)
    return c.image()


def countdown_bang():
    w = h = 96
    c = Canvas(w, h)
    star = Mask(w, h).polygon(shapes._star(12, 44, 30, 48, 48, -90))
    c.shadow(star, 0, 2, 2, 0.5)
    c.fill(star.grown(2.5), (70, 10, 10))
    c.fill(star, c.radial((255, 226, 90), (236, 70, 30), 48, 44, 46))
    bang = Mask(w, h).polygon([(41, 20), (55, 20), (52, 58), (44, 58)]).circle(48, 70, 7)
    c.fill(bang.grown(2.5), (70, 10, 10))
    c.fill(bang, (255, 255, 255))
    return c.image()


def portrait():
    w = h = 160
    c = Canvas(w, h)
    cloak = (70, 58, 140)
    # shoulders and cloak
    body = Mask(w, h).polygon([(18, 160), (30, 118), (58, 100), (108, 100), (134, 118), (146, 160)])
    hood = Mask(w, h)
    pts = []
    for i in range(41):
        t = i / 40
        a = math.pi * (0.95 + 1.1 * t)
        pts.append((82 + 44 * math.cos(a), 80 + 50 * math.sin(a)))
    hood.polygon(pts + [(128, 112), (40, 116)])
    hood.polygon([(56, 44), (40, 12), (30, 4), (70, 30)])  # the hood's tip, falling back
    both = body.copy().paste(hood)
    c.shadow(both, 0, 3, 3, 0.5)
    c.fill(both.grown(2.5), INK)
    c.fill(body, c.linear(lighten(cloak, 0.1), darken(cloak, 0.45), 0, 100, 0, 160))
    c.fill(hood, c.linear(lighten(cloak, 0.25), darken(cloak, 0.3), 40, 20, 130, 120))
    # the face in shadow, a short beard, trim and clasp
    face = Mask(w, h).ellipse(88, 74, 27, 30)
    c.fill(face, c.radial((44, 34, 70), (16, 12, 28), 92, 70, 32))
    beard = Mask(w, h).polygon([(74, 86), (106, 86), (100, 100), (92, 114), (84, 102)])
    c.fill(beard.grown(1), INK, 0.6)
    c.fill(beard, c.linear((236, 236, 246), (164, 166, 192), 0, 86, 0, 114))
    trim = Mask(w, h).polygon([(58, 110), (62, 104), (80, 116), (104, 104), (108, 110), (82, 126)])
    c.fill(trim, c.linear(lighten(GOLD, 0.2), GOLD_DARK, 0, 104, 0, 126))
    clasp = Mask(w, h).circle(82, 128, 7)
    c.fill(clasp.grown(1.5), INK)
    c.fill(clasp, c.radial((180, 240, 255), (40, 120, 230), 80, 125, 8))
    for ex in (82, 102):
        glow = Mask(w, h).ellipse(ex, 70, 7, 5).blurred(2)
        c.fill(glow, (120, 230, 255), 0.8)
        c.fill(Mask(w, h).ellipse(ex, 70, 4.5, 3), (230, 252, 255))
    c.fill(Mask(w, h).polygon(pts + [(128, 112), (40, 116)]).paste(
        Mask(w, h).ellipse(60, 60, 30, 40), 'mul'), (255, 255, 255), 0.07)
    return c.image()


def portrait_ai():
    """The AI's portrait: an automaton of steel and brass, a visor slit for eyes and a
    crystal at its chest, facing right like the player's, so the two sides never look alike."""
    w = h = 160
    c = Canvas(w, h)
    steel = (96, 116, 132)
    body = Mask(w, h).polygon([(20, 160), (30, 122), (56, 106), (110, 106), (136, 122), (144, 160)])
    neck = Mask(w, h).rect(70, 92, 96, 112)
    head = Mask(w, h).rrect(46, 28, 122, 98, 18)
    crest = Mask(w, h).polygon([(74, 30), (84, 6), (94, 30)])
    ears = Mask(w, h).rrect(38, 52, 50, 80, 4).paste(Mask(w, h).rrect(118, 52, 130, 80, 4))
    whole = body.copy().paste(neck).paste(head).paste(crest).paste(ears)
    c.shadow(whole, 0, 3, 3, 0.5)
    c.fill(whole.grown(2.5), INK)
    c.fill(body, c.linear(lighten(steel, 0.05), darken(steel, 0.5), 0, 106, 0, 160))
    c.fill(neck, darken(steel, 0.35))
    c.fill(ears, c.linear(lighten(GOLD, 0.1), GOLD_DARK, 0, 52, 0, 80))
    c.fill(head, c.linear(lighten(steel, 0.3), darken(steel, 0.3), 50, 28, 118, 98))
    c.fill(crest, c.linear(lighten(GOLD, 0.2), GOLD_DARK, 0, 6, 0, 30))
    # the visor: a dark band with two glowing eyes, looking right
    visor = Mask(w, h).rrect(58, 54, 120, 72, 8)
    c.fill(visor, (14, 16, 26))
    for ex in (88, 108):
        glow = Mask(w, h).ellipse(ex, 63, 9, 5).blurred(2.5)
        c.fill(glow, (255, 170, 60), 0.85)
        c.fill(Mask(w, h).ellipse(ex, 63, 5, 2.5), (255, 240, 200))
    # a grille for a mouth, rivets, and the crystal core on the chest
    for gx in range(74, 112, 8):
        c.fill(Mask(w, h).rect(gx, 80, gx + 4, 90), darken(steel, 0.55))
    for rx, ry in ((54, 40), (114, 40), (54, 88), (114, 88)):
        c.fill(Mask(w, h).circle(rx, ry, 2.5), lighten(GOLD, 0.3))
    plate = Mask(w, h).polygon([(58, 114), (108, 114), (100, 150), (66, 150)])
    c.fill(plate, c.linear(lighten(GOLD, 0.15), GOLD_DARK, 0, 114, 0, 150))
    core = Mask(w, h).polygon([(83, 118), (95, 132), (83, 146), (71, 132)])
    c.fill(core.grown(1.5), INK)
    c.fill(core, c.radial((210, 255, 240), (30, 170, 150), 80, 126, 16))
    c.fill(Mask(w, h).rrect(46, 28, 122, 98, 18).paste(Mask(w, h).ellipse(60, 40, 26, 22), 'mul'),
           (255, 255, 255), 0.1)
    return c.image()


TILE = 256


def background_tile():
    """A dark, quiet pattern that repeats seamlessly: every shape is drawn at its position and
    at the positions one tile away, so what leaves one edge comes back at the other."""
    w = h = TILE
    c = Canvas(w, h)
    c.fill(Mask(w, h).rect(0, 0, w, h), (26, 28, 52))

    def wrapped(draw):
        m = Mask(w, h)
        for dx in (-TILE, 0, TILE):
            for dy in (-TILE, 0, TILE):
                draw(m, dx, dy)
        return m

    def diamonds(m, dx, dy):
        for i in range(4):
            for j in range(4):
                x = i * 64 + (32 if j % 2 else 0) + dx
                y = j * 64 + dy
                m.polygon([(x, y - 10), (x + 10, y), (x, y + 10), (x - 10, y)])
                m.polygon([(x, y - 6), (x + 6, y), (x, y + 6), (x - 6, y)], fill=0)

    def lattice(m, dx, dy):
        for k in range(-4, 5):
            o = k * 64
            m.line([(o + dx, dy), (o + TILE + dx, TILE + dy)], 1.2, round_caps=False)
            m.line([(o + dx, TILE + dy), (o + TILE + dx, dy)], 1.2, round_caps=False)

    def sparks(m, dx, dy):
        for x, y, r in ((32, 32, 3.2), (96, 160, 2.4), (160, 96, 3.0), (224, 224, 2.2),
                        (200, 40, 1.8), (56, 200, 1.8), (128, 128, 2.8)):
            m.polygon(shapes._star(4, r * 2.2, r * 0.6, x + dx, y + dy))

    # Quiet enough that text and pieces on top stay the first thing the eye finds.
    c.fill(wrapped(lattice), (58, 62, 110), 0.35)
    c.fill(wrapped(diamonds), (84, 90, 150), 0.38)
    c.fill(wrapped(sparks), (170, 180, 255), 0.32)
    return c.image()


def transition(books):
    """The big image that covers the view during a change of screen: the seven books'
    colours as bands around a ring of their emblems."""
    w, h = 1024, 512
    c = Canvas(w, h)
    c.fill(Mask(w, h).rect(0, 0, w, h), c.radial((54, 50, 104), (14, 14, 30), 512, 256, 620))
    cols = [rgb(b[2]) for b in books[:7]] or [(120, 120, 160)]
    n = len(cols)
    for i, col in enumerate(cols):
        m = Mask(w, h)
        x = -180 + i * (w + 360) / n
        m.polygon([(x, h), (x + 90, h), (x + 90 + 300, 0), (x + 300, 0)])
        c.fill(m, col, 0.22)
    ring = Mask(w, h).ring(512, 256, 206, 10).paste(Mask(w, h).ring(512, 256, 186, 4))
    c.fill(ring.grown(2), INK, 0.6)
    c.fill(ring, GOLD, 0.9)
    star = Mask(w, h).polygon(shapes._star(8, 120, 50, 512, 256, -90))
    c.fill(star.blurred(10), (255, 220, 140), 0.35)
    c.fill(star.grown(3), INK, 0.7)
    c.fill(star, c.radial((255, 246, 214), GOLD, 512, 240, 130))
    for i, b in enumerate(books[:7]):
        a = math.radians(-90 + 360 * i / max(1, n))
        x, y = 512 + 196 * math.cos(a), 256 + 196 * math.sin(a)
        disc = Mask(w, h).circle(x, y, 40)
        c.fill(disc.grown(3), INK, 0.8)
        c.fill(disc, c.radial(lighten(cols[i], 0.25), darken(cols[i], 0.4), x - 8, y - 10, 56))
        em = shapes.draw_emblem(b[0], w, h, x, y, 50)
        c.fill(em, (255, 246, 214))
    return c.image()


def checkbox(on):
    w = h = 40
    c = Canvas(w, h)
    box = Mask(w, h).rrect(3, 3, 37, 37, 8)
    c.fill(box, GOLD)
    c.fill(Mask(w, h).rrect(5.5, 5.5, 34.5, 34.5, 6), c.linear(PANEL_TOP, PANEL_BOTTOM, 0, 5, 0, 35))
    if on:
        tick = Mask(w, h).line([(11, 20), (17.5, 27), (30, 12)], 5)
        c.fill(tick.grown(1.3), INK)
        c.fill(tick, (140, 236, 150))
    return c.image()


def _glyph(kind, w, h):
    """Light symbols for the round icon buttons, in a 64 pixel square."""
    b = shapes.Box(w, h, 32, 32, 34)
    m = b.mask()
    if kind == 'close':
        b.line(m, [(0.18, 0.18), (0.82, 0.82)], 0.17)
        b.line(m, [(0.82, 0.18), (0.18, 0.82)], 0.17)
    elif kind == 'back':
        b.poly(m, shapes._arrow(0.92, 0.5, 0.06, 0.5, 0.22, 0.66, 0.42))
    elif kind == 'play':
        b.poly(m, [(0.22, 0.08), (0.92, 0.5), (0.22, 0.92)])
    elif kind == 'settings':
        teeth = []
        for i in range(48):
            a = math.radians(i * 7.5)
            r = 0.47 if (i // 3) % 2 == 0 else 0.36
            teeth.append((0.5 + r * math.cos(a + math.radians(11)), 0.5 + r * math.sin(a + math.radians(11))))
        b.poly(m, teeth)
        b.circle(m, 0.5, 0.5, 0.15, fill=0)
    elif kind == 'friends':
        for x, y, k in ((0.34, 0.0, 0.9), (0.64, 0.04, 1.0)):
            b.circle(m, x, y + 0.3, 0.14 * k)
            b.ellipse(m, x, y + 0.78, 0.26 * k, 0.22 * k)
        b.rect(m, 0.0, 0.86, 1.0, 1.2, fill=0)
    elif kind == 'history':
        b.circle(m, 0.5, 0.5, 0.47)
        b.circle(m, 0.5, 0.5, 0.36, fill=0)
        b.line(m, [(0.5, 0.24), (0.5, 0.5), (0.7, 0.62)], 0.11)
    return m


ICON_BUTTONS = ('close', 'back', 'play', 'settings', 'friends', 'history')


def icon_button(kind):
    w = h = 64
    c = Canvas(w, h)
    disc = Mask(w, h).circle(32, 32, 29)
    c.shadow(disc, 0, 2, 2, 0.5)
    c.fill(disc, c.linear(lighten(GOLD, 0.3), GOLD_DARK, 0, 3, 0, 61))
    face = Mask(w, h).circle(32, 32, 25.5)
    c.fill(face, c.radial((86, 100, 214), (32, 38, 112), 26, 22, 34))
    g = _glyph(kind, w, h)
    c.fill(g.grown(1.6), INK, 0.8)
    c.fill(g, c.linear((255, 255, 255), (206, 214, 255), 0, 14, 0, 50))
    c.fill(Mask(w, h).ellipse(32, 17, 17, 7).paste(face, 'mul'), (255, 255, 255), 0.12)
    return c.image()


def upgrade_arrow():
    w = h = 32
    c = Canvas(w, h)
    arrow = Mask(w, h).polygon(shapes._arrow(16, 29, 16, 3, 9, 22, 12))
    c.shadow(arrow, 0, 1, 1, 0.4)
    c.fill(arrow.grown(1.5), (10, 40, 20))
    c.fill(arrow, c.linear((170, 255, 170), (40, 170, 70), 0, 3, 0, 29))
    return c.image()


def cost_badge():
    """The round ground of a spell's mana cost, with room for a number."""
    w = h = 40
    c = Canvas(w, h)
    disc = Mask(w, h).circle(20, 20, 18)
    c.shadow(disc, 0, 1.5, 1.5, 0.5)
    c.fill(disc, c.linear(lighten(GOLD, 0.3), GOLD_DARK, 0, 2, 0, 38))
    c.fill(Mask(w, h).circle(20, 20, 15.5), c.radial((40, 80, 170), (14, 26, 70), 16, 14, 22))
    return c.image()


def title_emblem(books):
    """The crest of the title screen: two crossed wands over a ring of the books' colours."""
    w = h = 256
    c = Canvas(w, h)
    cols = [rgb(b[2]) for b in books[:7]] or [(120, 120, 160)]
    n = len(cols)
    ring = Mask(w, h).circle(128, 128, 112)
    c.shadow(ring, 0, 4, 4, 0.5)
    c.fill(ring, c.linear(lighten(GOLD, 0.35), GOLD_DARK, 0, 16, 0, 240))
    for i, col in enumerate(cols):
        a0, a1 = -90 + 360 * i / n, -90 + 360 * (i + 1) / n
        seg = Mask(w, h).polygon([(128, 128)] + Mask(w, h).arc_points(128, 128, 140, a0, a1, 16))
        seg.paste(Mask(w, h).circle(128, 128, 106), 'mul')
        c.fill(seg, c.radial(lighten(col, 0.2), darken(col, 0.3), 128, 128, 110))
    c.fill(Mask(w, h).circle(128, 128, 80), INK)
    c.fill(Mask(w, h).circle(128, 128, 77), c.radial((64, 60, 124), (20, 18, 44), 118, 110, 90))
    for sign in (1, -1):
        wand = Mask(w, h).line([(128 - sign * 74, 204), (128 + sign * 62, 62)], 9)
        tip = Mask(w, h).polygon(shapes._star(4, 16, 5, 128 + sign * 64, 60))
        c.fill(wand.grown(2.2), INK)
        c.fill(wand, c.linear((196, 140, 86), (96, 58, 30), 0, 60, 0, 204))
        c.fill(tip.blurred(4), (255, 236, 170), 0.7)
        c.fill(tip.grown(1.5), INK, 0.8)
        c.fill(tip, (255, 250, 226))
    star = Mask(w, h).polygon(shapes._star(8, 44, 18, 128, 128, -90))
    c.fill(star.blurred(6), (255, 220, 140), 0.45)
    c.fill(star.grown(2.5), INK, 0.8)
    c.fill(star, c.radial((255, 248, 220), GOLD, 128, 120, 46))
    return c.image()


def build(books):
    """{relative path: function drawing its PIL image} for every fixed image."""
    out = {
        'panel.png': panel,
        'panel-inset.png': panel_inset,
        'tooltip.png': tooltip,
        'tooltip-triangle.png': tooltip_triangle,
        'spell-slot.png': spell_slot,
        'book-select-empty.png': book_select_empty,
        'spell-lock.png': partial(padlock, False),
        'spell-lock-unlockable.png': partial(padlock, True),
        'mana-gem.png': partial(mana_gem, 'full'),
        'mana-gem-potential.png': partial(mana_gem, 'potential'),
        'mana-gem-empty.png': partial(mana_gem, 'empty'),
        'mana-icon.png': partial(small_icon, 'mana'),
        'mana-regen-icon.png': partial(small_icon, 'regen'),
        'health-icon.png': partial(small_icon, 'health'),
        'countdown-bang.png': countdown_bang,
        'portrait.png': portrait,
        'portrait-ai.png': portrait_ai,
        'background-tile.png': background_tile,
        'checkbox-off.png': partial(checkbox, False),
        'checkbox-on.png': partial(checkbox, True),
        'upgrade-arrow.png': upgrade_arrow,
        'cost-badge.png': cost_badge,
        'title-emblem.png': partial(title_emblem, books),
        'transition.png': partial(_at_scale, 2, transition, books),
    }
    for style in BUTTON_STYLES:
        out['button-%s.png' % style] = partial(button, style)
    for kind in ICON_BUTTONS:
        out['icon-%s.png' % kind] = partial(icon_button, kind)
    return out


def _at_scale(k, fn, *args):
    """The large transition image is supersampled less, to keep memory and time modest."""
    with scale(k):
        return fn(*args)
