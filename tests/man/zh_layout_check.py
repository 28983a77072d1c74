#!/usr/bin/env python3
"""A Chinese manual page as `man` renders it, checked as a reader sees it:

    zh_layout_check.py SOURCE RENDERED

no line begins with a closing mark (，。；： and the like), no word is
said twice over ("目录 目录"), no space sits beside a full-width mark, and
every file name the page sets with a font macro (学号.年月日-时分秒.txt)
stands whole on one line. Prints each fault; exits 1 if there is one.
"""

import re
import sys

CLOSING = "，。；：、！？）」』》…”"
MARKS = "，。；：、！？（）「」『』《》“”"
FONT_MACROS = (".B ", ".I ", ".BI ", ".IB ", ".BR ", ".RB ", ".IR ", ".RI ")


def names(source):
    """The names set by a font macro that hold a time, as printed."""
    found = []
    for line in source.split("\n"):
        if not line.startswith(FONT_MACROS) or "年月日" not in line:
            continue
        args = line.partition(" ")[2]
        text = re.sub(r'\\[-]', "-", args).replace('"', "").replace(" ", "")
        text = re.sub(r"\\.", "", text)
        found.append(text.rstrip(CLOSING + "，"))
    return found


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        source = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        lines = f.read().split("\n")
    faults = []
    for n, line in enumerate(lines, 1):
        body = line.strip()
        if body[:1] and body[0] in CLOSING:
            faults.append("%d: begins with %s: %s" % (n, body[0], body))
        twice = re.search(r"([\u4e00-\u9fff]{2,})\s+\1", line)
        if twice:
            faults.append("%d: said twice: %s" % (n, twice.group(0)))
        spaced = re.search("[%s] \\S|\\S [%s]" % (MARKS, MARKS), body)
        if spaced:
            faults.append("%d: a space by a mark: %s" % (n, body))
    text = "\n".join(lines)
    for name in names(source):
        if not any(name in line for line in lines):
            where = text.replace("\n", "⏎")
            at = where.find(name[:4])
            faults.append("%s is broken: %s" % (name, where[at:at + 60]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
