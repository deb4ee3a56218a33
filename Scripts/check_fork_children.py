#!/usr/bin/env python3
"""Finds forked children that may hang on a lock.

A child made by fork() has the one thread that forked; a lock another thread held at that moment (the
allocator's, stdio's, a library's) stays held in it for good. So between fork() and its end or the
program it runs, a child may only make system calls (async-signal-safe ones), unless the code checked
just before the fork that the process runs no other thread (`onlyThreadOfProcess()`,
Tests/Support/OnlyThread.h, acted on: `if (!onlyThreadOfProcess()) ...` or
`ASSERT_TRUE(onlyThreadOfProcess())`). A child that only starts a program is better made with
posix_spawn.

It reads each `VAR = fork()` (vfork() too) and the branch `if (VAR == 0)` (or `if (!VAR)`) right after
it, as this tree writes them, and names:
- every call in that branch that is not on the list below, an object made there (a declaration of a
  type that is not a plain one, `new`, `throw`, the standard library): a constructor may allocate;
- a branch that does not end in _exit(), an exec that falls back to _exit(), or a loop that never
  ends: the child would run on into its parent's code;
- code between the fork and that branch, which the child runs too (a check of the fork's answer,
  `ASSERT_GE(VAR, 0)`, is allowed);
- a fork, clone or daemon it cannot read that way (one in a helper's return, in a condition).
Usage: check_fork_children.py [source root]; exits 1 listing what it found.
"""

import os
import re
import sys

# Every source folder but the build trees and what is no source (hidden folders, fixtures' data).
SKIPPED_FOLDERS = {"Data", "Resources", "docs", "cmake"}
EXTENSIONS = (".cpp", ".cc", ".cxx", ".c", ".h", ".hh", ".hpp", ".inl", ".ipp")
# The system calls a forked child makes here, all async-signal-safe (signal-safety(7)).
SAFE = {"_exit", "_Exit", "close", "dup2", "dup", "open", "openat", "read", "write", "flock", "pause", "execve",
        "execv", "execl", "execle", "kill", "raise", "getpid", "getppid", "setsid", "chdir", "fcntl", "sigaction",
        "signal", "alarm",
        # A string's own characters, made before the fork: read, never allocated.
        "c_str", "data"}
# Words that look like calls and are none.
NOT_CALLS = {"if", "for", "while", "switch", "return", "sizeof", "static_cast", "reinterpret_cast", "const_cast", "void",
             "char", "int", "bool"}
# Types a child may declare a variable of: nothing is made.
PLAIN_TYPES = {"int", "char", "bool", "long", "short", "unsigned", "signed", "size_t", "ssize_t", "pid_t", "off_t",
               "mode_t", "uid_t", "gid_t", "auto", "double", "float", "uint8_t", "uint16_t", "uint32_t", "uint64_t",
               "int8_t", "int16_t", "int32_t", "int64_t", "const", "constexpr", "static", "volatile", "struct"}
# How close before the fork the check for other threads must stand.
CHECK_WINDOW = 600

# What starts a process by copying this one.
FORKING = re.compile(r"(?<![\w.>])(?:::)?(v?fork|clone3?|daemon|forkpty)\s*\(|\bSYS_(?:v?fork|clone3?)\b")
FORK = re.compile(r"((?:\w+(?:->|\.))*\w+)\s*=\s*(?:::)?v?fork\s*\(\s*\)\s*;")
CALL = re.compile(r"(?:::)?\b([A-Za-z_]\w*)\s*\(")
THREAD_CHECK = re.compile(r"(?:if\s*\(\s*!\s*onlyThreadOfProcess\s*\(\s*\)\s*\)|"
                          r"ASSERT_TRUE\s*\(\s*onlyThreadOfProcess\s*\(\s*\)\s*\))")
DECLARATION = re.compile(r"^\s*((?:[A-Za-z_][\w:]*\s*(?:<[^;{}]*>)?\s*[*&]*\s+)+)[*&]*\s*[A-Za-z_]\w*\s*(?:\[[^\]]*\])?\s*"
                         r"(?:=|\{|;|$)")


