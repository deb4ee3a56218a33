#!/usr/bin/env python3
"""Names the frames of sanitizer stacks printed without symbols.

The test programs print their sanitizer reports unsymbolized (`symbolize=0`, Tests/Main.cpp): a report
then never waits on a symbolizer process, which at exit, with other threads still running, could hang
and leave the report half written. This filter copies its input to its output as it comes and, after
each run of frames such as

    #3 0x4e0656  (/path/to/app_tests+0x4e0656) (BuildId: ...)

adds the function, file and line of every frame, asked of llvm-symbolizer one module at a time under a
time-out. When a module cannot be read (removed, rebuilt since) its frames stay as they were.

    build-dev/Tests/app_tests --gtest_filter='Suite.*' 2>&1 | Scripts/symbolize_stacks.py
"""

import os
import re
import shutil
import subprocess
import sys

FRAME = re.compile(r"^(?P<indent>\s*)#(?P<index>\d+) 0x(?P<pc>[0-9a-fA-F]+)\s+\((?P<module>[^()+]+)\+0x(?P<offset>[0-9a-fA-F]+)\)")
TIMEOUT_SECONDS = 60


def symbolizer():
    for name in ("llvm-symbolizer", "llvm-symbolizer-14"):
        path = shutil.which(name)
        if path:
            return path
    return None


def symbolize_module(tool, module, offsets):
    """Answers one list of "function at file:line" texts (innermost first) per offset, or None."""
    if not tool or not os.path.isfile(module):
        return None
    try:
        done = subprocess.run([tool, "--obj=" + module, "--demangle", "--inlining", "--relative-address"],
                              input="".join("0x%s\n" % offset for offset in offsets), capture_output=True,
                              text=True, timeout=TIMEOUT_SECONDS, check=False)
    except (OSError, subprocess.TimeoutExpired):
        return None
    # One block per address: pairs of lines (function, file:line:column), then an empty line.
    blocks = done.stdout.split("\n\n")
    answers = []
    for block in blocks[: len(offsets)]:
        lines = [line for line in block.split("\n") if line]
        places = []
        for i in range(0, len(lines) - 1, 2):
            function, location = lines[i], lines[i + 1]
            if function == "??" and location.startswith("??"):
                continue
            places.append(function if location.startswith("??") else "%s %s" % (function, location))
        answers.append(places)
    return answers if len(answers) == len(offsets) else None


def flush(frames, tool, out):
    if not frames:
        return
    try:
        write_named(frames, tool, out)
    except Exception:  # the frames as they came, rather than nothing
        for match in frames:
            out.write(match.string)
    frames.clear()


def write_named(frames, tool, out):
    by_module = {}
    for match in frames:
        by_module.setdefault(match.group("module"), []).append(match.group("offset"))
    named = {}
    for module, offsets in by_module.items():
        answers = symbolize_module(tool, module, offsets)
        if answers:
            for offset, places in zip(offsets, answers):
                named[(module, offset)] = places
    for match in frames:
        places = named.get((match.group("module"), match.group("offset")))
        line = match.string.rstrip("\n")
        if not places:
            out.write(line + "\n")
            continue
        indent, index, pc = match.group("indent"), match.group("index"), match.group("pc")
        out.write("%s#%s 0x%s in %s\n" % (indent, index, pc, places[0]))
        for inlined_into in places[1:]:
            out.write("%s    (inlined into %s)\n" % (indent, inlined_into))


def main():
    # Bytes that are not UTF-8 (a test printing binary data) pass through unchanged.
    sys.stdin.reconfigure(errors="surrogateescape")
    sys.stdout.reconfigure(errors="surrogateescape")
    tool = symbolizer()
    out = sys.stdout
    frames = []
    for line in sys.stdin:
        match = FRAME.match(line)
        if match:
            frames.append(match)
            continue
        flush(frames, tool, out)
        out.write(line)
        out.flush()
    flush(frames, tool, out)
    out.flush()


if __name__ == "__main__":
    main()
