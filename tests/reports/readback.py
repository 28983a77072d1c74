#!/usr/bin/env python3
"""Reads a CSV or JSON report back with Python's own readers.

    readback.py csv|json OUTPUT [EXPECTED]

Checks the output strictly (UTF-8; for CSV, RFC 4180: every record ended by
CR LF, quotes only where they belong), then compares what the reader makes
of it with EXPECTED, a JSON file: for CSV the list of rows, each a list of
fields, for JSON the value itself. Without EXPECTED it prints what it read,
as JSON, for a person to check. Exits 1 on any difference.
"""

import csv
import io
import json
import sys


def fail(why):
    print(why, file=sys.stderr)
    sys.exit(1)


def read_csv(text):
    if text and not text.endswith("\r\n"):
        fail("the last record does not end with CR LF")
    quoted = False
    for i, c in enumerate(text):
        if c == '"':
            quoted = not quoted
        elif not quoted and c == "\r" and text[i + 1 : i + 2] != "\n":
            fail(f"a CR without LF outside quotes at {i}")
        elif not quoted and c == "\n" and text[i - 1 : i] != "\r":
            fail(f"an LF without CR outside quotes at {i}")
    if quoted:
        fail("a quoted field is not closed")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    if rows and len({len(r) for r in rows}) != 1:
        fail("the rows do not all have as many fields as the header")
    return rows


def main():
    kind, output = sys.argv[1], sys.argv[2]
    with open(output, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        fail(f"not UTF-8: {e}")
    # A byte-order mark (--bom) is read as a spreadsheet reads it: as a
    # mark, not as part of the first cell.
    if kind == "csv" and text.startswith("\ufeff"):
        text = text[1:]
    if kind == "csv":
        got = read_csv(text)
    else:
        if not text.endswith("\n"):
            fail("the JSON does not end with a line end")
        got = json.loads(text)
    if len(sys.argv) < 4:
        print(json.dumps(got, ensure_ascii=False, indent=1))
        return
    with open(sys.argv[3], encoding="utf-8") as f:
        want = json.load(f)
    if got != want:
        fail("read back:\n" + json.dumps(got, ensure_ascii=False, indent=1) +
             "\nexpected:\n" + json.dumps(want, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main()