def without_comments(text):
    """The text with comments, strings and character literals blanked (lengths and lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            raw = re.match(r'R"([^(\s]*)\(', text[i - 1:i + 20]) if c == '"' and i > 0 and text[i - 1] == "R" else None
            if raw:
                close = ")" + raw.group(1) + '"'
                end = text.find(close, i)
                end = n if end < 0 else end + len(close)
            else:
                end = i + 1
                while end < n and text[end] != c and text[end] != "\n":
                    end += 2 if text[end] == "\\" else 1
                end = min(end + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:end - 1]) + (c if end - i > 1 else ""))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def block_end(text, start):
    """The index just past the block or statement that starts at `start`, or None."""
    while start < len(text) and text[start].isspace():
        start += 1
    if start >= len(text):
        return None
    if text[start] != "{":
        depth = 0
        for i in range(start, len(text)):
            if text[i] in "({[":
                depth += 1
            elif text[i] in ")}]":
                depth -= 1
            elif text[i] == ";" and depth == 0:
                return i + 1
        return None
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
    return None


def statements(body):
    """The top-level statements of a block (its braces off), nested blocks kept whole."""
    body = body.strip()
    if body.startswith("{"):
        body = body[1:-1]
    found, depth, start = [], 0, 0
    for i, c in enumerate(body):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
            if c == "}" and depth == 0:
                found.append(body[start:i + 1].strip())
                start = i + 1
        elif c == ";" and depth == 0:
            found.append(body[start:i + 1].strip())
            start = i + 1
    if body[start:].strip():
        found.append(body[start:].strip())
    return [s for s in found if s and s != ";"]


def ends_the_child(statement):
    """Whether the child never goes on past this statement."""
    if re.match(r"(?:::)?_(?:exit|Exit)\s*\(", statement):
        return True
    # A loop that never ends (waiting to be killed).
    if re.match(r"(?:for\s*\(\s*;\s*;\s*\)|while\s*\(\s*(?:true|1)\s*\))", statement):
        return "break" not in statement
    return False


def child_branch(text, at, variable):
    """Where the child's branch starts and ends after the fork statement ending at `at`, or None."""
    v = re.escape(variable)
    branch = re.compile(r"if\s*\(\s*(?:" + v + r"\s*==\s*0|0\s*==\s*" + v + r"|!\s*" + v + r")\s*\)").search(text, at)
    if not branch or branch.start() - at > 200:
        return None
    end = block_end(text, branch.end())
    return None if end is None else (branch.start(), branch.end(), end)


def guarded(text, at):
    """Whether a check that no other thread runs, acted on, stands just before `at` in the same block."""
    window = text[max(0, at - CHECK_WINDOW):at]
    checks = list(THREAD_CHECK.finditer(window))
    if not checks:
        return False
    depth = 0
    for c in window[checks[-1].end():]:
        depth += {"{": 1, "}": -1}.get(c, 0)
        if depth < 0:
            return False  # the check's block ended before the fork
    return True


def made_objects(body):
    """What the branch makes that may allocate: objects of types that are not plain, new, throw."""
    made = []
    if re.search(r"\bnew\b", body):
        made.append("new")
    if re.search(r"\bthrow\b", body):
        made.append("throw")
    if "std::" in body:
        made.append("the standard library (std::)")
    for statement in re.split(r"[;{}]", body):
        declared = DECLARATION.match(statement)
        if not declared or re.match(r"\s*(?:return|else|goto|case|delete)\b", statement):
            continue
        words = re.findall(r"[A-Za-z_][\w:]*", declared.group(1))
        unknown = [w for w in words if w not in PLAIN_TYPES]
        if unknown:
            made.append("an object of type " + " ".join(unknown))
    return made


def check_text(text, where_of):
    found = []
    read = set()
    for fork in FORK.finditer(text):
        read.add(fork.start() + re.search(r"v?fork\s*\(", fork.group(0)).start())
        where = where_of(fork.start())
        if guarded(text, fork.start()):
            continue
        branch = child_branch(text, fork.end(), fork.group(1))
        if branch is None:
            found.append("%s: a fork whose child's branch this check cannot read" % where)
            continue
        start, body_start, end = branch
        between = [s for s in statements("{" + text[fork.end():start] + "}")
                   if not re.fullmatch(r"(?:ASSERT|EXPECT)_(?:GE|GT|NE)\s*\(\s*" + re.escape(fork.group(1))
                                       + r"\s*,\s*-?[01]\s*\)\s*;", s)]
        if between:
            found.append("%s: the child runs `%s` before its branch" % (where, " ".join(between[0].split())))
        body = text[body_start:end]
        unsafe = sorted({c for c in CALL.findall(body) if c not in SAFE and c not in NOT_CALLS})
        unsafe += made_objects(body)
        if unsafe:
            found.append("%s: the child calls or makes %s, which may take a lock another thread held "
                         "(make only system calls there, or check onlyThreadOfProcess() first)"
                         % (where, ", ".join(unsafe)))
        last = statements(body)
        if not last or not ends_the_child(last[-1]):
            found.append("%s: the child's branch does not end in _exit(): the child would run on into its "
                         "parent's code" % where)
    for other in FORKING.finditer(text):
        name = other.group(1) or "a system call"
        if other.group(1) and other.start(1) in read:
            continue
        if name in ("clone", "clone3") and re.search(r"(?:->|\.)\s*$", text[max(0, other.start() - 4):other.start()]):
            continue  # a method of that name (an ICU object's copy)
        found.append("%s: a %s whose child's branch this check cannot read" % (where_of(other.start()), name))
    return found


def check(root):
    found = []
    for directory, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders
                            if not f.startswith((".", "build")) and f not in SKIPPED_FOLDERS)
        for name in sorted(files):
            if not name.endswith(EXTENSIONS):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if not re.search(r"fork|clone|daemon|SYS_", text):
                continue
            text = without_comments(text)
            relative = os.path.relpath(path, root)
            found += check_text(text, lambda at, r=relative, t=text: "%s:%d" % (r, t.count("\n", 0, at) + 1))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = check(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
