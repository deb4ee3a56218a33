#!/usr/bin/env python3
"""Writes Shared/BuilderEntityTable.cpp, the ordered entity-replacement table of the feed builders.

Replacement characters come from Python's html.entities (the HTML 4 entity names); the order of the rows
and the few deliberate departures from HTML 4 (dashes, straight quotes, plain spaces, "_" for a few
characters) are the builders' own and are written down here.

Usage: Scripts/generate_entity_table.py [output path]
"""
import html.entities
import os
import sys

NAME = html.entities.codepoint2name  # code point -> HTML 4 entity name


def dec(n, width=0):
    return "&#%0*d;" % (width, n) if width else "&#%d;" % n


def hexref(n):
    return "&#x%X;" % n


def name(n):
    return "&%s;" % NAME[n]


# Keys whose replacement is not the character HTML 4 gives them.
SPECIAL = {
    "&ndash;": "-", "&mdash;": "-", "&#173;": "-", "&shy;": "-", "&#xAD;": "-", "%u2022": "-",
    "&rsquo;": "'", "&apos;": "'", "&#96;": "'", "&#096;": "'",
    "&#160;": " ", "&#0160;": " ", "&nbsp;": " ", "&#xA0;": " ",
    "(R)": "\u00ae", "%u2122": "\u2122",
}
for key in ["&#352;", "&#353;", "&#x160;", "&#x161;", "&#190;", "&frac34;", "&#xBE;", "&#xB2;", "&#xB3;",
            "&#xB9;", "&#xBC;", "&#xBD;", "&#xA4;", "&#xA6;", "&#xD0;", "&#xD7;", "&#xDD;", "&#xDE;",
            "&#xF0;", "&#xFD;", "&#xFE;"]:
    SPECIAL[key] = "_"

# In the repeated Latin-1 blocks these characters become "_" too.
UNDERSCORED_IN_REPEATS = {164, 166, 178, 179, 185, 188, 189, 190, 352, 353}


def html4(key):
    """The character HTML 4 gives a key."""
    if key.startswith("&#x"):
        return chr(int(key[3:-1], 16))
    if key.startswith("&#"):
        return chr(int(key[2:-1]))
    return chr(html.entities.name2codepoint[key[1:-1]])


def row(key, repeat=False, value=None):
    if value is None:
        value = SPECIAL.get(key)
    if value is None and repeat:
        n = None
        if key.startswith("&#") and not key.startswith("&#x"):
            n = int(key[2:-1])
        elif key[1:-1] in html.entities.name2codepoint:
            n = html.entities.name2codepoint[key[1:-1]]
        if n in UNDERSCORED_IN_REPEATS:
            value = "_"
    if value is None:
        value = html4(key)
    return (key, value)


def ascii_block():
    rows = []
    codes = list(range(33, 39)) + list(range(40, 44)) + [46, 47] + list(range(58, 65)) + list(range(91, 97)) + \
        list(range(123, 127))
    for n in codes:
        if n == 33:
            continue  # 33 and 34 are written together below
        if n == 34:
            rows += [row(dec(33)), row(dec(34)), row(dec(33, 3)), row(dec(34, 3))]
            rows += [row("&quot;"), row("&ldquo;"), row("&rdquo;")]
            continue
        rows += [row(dec(n)), row(dec(n, 4 if n >= 123 else 3))]
        if n == 38:
            rows.append(row("&amp;"))
        elif n == 60:
            rows.append(row("&lt;"))
        elif n == 62:
            rows.append(row("&gt;"))
    return rows


WIDE = [338, 339, 352, 353, 376, 402, 8211, 8212, 8216, 8217, 8218, 8220, 8221, 8222, 8224, 8225, 8226, 8230,
        8240, 8364, 8482]


def wide_block(repeat):
    return [row(dec(n), repeat) for n in WIDE] + [row("&euro;", repeat)]


def latin1_repeat():
    rows = [row(dec(n), True) for n in range(160, 176)]
    rows += [row(name(n), True) for n in range(160, 176)]
    rows += [row(dec(n), True) for n in range(176, 192)]
    rows += [row(name(n), True) for n in range(176, 192)]
    return rows


def table():
    rows = [row("&ndash;"), row("&mdash;"), row("&rsquo;"), row("&#39;"), row("&#039;"), row("&apos;"),
            row("&#44;"), row("&#044;"), row("&rsquo;", value="\u2019"), row("&lsquo;"), row("&#45;"),
            row("&#045;"), row("%u2022")]
    rows += ascii_block()

    for n in range(160, 190):
        rows.append(row(dec(n)))
        if n == 160:
            rows.append(row(dec(n, 4)))
        rows.append(row(name(n)))
        if n == 174:
            rows.append(row("(R)"))
        if n == 179:
            rows += [row("&#8482;"), row("&trade;"), row("%u2122")]
    rows += [row("&#191;"), row("&#215;"), row("&#247;"), row("&iquest;"), row("&times;"), row("&divide;")]

    accented = [n for n in range(192, 256) if n not in (215, 247)]
    rows += [row(dec(n)) for n in accented]
    for n in accented:
        rows.append(row(name(n)))
        if n == 233:  # after "&eacute;"
            rows += [row("&#x00E8;"), row("&#x00E9;"), row("&#x00e9;")]

    rows += wide_block(False)
    rows += latin1_repeat() + wide_block(True) + latin1_repeat()

    ascii_again = list(range(91, 96)) + list(range(58, 64))
    rows += [row(dec(n)) for n in ascii_again]
    rows += [row("&lt;"), row("&gt;")]
    rows += [row(dec(n)) for n in range(32, 48)]
    rows += [row("&quot;"), row("&amp;")]

    hexes = list(range(0x5B, 0x60)) + list(range(0xB0, 0xC0)) + list(range(0xA0, 0xB0)) + \
        [0x152, 0x153, 0x160, 0x161, 0x178, 0x192] + WIDE[6:] + list(range(0x3A, 0x40)) + \
        list(range(0x20, 0x30)) + [0x40, 0x60] + list(range(0xC0, 0x100))
    rows += [row(hexref(n)) for n in hexes]
    return rows


def literal(text):
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= byte < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % byte)  # octal escapes stop after three digits
    return '"' + "".join(out) + '"'


def main():
    rows = table()
    assert len(rows) == 624, len(rows)
    assert len({k for k, _ in rows}) == 444, len({k for k, _ in rows})
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "Shared", "BuilderEntityTable.cpp")
    lines = [
        "// Generated by Scripts/generate_entity_table.py; do not edit.",
        "#include \"BuilderEntityTable.h\"",
        "",
        "const std::array<BuilderEntityRow, %d> kBuilderEntityTable = {{" % len(rows),
    ]
    lines += ["    {%s, %s}," % (literal(k), literal(v)) for k, v in rows]
    lines += ["}};", ""]
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
