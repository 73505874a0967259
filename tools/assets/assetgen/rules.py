"""Reads the ids, names, colours and icons that the images need from the built-in rule set.
Tolerant of the set's exact shape: books, spells and stickies may be objects keyed by id or
lists of objects carrying "id"; spells may also sit inside their book."""
import json
import re

# The seven books the game always shows, with colours used when the set gives none.
DEFAULT_BOOKS = [
    ('bloodlust', 'Bloodlust', '#C0392B'),
    ('conjuration', 'Conjuration', '#8E44AD'),
    ('contrition', 'Contrition', '#D9668A'),
    ('refinement', 'Refinement', '#D4A017'),
    ('regulation', 'Frost', '#3FA7D6'),
    ('tricks', 'Tricks', '#2A9D8F'),
    ('enticement', 'Enticement', '#6A994E'),
]

ID_RE = re.compile(r'^[A-Za-z0-9_-]+$')
COLOUR_RE = re.compile(r'^#[0-9A-Fa-f]{6}$')


def _entries(value):
    """(id, object) pairs from an object keyed by id or a list of objects with "id"."""
    out = []
    if isinstance(value, dict):
        for k, v in value.items():
            if isinstance(v, dict):
                out.append((str(v.get('id', k)), v))
    elif isinstance(value, list):
        for v in value:
            if isinstance(v, dict) and 'id' in v:
                out.append((str(v['id']), v))
            elif isinstance(v, str):
                out.append((v, {}))
    return out


class RuleSet:
    def __init__(self):
        self.books = []      # [(id, name, colour)]
        self.spells = []     # [(id, name, icon, book id or None, extra dict)]
        self.stickies = []   # [(id, name, icon, book id or None, extra dict)]
        self.sticky_spell = {}  # sticky id -> the first spell that leaves it


def load(path):
    rs = RuleSet()
    data = None
    try:
        with open(path, encoding='utf-8') as f:
            data = json.load(f)
    except (OSError, ValueError):
        data = None
    if not isinstance(data, dict):
        rs.books = list(DEFAULT_BOOKS)
        return rs, False

    defaults = {b[0]: b for b in DEFAULT_BOOKS}
    spell_book = {}
    nested_spells = []
    for bid, b in _entries(data.get('books')):
        colour = b.get('colour', b.get('color'))
        if not (isinstance(colour, str) and COLOUR_RE.match(colour)):
            colour = defaults.get(bid, (bid, bid, '#7F8C8D'))[2]
        name = b.get('name') or defaults.get(bid, (bid, bid))[1]
        rs.books.append((bid, str(name), colour.upper()))
        for sid, s in _entries(b.get('spells')):
            spell_book[sid] = bid
            if s:
                nested_spells.append((sid, s))
    for bid, name, colour in DEFAULT_BOOKS:
        if bid not in [b[0] for b in rs.books]:
            rs.books.append((bid, name, colour))

    seen = set()
    for sid, s in _entries(data.get('spells')) + nested_spells:
        if sid in seen:
            continue
        seen.add(sid)
        book = s.get('book') if isinstance(s.get('book'), str) else spell_book.get(sid)
        if book is None:
            book = next((b[0] for b in rs.books if sid.startswith(b[0] + '_')), None)
        rs.spells.append((sid, str(s.get('name', sid)), str(s.get('icon', '')), book, s))

    # A sticky takes the colour of the book whose spell names it, when one does.
    sticky_book = {}
    for sid, _, _, book, s in rs.spells:
        for text in _sticky_refs(s):
            sticky_book.setdefault(text, book)
            rs.sticky_spell.setdefault(text, sid)
    for tid, t in _entries(data.get('stickies')):
        book = t.get('book') if isinstance(t.get('book'), str) else sticky_book.get(tid)
        rs.stickies.append((tid, str(t.get('name', tid)), str(t.get('icon', '')), book, t))
    return rs, True


def _sticky_refs(value):
    """Every sticky id that an effect of a spell names, at any depth (on-hit effects too)."""
    if isinstance(value, dict):
        ref = value.get('sticky')
        if isinstance(ref, str):
            yield ref
        for v in value.values():
            yield from _sticky_refs(v)
    elif isinstance(value, list):
        for v in value:
            yield from _sticky_refs(v)


def safe_id(thing_id):
    """Only ids the game can turn into a path get a file of their own."""
    return bool(ID_RE.match(thing_id))
