"""The list of every file the game can ask for, drawn from the rule set, and their writing."""
import os
from functools import partial

import numpy as np
from PIL import Image

from . import audio_io, effects, icons, music, rules, ui
from .raster import save_png

# Book colour for things whose book is unknown (a sticky no spell names).
NEUTRAL = '#7A6FA8'


def load_rules(path):
    return rules.load(path)


def _variants(things):
    """For each thing, the index of its shape among those of its symbol's kind. A word of its
    name may pick one (shapes.NAME_SHAPES); the others of a book take the next shape the book
    has not used for that kind, so two attack spells of one book get different swords."""
    out = {}
    taken = {}
    for tid, name, icon, book, _extra in things:
        shape = icons.shapes.shape_for_name(icon, name)
        if shape:
            kind = icons.shapes.symbol_name(icon)
            out[tid] = icons.shapes.VARIANTS[kind].index(shape)
            taken.setdefault((book, kind), set()).add(out[tid])
    for tid, _name, icon, book, _extra in things:
        if tid in out:
            continue
        kind = icons.shapes.symbol_name(icon)
        count = len(icons.shapes.VARIANTS.get(kind, [kind]))
        used = taken.setdefault((book, kind), set())
        shapes_ = icons.shapes.VARIANTS.get(kind, [kind])
        named = {shape for _word, shape in icons.shapes.NAME_SHAPES}
        free = [i for i in range(count) if i not in used and shapes_[i] not in named] or \
            [i for i in range(count) if i not in used]
        out[tid] = free[0] if free else len(used) % count
        used.add(out[tid])
    return out


def sticky_variants(rs):
    """A sticky shows the same shape as the spell that leaves it, when both are of one kind."""
    spell_variants = _variants(rs.spells)
    spell_icons = {sid: icon for sid, _n, icon, _b, _e in rs.spells}
    variants = _variants(rs.stickies)
    for tid, _name, icon, _book, _extra in rs.stickies:
        sid = rs.sticky_spell.get(tid)
        if sid in spell_variants and \
                icons.shapes.symbol_name(spell_icons[sid]) == icons.shapes.symbol_name(icon):
            variants[tid] = spell_variants[sid]
    return variants


def images(rs):
    """{path under art-built/: function drawing its PIL image} for every image the game names.
    Drawing is left to the caller, so that the list itself is cheap."""
    colours = {b[0]: b[2] for b in rs.books}
    out = {}
    for bid, _name, colour in rs.books:
        if rules.safe_id(bid):
            out['book/%s.png' % bid] = partial(icons.book_cover, bid, colour)
    out['book/placeholder.png'] = partial(icons.book_cover, '', icons.PLACEHOLDER_COLOUR, placeholder=True)

    variants = _variants(rs.spells)
    for sid, _name, icon, book, extra in rs.spells:
        if not rules.safe_id(sid):
            continue
        level = extra.get('level', 0) if isinstance(extra.get('level', 0), int) else 0
        if extra.get('tech_spell'):
            level = 0
        out['spells/%s.png' % sid] = partial(
            icons.spell_tile, colours.get(book, NEUTRAL), icon, book, variants[sid], level=level)
    out['spells/placeholder.png'] = partial(icons.spell_tile, icons.PLACEHOLDER_COLOUR, '', placeholder=True)

    variants = sticky_variants(rs)
    for tid, _name, icon, book, _extra in rs.stickies:
        if rules.safe_id(tid):
            out['stickies/%s.png' % tid] = partial(
                icons.sticky_medal, colours.get(book, NEUTRAL), icon, variants[tid])
    out['stickies/placeholder.png'] = partial(icons.sticky_medal, icons.PLACEHOLDER_COLOUR, '', placeholder=True)

    out.update(ui.build(rs.books))
    return out


def draw_all(imgs):
    return {rel: draw() for rel, draw in imgs.items()}


def write_images(imgs, folder):
    """Writes every (drawn) image and removes images of ids the rule set no longer has."""
    for sub in ('book', 'spells', 'stickies'):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        for name in sorted(os.listdir(os.path.join(folder, sub))):
            if name.endswith('.png') and '%s/%s' % (sub, name) not in imgs:
                os.remove(os.path.join(folder, sub, name))
    for rel, img in sorted(imgs.items()):
        save_png(img, os.path.join(folder, rel))


TOLERANCE = 3


def check_images(imgs, folder):
    """Lines naming every committed image that is missing or whose pixels differ."""
    bad = []
    for rel, img in sorted(imgs.items()):
        path = os.path.join(folder, rel)
        try:
            with Image.open(path) as f:
                have = np.asarray(f.convert('RGBA'))
        except OSError:
            bad.append('missing or unreadable: ' + rel)
            continue
        want = np.asarray(img.convert('RGBA'))
        # A step of a few levels is rounding in another build of the libraries, not a change.
        if have.shape != want.shape or \
                np.max(np.abs(have.astype(np.int16) - want.astype(np.int16))) > TOLERANCE:
            bad.append('differs from a fresh drawing (run tools/assets/generate): ' + rel)
    return bad


# Serial numbers of the Ogg streams, fixed so that files are reproducible.
OGG_SERIALS = {'title': 1101, 'battle': 1102, 'sad': 1103}


def write_sounds(folder):
    os.makedirs(folder, exist_ok=True)
    names = []
    for name, samples in effects.build().items():
        audio_io.write_wav(os.path.join(folder, name + '.wav'), samples, 1)
        names.append(name + '.wav')
    for name, fn in music.TRACKS.items():
        audio_io.write_ogg(os.path.join(folder, name + '.ogg'), fn(), OGG_SERIALS[name])
        names.append(name + '.ogg')
    return names
