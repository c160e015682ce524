#!/usr/bin/env python3
"""The include checker finds each kind of fault in a small tree made for the purpose."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402


def make_tree(files):
    top = tempfile.mkdtemp()
    for path, text in files.items():
        full = os.path.join(top, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write(text)
    return top


GOOD = {
    "stub/util/A.h": "#pragma once\n",
    "stub/util/A.cpp": '#include "stub/util/A.h"\n',
    "stub/package/B.h": '#include "stub/util/A.h"\n',
    "stub/app/C.cpp": '#include "stub/package/B.h"\n#include "stub/util/A.h"\n',
    "stub/util/WinHandle.h": "#pragma once\n",
    "selvid/D.cpp": '#include "stub/util/WinHandle.h"\n#include "selvid/D.h"\n',
    "selvid/D.h": "#pragma once\n",
    "tests/T.cpp": '#include "stub/app/C.cpp"\n',
}


class CheckIncludes(unittest.TestCase):
    def faults(self, changes):
        files = dict(GOOD)
        files.update(changes)
        return check_includes.check(make_tree(files))

    def test_a_sound_tree_passes(self):
        self.assertEqual([], self.faults({}))

    def test_each_fault_is_found(self):
        cases = {
            "bare name": ({"stub/app/C.cpp": '#include "B.h"\n'}, "does not name a file"),
            "missing file": ({"stub/app/C.cpp": '#include "stub/app/Gone.h"\n'}, "does not name a file"),
            "upward layer": ({"stub/package/B.h": '#include "stub/app/C.h"\n', "stub/app/C.h": ""},
                             "higher layer app"),
            "plug-in uses the stub": ({"selvid/D.cpp": '#include "stub/util/A.h"\n'}, "plug-in includes"),
            "stub uses a tool": ({"stub/util/A.cpp": '#include "tools/X.h"\n', "tools/X.h": ""}, "outside the stub"),
            "cycle": ({"stub/util/A.cpp": '#include "stub/util/E.h"\n', "stub/util/E.h": "",
                       "stub/util/E.cpp": '#include "stub/util/A.h"\n'}, "include cycle"),
        }
        for name, (changes, expected) in cases.items():
            with self.subTest(name):
                faults = self.faults(changes)
                self.assertTrue(any(expected in fault for fault in faults), faults)


if __name__ == "__main__":
    unittest.main()
