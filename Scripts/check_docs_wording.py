#!/usr/bin/env python3
"""Finds wording in docs/ that speaks of where the system came from rather than of the system.

The pages describe what the code does and why; a phrase such as "as the caches are specified", "the
spec" or a numbered part of a requirements text says neither, and goes stale as soon as the code moves
on. Code spans (`...`) are left out, since a name in the code may hold such a word. Usage:
check_docs_wording.py [source root]; exits 1 listing each line found.
"""

import os
import re
import sys

PATTERNS = [
    re.compile(r"\bspecified\b", re.IGNORECASE),
    re.compile(r"\bspecification\b", re.IGNORECASE),
    re.compile(r"\bthe spec\b", re.IGNORECASE),
    re.compile(r"\bPart \d"),
    re.compile(r"\bthe Parts?\b"),
]
CODE_SPAN = re.compile(r"`[^`]*`")


def findings(root):
    docs = os.path.join(root, "docs")
    for folder, _, files in os.walk(docs):
        for name in sorted(files):
            if not name.endswith(".md"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    text = CODE_SPAN.sub("", line)
                    for pattern in PATTERNS:
                        match = pattern.search(text)
                        if match:
                            yield f"{os.path.relpath(path, root)}:{number}: \"{match.group(0)}\": {line.strip()}"
                            break


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = list(findings(root))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
