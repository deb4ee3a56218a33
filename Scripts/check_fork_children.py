#!/usr/bin/env python3
"""Finds forked children that may hang on a lock.

A child made by fork() has the one thread that forked; a lock another thread held at that moment (the
allocator's, stdio's, a library's) stays held in it for good. So between fork() and its end or the
program it runs, a child may only make system calls (async-signal-safe ones), unless the code checked
just before the fork that the process runs no other thread (`onlyThreadOfProcess()`,
Tests/Support/OnlyThread.h). A child that only starts a program is better made with posix_spawn.

It reads each `VAR = fork()` and the branch `if (VAR == 0)` after it, as this tree writes them, and
names every call in that branch that is not on the list below, and any use of the standard library
there (an object made allocates). A fork it cannot read is named too.
Usage: check_fork_children.py [source root]; exits 1 listing what it found.
"""

import os
import re
import sys

FOLDERS = ["Platform", "Source", "App", "Shared", "Phone", "Tablet", "Accessibility", "Tools", "Tests", "Benchmarks"]
# The system calls a forked child makes here, all async-signal-safe (signal-safety(7)).
SAFE = {"_exit", "close", "dup2", "dup", "open", "openat", "read", "write", "flock", "pause", "execve", "execv", "execl",
        "execle", "kill", "raise", "getpid", "getppid", "setsid", "chdir", "fcntl", "sigaction", "signal", "alarm",
        # A string's own characters, made before the fork: read, never allocated.
        "c_str", "data"}
# Words that look like calls and are none.
NOT_CALLS = {"if", "for", "while", "switch", "return", "sizeof", "static_cast", "reinterpret_cast", "const_cast", "void",
             "char", "int", "bool"}
# How close before the fork the check for other threads must stand.
CHECK_WINDOW = 600

FORK = re.compile(r"((?:\w+(?:->|\.))*\w+)\s*=\s*(?:::)?fork\s*\(\s*\)")
CALL = re.compile(r"(?:::)?\b([A-Za-z_]\w*)\s*\(")


def without_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: " " * len(m.group(0)), text, flags=re.S)
    text = re.sub(r"//[^\n]*", lambda m: " " * len(m.group(0)), text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', text)


def child_branch(text, at, variable):
    """The text of the branch the child runs, or None when it cannot be read."""
    branch = re.compile(r"if\s*\(\s*" + re.escape(variable) + r"\s*==\s*0\s*\)\s*").search(text, at)
    if not branch or branch.start() - at > 200:
        return None
    start = branch.end()
    if text[start] != "{":
        end = text.find(";", start)
        return text[start:end + 1] if end >= 0 else None
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[start:i + 1]
    return None


def check(root):
    found = []
    for folder in FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h", ".c")):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                if "fork" not in text:
                    continue
                text = without_comments(text)
                read = {m.end() for m in FORK.finditer(text)}
                for bare in re.finditer(r"\bfork\s*\(\s*\)", text):
                    if bare.end() not in read:
                        found.append("%s:%d: a fork whose child's branch this check cannot read"
                                     % (os.path.relpath(path, root), text.count("\n", 0, bare.start()) + 1))
                for fork in FORK.finditer(text):
                    where = "%s:%d" % (os.path.relpath(path, root), text.count("\n", 0, fork.start()) + 1)
                    if "onlyThreadOfProcess(" in text[max(0, fork.start() - CHECK_WINDOW):fork.start()]:
                        continue
                    body = child_branch(text, fork.end(), fork.group(1))
                    if body is None:
                        found.append("%s: a fork whose child's branch this check cannot read" % where)
                        continue
                    unsafe = sorted({c for c in CALL.findall(body) if c not in SAFE and c not in NOT_CALLS})
                    if "std::" in body:
                        unsafe.append("the standard library (std::)")
                    if unsafe:
                        found.append("%s: the child calls %s, which may take a lock another thread held "
                                     "(make only system calls there, or check onlyThreadOfProcess() first)"
                                     % (where, ", ".join(unsafe)))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = check(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
