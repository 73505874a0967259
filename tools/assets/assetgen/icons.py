"""Book covers, spell tiles and sticky medallions in one visual language: the book's colour
as the ground, a gold trim, and a light symbol with a dark outline for what the thing does."""
from .raster import Canvas, Mask, rgb, lighten, darken, mix
from . import shapes

BOOK_SIZE = (128, 160)
SPELL_SIZE = (128, 128)
STICKY_SIZE = (96, 96)

GOLD = (232, 190, 92)
GOLD_DARK = (150, 104, 38)
INK = (22, 16, 34)
PLACEHOLDER_COLOUR = '#6E7580'


def _symbol_layers(c, icon, cx, cy, s, outline, ink=INK, variant=0):
    main, det, name = shapes.draw_symbol(icon, c.w, c.h, cx, cy, s, variant)
    col_main, col_det = shapes.SYMBOL_COLOURS[name]
    grown = main.grown(outline)
    c.shadow(grown, 0, outline * 0.8, outline * 0.9, 0.5)
    c.fill(grown, ink)
    top = (min(255, col_main[0] + 30), min(255, col_main[1] + 30), min(255, col_main[2] + 30))
    c.fill(main, c.linear(top, darken(col_main, 0.18), 0, cy - s / 2, 0, cy + s / 2))
    if det is not None and col_det is not None:
        det_only = det.copy().paste(main, 'mul')
        c.fill(det_only, col_det)
    return name


def book_cover(book_id, colour_hex, placeholder=False):
    w, h = BOOK_SIZE
    c = Canvas(w, h)
    base = rgb(colour_hex)
    x0, y0, x1, y1 = 12, 6, 118, 150
    # pages behind the cover, and the cover's shadow
    cover = Mask(w, h).rrect(x0, y0, x1, y1, 9)
    pages = Mask(w, h).rrect(x0 + 6, y0 + 5, x1 + 4, y1 + 4, 6)
    c.shadow(cover.copy().paste(pages), 1, 3, 3, 0.5)
    c.fill(pages, (238, 228, 204))
    for i in range(3):
        c.fill(Mask(w, h).rect(x0 + 8, y1 + 1 + i * 1.2, x1 + 3, y1 + 1.6 + i * 1.2), (196, 182, 150))
    c.fill(cover, darken(base, 0.55))
    inner = Mask(w, h).rrect(x0 + 1.5, y0 + 1.5, x1 - 1.5, y1 - 1.5, 8)
    c.fill(inner, c.linear(lighten(base, 0.22), darken(base, 0.3), x0, y0, x1, y1))
    # spine
    spine = Mask(w, h).rrect(x0 + 1.5, y0 + 1.5, x0 + 18, y1 - 1.5, 8).paste(
        Mask(w, h).rect(x0 + 9, y0 + 1.5, x0 + 18, y1 - 1.5))
    c.fill(spine, c.linear(darken(base, 0.2), darken(base, 0.5), x0, 0, x0 + 18, 0))
    for yy in (y0 + 16, y1 - 20):
        c.fill(Mask(w, h).rect(x0 + 2, yy, x0 + 18, yy + 4), GOLD)
    c.fill(Mask(w, h).rect(x0 + 18, y0 + 1.5, x0 + 20, y1 - 1.5), darken(base, 0.65), 0.6)
    # gold frame on the face
    fx0, fx1 = x0 + 26, x1 - 8
    frame = Mask(w, h).rrect(fx0, y0 + 8, fx1, y1 - 8, 6)
    frame.paste(Mask(w, h).rrect(fx0 + 2, y0 + 10, fx1 - 2, y1 - 10, 5), 'sub')
    c.fill(frame, GOLD, 0.9)
    for (px, py) in ((fx0 + 2, y0 + 10), (fx1 - 2, y0 + 10), (fx0 + 2, y1 - 10), (fx1 - 2, y1 - 10)):
        c.fill(Mask(w, h).polygon([(px - 5, py), (px, py - 5), (px + 5, py), (px, py + 5)]), GOLD)
    # medallion with the emblem
    mx, my, mr = (fx0 + fx1) / 2, (y0 + y1) / 2, 33
    medal = Mask(w, h).circle(mx, my, mr)
    c.shadow(medal, 0, 2, 2, 0.45)
    c.fill(medal, c.linear(lighten(GOLD, 0.3), GOLD_DARK, mx - mr, my - mr, mx + mr, my + mr))
    c.fill(Mask(w, h).circle(mx, my, mr - 3.5), c.radial(darken(base, 0.15), darken(base, 0.6), mx - 8, my - 10, mr * 1.4))
    emblem = shapes.draw_emblem('' if placeholder else book_id, w, h, mx, my, 42)
    c.shadow(emblem, 0, 1.5, 1.2, 0.6)
    c.fill(emblem, c.linear((255, 246, 214), GOLD, 0, my - 21, 0, my + 21))
    # soft sheen across the cover
    sheen = Mask(w, h).polygon([(x0, y0), (x0 + 60, y0), (x0 + 10, y1), (x0, y1)]).paste(cover, 'mul')
    c.fill(sheen, (255, 255, 255), 0.06)
    return c.image()


