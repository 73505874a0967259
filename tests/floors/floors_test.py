"""tools/floors on small trees: an include down or sideways within a folder passes, one that
runs upward, between the two floor-0 libraries, into a folder on no floor or without a folder
is named with its file and line."""
import importlib.machinery
import importlib.util
import os
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
_loader = importlib.machinery.SourceFileLoader('floors', os.path.join(ROOT, 'tools', 'floors'))
_spec = importlib.util.spec_from_loader('floors', _loader)
floors = importlib.util.module_from_spec(_spec)
_loader.exec_module(floors)


def tree(files):
    """A src/ tree of the given {relative path: text}; returns its root."""
    root = tempfile.mkdtemp()
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
    return root


class Floors(unittest.TestCase):
    def check(self, files):
        return [(rel, line, reason.split(' ')[0]) for rel, line, _, reason
                in floors.violations(tree(files))]

    def test_includes_down_and_within_a_folder_pass(self):
        self.assertEqual(self.check({
            'global/global.cpp': '#include "global/global.h"\n#include "platform/node.h"\n',
            'tutorial/lessons.cpp': '#include "scenes/game.h"\n#include "shell/x.h"\n',
            'main.cpp': '#include "tutorial/lessons.h"\n#include <SDL.h>\n',
        }), [])

    def test_each_upward_include_is_named_with_its_line(self):
        cases = [
            ('global/global.cpp', '#include "backends/online.h"\n', 'backends'),
            ('components/x.cpp', '// a\n#include "scenes/game.h"\n', 'scenes'),
            ('scenes/title.cpp', '#include "tutorial/overlay.h"\n', 'tutorial'),
            ('rules/a.cpp', '#include "platform/node.h"\n', 'platform'),
            ('platform/a.cpp', '#include "rules/enums.h"\n', 'rules'),
            ('components/a.cpp', '#include "scripts/background.h"\n', 'scripts'),
            ('shell/a.cpp', '  #  include "scenes/title.h"\n', 'scenes'),
            ('global/a.cpp', '#include "nowhere/a.h"\n', 'the'),
            ('global/b.cpp', '#include "local.h"\n', 'names'),
            ('elsewhere/a.cpp', '', 'the'),
        ]
        for rel, text, first_word in cases:
            with self.subTest(rel=rel):
                found = self.check({rel: text})
                self.assertEqual(len(found), 1, found)
                self.assertEqual(found[0][0], rel)
                self.assertEqual(found[0][2], first_word)
                if text:
                    self.assertEqual(found[0][1], text.count('\n'))

    def test_the_command_fails_on_a_tree_with_an_upward_include(self):
        root = tree({'global/a.cpp': '#include "shell/b.h"\n'})
        self.assertEqual(floors.main(['floors', root]), 1)
        self.assertEqual(floors.main(['floors', tree({'global/a.cpp': ''})]), 0)


if __name__ == '__main__':
    unittest.main()
