#!/usr/bin/env python3
"""Finds file-scope names that two source files of one library both define.

CI compiles each library in batches of files, each batch one translation unit (unity builds), so
two files of a library that define the same name in an anonymous namespace, or as a static, clash as
soon as a batch holds both, which depends on every file in between. This check names every such pair
at once, whatever the batches are today. It reads declarations that start a line at file scope, which
is how this tree writes them. Usage: check_unity_names.py [source root]; exits 1 listing the clashes.
"""

import collections
import os
import re
import sys

# The unity-built targets and their folders (cmake/Layers.cmake and the folders' CMakeLists.txt).
TARGETS = {
    "platform": ["Platform"],
    "framework": ["Source"],
    "app": ["Shared", "Phone", "Tablet", "Accessibility"],
    "hosts": ["App/Hosts"],
    "program": ["App/Program"],
    "contenthost": ["Tools/ContentHost"],
    "localhttp": ["Tools/LocalHTTP"],
    "gallery_pages": ["Tools/Gallery"],
    "test_support": ["Tests/Support"],
    "platform_tests": ["Tests/Platform"],
    "stress_tests": ["Tests/Stress"],
    "framework_tests": ["Tests/Source"],
    "app_tests": ["Tests/Shared"],
    "tools_tests": ["Tests/Tools"],
    "app_hosts_tests": ["Tests/App"],
}

DECLARATIONS = [
    re.compile(r"^(?:struct|class|enum class|enum|union)\s+(\w+)\b(?!;)"),
    re.compile(r"^using\s+(\w+)\s*="),
    re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:constexpr|const)\s+[\w:<>,\s*&]+?\b(\w+)\s*(?:=|\{|\[)"),
    re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:\[\[[^\]]*\]\]\s*)?(?:[\w:<>,*&]+\s+)+[*&]?(\w+)\s*\(.*[^;\s]\s*$"),
    re.compile(r"^(?:static\s+)?(?:thread_local\s+)?[\w:<>,\s*&]+?\b(\w+)\s*(?:=|;|\{)"),
]
NOT_NAMES = {"operator", "if", "for", "while", "return", "switch", "namespace"}


def file_scope_names(path):
    names = set()
    anonymous = False
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            if re.match(r"^namespace\s*\{", line):
                anonymous = True
                continue
            if anonymous and re.match(r"^\}\s*//\s*namespace", line):
                anonymous = False
                continue
            if not (anonymous or line.startswith("static ")):
                continue
            line = re.sub(r"\s*//.*$", "", line.rstrip("\n"))
            if not line.strip() or line[0] in " \t}#/{":
                continue
            if line.startswith("using ") and "=" not in line:
                continue  # using-declarations and using-directives may repeat
            if re.match(r"^[^(=]*\b\w+::~?\w+\s*\(", line):
                continue  # a member defined out of its class
            for declaration in DECLARATIONS:
                match = declaration.match(line)
                if match and match.group(1) not in NOT_NAMES:
                    names.add(match.group(1))
                    break
    return names


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    clashes = []
    for target, folders in TARGETS.items():
        files_by_name = collections.defaultdict(list)
        for folder in folders:
            for directory, _, files in os.walk(os.path.join(root, folder)):
                for name in sorted(files):
                    if name.endswith((".cpp", ".c")):
                        path = os.path.join(directory, name)
                        for declared in file_scope_names(path):
                            files_by_name[declared].append(os.path.relpath(path, root))
        for declared, paths in sorted(files_by_name.items()):
            if len(paths) > 1:
                clashes.append(f"{target}: '{declared}' is defined at file scope in {', '.join(sorted(paths))}")
    for clash in clashes:
        print(clash)
    if clashes:
        print("Each library is compiled in unity batches: give these file-local names their own names,"
              " or share one definition in a header.")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())