def spell_tile(colour_hex, icon, book_id=None, variant=0, level=0, placeholder=False):
    w, h = SPELL_SIZE
    c = Canvas(w, h)
    base = rgb(colour_hex)
    tile = Mask(w, h).rrect(4, 4, 124, 124, 20)
    c.shadow(tile, 0, 2, 2.5, 0.5)
    c.fill(tile, darken(base, 0.6))
    inner = Mask(w, h).rrect(8, 8, 120, 120, 16)
    c.fill(inner, c.radial(lighten(base, 0.3), darken(base, 0.35), 44, 36, 100))
    # the book's emblem as a faint watermark, then a motif that tells variants apart
    if not placeholder and book_id:
        wm = shapes.draw_emblem(book_id, w, h, 64, 64, 104).paste(inner, 'mul')
        c.fill(wm, darken(base, 0.5), 0.22)
    motif = _motif(w, h, variant).paste(inner, 'mul')
    c.fill(motif, lighten(base, 0.6), 0.16)
    c.fill(Mask(w, h).rrect(8, 8, 120, 120, 16).paste(Mask(w, h).rrect(10, 10, 118, 118, 14), 'sub'),
           lighten(base, 0.45), 0.55)
    _symbol_layers(c, 'unknown' if placeholder else icon, 64, 64 if level <= 0 else 60, 74, 3.2,
                   variant=variant)
    _level_pips(c, level, base)
    # glossy top edge
    gloss = Mask(w, h).ellipse(64, 14, 56, 22).paste(inner, 'mul')
    c.fill(gloss, (255, 255, 255), 0.1)
    return c.image()


def _level_pips(c, level, base):
    """Small gold diamonds along the bottom edge, one per level of the spell."""
    n = max(0, min(int(level), 6))
    if n == 0:
        return
    gap = 13
    x0 = 64 - gap * (n - 1) / 2
    pips = Mask(c.w, c.h)
    for i in range(n):
        x = x0 + i * gap
        pips.polygon([(x, 104.5), (x + 5.5, 110), (x, 115.5), (x - 5.5, 110)])
    c.fill(pips.grown(1.6), INK, 0.9)
    c.fill(pips, c.linear(lighten(GOLD, 0.4), GOLD_DARK, 0, 104, 0, 116))


def _motif(w, h, variant):
    m = Mask(w, h)
    k = variant % 4
    if k == 0:
        import math
        for i in range(12):
            a = math.radians(i * 30 + 15)
            m.polygon([(64, 66), (64 + 110 * math.cos(a - 0.09), 66 + 110 * math.sin(a - 0.09)),
                       (64 + 110 * math.cos(a + 0.09), 66 + 110 * math.sin(a + 0.09))])
    elif k == 1:
        for r in (58, 44, 30):
            m.ring(64, 66, r, 5)
    elif k == 2:
        for i in range(-6, 7):
            x = 64 + i * 18
            m.polygon([(x - 60, 130), (x - 52, 130), (x + 68, -2), (x + 60, -2)])
    else:
        for yy in range(12, 128, 16):
            for xx in range(12 + (yy // 16 % 2) * 8, 128, 16):
                m.circle(xx, yy, 2.6)
    return m


def sticky_medal(colour_hex, icon, variant=0, placeholder=False):
    w, h = STICKY_SIZE
    c = Canvas(w, h)
    base = rgb(colour_hex)
    cx, cy = 48, 47
    outer = Mask(w, h).circle(cx, cy, 44)
    c.shadow(outer, 0, 2, 2, 0.5)
    c.fill(outer, c.linear(lighten(GOLD, 0.35), GOLD_DARK, cx - 40, cy - 40, cx + 40, cy + 40))
    c.fill(Mask(w, h).circle(cx, cy, 40.5), darken(base, 0.6))
    face = Mask(w, h).circle(cx, cy, 39)
    c.fill(face, c.radial(lighten(base, 0.28), darken(base, 0.4), cx - 12, cy - 14, 62))
    _symbol_layers(c, 'unknown' if placeholder else icon, cx, cy + 1, 56, 2.6, variant=variant)
    gloss = Mask(w, h).ellipse(cx, cy - 26, 28, 12).paste(face, 'mul')
    c.fill(gloss, (255, 255, 255), 0.12)
    return c.image()


def mixed_colour(a_hex, b_hex, t):
    return '#%02X%02X%02X' % mix(rgb(a_hex), rgb(b_hex), t)
