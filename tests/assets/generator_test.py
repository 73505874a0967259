"""The asset generator reads what it draws from the rule set: a new spell or sticky gets an image
of its own in its book's colour, ids that cannot be file names get none, and a missing or broken
rule set still gives the seven books and every placeholder."""
import json
import os
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'assets'))

from assetgen import catalogue, shapes  # noqa: E402

RULES = os.path.join(ROOT, 'res', 'data', 'rules.json')
PLACEHOLDERS = ['book/placeholder.png', 'spells/placeholder.png', 'stickies/placeholder.png']


def builtin():
    with open(RULES, encoding='utf-8') as f:
        return json.load(f)


def load(data):
    with tempfile.NamedTemporaryFile('w', suffix='.json', delete=False) as f:
        json.dump(data, f) if not isinstance(data, str) else f.write(data)
        path = f.name
    try:
        return catalogue.load_rules(path)
    finally:
        os.remove(path)


def hue(rgb):
    r, g, b = [v / 255.0 for v in rgb]
    mx, mn = max(r, g, b), min(r, g, b)
    if mx - mn < 1e-9:
        return 0.0
    if mx == r:
        h = ((g - b) / (mx - mn)) % 6
    elif mx == g:
        h = (b - r) / (mx - mn) + 2
    else:
        h = (r - g) / (mx - mn) + 4
    return h * 60.0


def hue_distance(a, b):
    d = abs(a - b) % 360
    return min(d, 360 - d)


class GeneratorTest(unittest.TestCase):
    def test_builtin_set_names_every_id(self):
        data = builtin()
        rs, ok = load(data)
        self.assertTrue(ok)
        paths = catalogue.images(rs)
        for key, kind in (('books', 'book'), ('spells', 'spells'), ('stickies', 'stickies')):
            for thing in data[key]:
                self.assertIn('%s/%s.png' % (kind, thing['id']), paths)
        for p in PLACEHOLDERS + ['spell-lock.png', 'spell-lock-unlockable.png', 'mana-gem.png',
                                 'mana-gem-potential.png', 'mana-gem-empty.png', 'book-select-empty.png']:
            self.assertIn(p, paths)

    def test_new_spell_gets_its_books_colour_and_symbol(self):
        data = builtin()
        data['spells'].append({'id': 'tricks_9', 'name': 'Sleight', 'book': 'tricks', 'cost': 2,
                               'level': 2, 'icon': 'heal', 'effects': []})
        data['books'][[b['id'] for b in data['books']].index('tricks')]['color'] = '#2050E0'
        rs, _ = load(data)
        paths = catalogue.images(rs)
        self.assertIn('spells/tricks_9.png', paths)
        img = np.asarray(paths['spells/tricks_9.png']().convert('RGBA')).astype(float)
        self.assertEqual(img.shape, (128, 128, 4))
        self.assertEqual(img[0, 0, 3], 0)                      # transparent corner
        band = img[30:98, 10:17, :3].reshape(-1, 3).mean(axis=0)
        self.assertLess(hue_distance(hue(band), hue((0x20, 0x50, 0xE0))), 12)
        # the heal symbol's pink sits in the middle of the tile
        centre = img[50:70, 54:74, :3].reshape(-1, 3).mean(axis=0)
        self.assertGreater(centre[0], centre[2])

    def test_sticky_takes_the_colour_of_the_book_whose_spell_leaves_it(self):
        rs, _ = load(builtin())
        books = {tid: book for tid, _n, _i, book, _e in rs.stickies}
        self.assertEqual(books['bleed'], 'bloodlust')          # named in an on-hit effect
        self.assertEqual(books['iceberg'], 'regulation')

    def test_sticky_shows_the_shape_of_the_spell_that_leaves_it(self):
        data = builtin()
        # a third attack spell of Bloodlust leaves a new attack sticky: both get the third shape
        data['stickies'].append({'id': 'gash', 'name': 'Gash', 'icon': 'attack', 'stacks': False,
                                 'kind': 'id'})
        spell = next(s for s in data['spells'] if s['id'] == 'bloodlust_3')
        spell['effects'].append({'kind': 'sticky', 'type': 'special', 'target': 'enemy',
                                 'sticky': 'gash', 'amount': 1})
        rs, _ = load(data)
        self.assertEqual(rs.sticky_spell['gash'], 'bloodlust_3')
        self.assertEqual(catalogue.sticky_variants(rs)['gash'], catalogue._variants(rs.spells)['bloodlust_3'])

    def test_ids_that_are_no_file_names_get_no_image(self):
        data = builtin()
        data['spells'].append({'id': '../escape', 'book': 'tricks', 'icon': 'attack'})
        data['stickies'].append({'id': 'a/b', 'icon': 'shield'})
        rs, _ = load(data)
        paths = catalogue.images(rs)
        self.assertFalse([p for p in paths if '..' in p or p.count('/') > 1])

    def test_broken_rule_set_still_gives_books_and_placeholders(self):
        for text in ('', '{not json', '[]'):
            rs, ok = load(text)
            self.assertFalse(ok)
            paths = catalogue.images(rs)
            for bid in ('bloodlust', 'conjuration', 'contrition', 'refinement', 'regulation',
                        'tricks', 'enticement'):
                self.assertIn('book/%s.png' % bid, paths)
            for p in PLACEHOLDERS:
                self.assertIn(p, paths)

    def test_spells_of_one_book_and_kind_get_different_shapes(self):
        self.assertEqual(shapes.shape_name('attack', 0), 'attack')
        self.assertNotEqual(shapes.shape_name('attack', 1), shapes.shape_name('attack', 0))
        self.assertEqual(shapes.symbol_name('no-such-icon'), 'special')
        self.assertEqual(shapes.symbol_name(''), 'unknown')
        rs, _ = load(builtin())
        variants = catalogue._variants(rs.spells)
        self.assertNotEqual(variants['bloodlust_1'], variants['bloodlust_2'])

    def test_spells_that_shared_a_symbol_and_bleeding_look_apart(self):
        rs, _ = load(builtin())
        spell_shapes = {}
        variants = catalogue._variants(rs.spells)
        for sid, name, icon, _book, _extra in rs.spells:
            spell_shapes[name] = shapes.shape_name(icon, variants[sid])
        for group in (('Overload', 'Frenzy'), ('Arcane Bolt', 'Frostbite', 'Razor Wind')):
            with self.subTest(group=group):
                self.assertEqual(len({spell_shapes[n] for n in group}), len(group), spell_shapes)
        # A shape a name picks is that name's: no other spell of its book takes it.
        for sid, name, icon, book, _extra in rs.spells:
            picked = shapes.shape_for_name(icon, name)
            others = [n for t, n, i, b, _e in rs.spells
                      if b == book and t != sid and shapes.shape_name(i, variants[t]) == picked]
            self.assertFalse(picked and others, (name, picked, others))
        sticky = catalogue.sticky_variants(rs)
        drawn = {name: shapes.shape_name(icon, sticky[tid]) for tid, name, icon, _b, _e in rs.stickies}
        self.assertEqual(drawn['Bleeding'], 'blood')
        self.assertEqual(drawn['Poison'], 'poison')

    def test_drawing_is_deterministic(self):
        rs, _ = load(builtin())
        paths = catalogue.images(rs)
        for p in ('spells/bloodlust_2.png', 'background-tile.png'):
            a = np.asarray(paths[p]())
            b = np.asarray(paths[p]())
            self.assertTrue(np.array_equal(a, b), p)


if __name__ == '__main__':
    unittest.main()
