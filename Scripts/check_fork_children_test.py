#!/usr/bin/env python3
"""The fork check on small sources: every way a child can do more than system calls is named, and the
children this tree writes safely are not."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_fork_children  # noqa: E402

# (what the child does, the function's body, a word the finding must hold; None when nothing is named)
CASES = [
    ("calls a function", "const pid_t c = fork();\nif (c == 0) {\n  work();\n  _exit(0);\n}", "work"),
    ("makes an object without a call", "const pid_t c = fork();\nif (c == 0) {\n  Widget w;\n  _exit(0);\n}", "Widget"),
    ("makes an object by initialiser", "const pid_t c = fork();\nif (c == 0) {\n  string s = \"x\";\n  _exit(0);\n}",
     "string"),
    ("news", "const pid_t c = fork();\nif (c == 0) {\n  auto* p = new char[8];\n  _exit(p[0]);\n}", "new"),
    ("throws", "const pid_t c = fork();\nif (c == 0) throw 1;", "throw"),
    ("runs on into the parent's code", "const pid_t c = fork();\nif (c == 0) {\n  close(3);\n}\nrest();", "run on"),
    ("runs code before its branch", "const pid_t c = fork();\nauto* p = new int(1);\nif (c == 0) _exit(0);",
     "before its branch"),
    ("is a vfork", "const pid_t c = vfork();\nif (c == 0) {\n  work();\n  _exit(0);\n}", "work"),
    ("is tested with !", "const pid_t c = fork();\nif (!c) {\n  work();\n  _exit(0);\n}", "work"),
    ("comes from a helper", "return ::fork();", "fork"),
    ("comes from a system call", "long c = syscall(SYS_clone, 0);", "system call"),
    ("is hidden after a string holding a comment's start",
     "const char* g = \"/tmp/*\";\nconst pid_t c = fork();\nif (c == 0) {\n  work();\n  _exit(0);\n}\n/* */", "work"),
    ("follows a check whose answer is dropped",
     "(void)onlyThreadOfProcess();\nconst pid_t c = fork();\nif (c == 0) {\n  work();\n  _exit(0);\n}", "work"),
    ("follows a check in another function",
     "}\nvoid a() { if (!onlyThreadOfProcess()) return; }\nvoid b() {\nconst pid_t c = fork();\n"
     "if (c == 0) {\n  work();\n  _exit(0);\n}", "work"),
    # What the tree writes and may keep.
    ("only makes system calls", "const pid_t c = fork();\nASSERT_GE(c, 0);\nif (c == 0) {\n  close(3);\n"
     "  execl(p.c_str(), p.c_str(), nullptr);\n  _exit(127);\n}", None),
    ("waits to be killed", "child->pid = ::fork();\nif (child->pid == 0) {\n  for (;;) ::pause();\n}", None),
    ("ends at once", "const pid_t c = ::fork();\nif (c == 0) ::_exit(0);", None),
    ("runs alone", "if (!onlyThreadOfProcess()) return -1;\nconst pid_t c = fork();\nif (c == 0) {\n  run();\n"
     "  _exit(127);\n}", None),
    ("calls a method named clone", "auto* copy = zone->clone();", None),
]


class ForkedChildren(unittest.TestCase):
    def test_cases(self):
        for what, body, word in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                os.mkdir(os.path.join(root, "Tests"))
                with open(os.path.join(root, "Tests", "case.cpp"), "w", encoding="utf-8") as f:
                    f.write("#include <unistd.h>\nvoid f() {\n" + body + "\n}\n")
                found = check_fork_children.check(root)
                if word is None:
                    self.assertEqual(found, [])
                else:
                    self.assertTrue(any(word in line for line in found), found)

    def test_build_trees_and_data_are_not_read(self):
        with tempfile.TemporaryDirectory() as root:
            for folder in ("build-check", os.path.join("Tests", "Data"), ".git"):
                os.makedirs(os.path.join(root, folder))
                with open(os.path.join(root, folder, "case.cpp"), "w", encoding="utf-8") as f:
                    f.write("void f() { const pid_t c = fork(); if (c == 0) work(); }\n")
            self.assertEqual(check_fork_children.check(root), [])


if __name__ == "__main__":
    unittest.main()
