#!/usr/bin/python3
"""A workbook of more rows than a sheet holds.

    rows_test.py LABDESK_REPORT

An archive of a little over a million records, reported --by none
--split class as xlsx: exit 0, nothing on standard error, and every
record's number in a row of the whole report's sheets once, and of its
class's sheets once. The whole report has more rows than a sheet holds,
so its rows go on in a second sheet under the header again; the records
of class 180101 fill their sheet to its very last row, so its total row
goes on alone in the next. The archive is a tar.gz made here member by
member, so that no million files need be made.
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import zipfile

SHEET_ROWS = 1048576
FIRST = 2000000000
# Beyond those of the class that fills its sheet: enough for the whole
# report to go on in a second sheet.
OTHERS = 10


def record(number, clas):
    lines = ["学号:%d" % number, "班级:" + clas, "姓名:张三",
             "上机时间:2019年1月10日8时30分", "下机时间:2019年1月10日10时5分"]
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


def header(name, size):
    """A ustar header, its checksum filled in."""
    h = bytearray(512)
    h[0:len(name)] = name
    h[100:108] = b"0000644\0"
    h[108:116] = b"0000000\0"
    h[116:124] = b"0000000\0"
    h[124:136] = b"%011o\0" % size
    h[136:148] = b"%011o\0" % 1547080200
    h[148:156] = b" " * 8
    h[156:157] = b"0"
    h[257:265] = b"ustar\x0000"
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)


def write_archive(path, classes):
    """One record a class of `classes`, numbered from FIRST."""
    with gzip.open(path, "wb", compresslevel=1) as out:
        chunk = []
        for i, clas in enumerate(classes):
            number = FIRST + i
            data = record(number, clas)
            chunk.append(header(b"%d.txt" % number, len(data)))
            chunk.append(data + b"\0" * (512 - len(data)))
            if len(chunk) >= 4096:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk) + b"\0" * 1024)


ENV = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}


def report(binary, archive, book):
    p = subprocess.run([binary, "--by", "none", "--split", "class",
                        "--output", book, archive],
                       capture_output=True, env=ENV)
    assert p.returncode == 0, (p.returncode, p.stderr.decode())
    assert p.stderr == b"", p.stderr.decode()


def sheets_of(book):
    """Each sheet's name and XML, in order."""
    with zipfile.ZipFile(book) as z:
        workbook = z.read("xl/workbook.xml").decode()
        names = re.findall(r'<sheet name="([^"]*)"', workbook)
        return [(n, z.read("xl/worksheets/sheet%d.xml" % (i + 1)).decode())
                for i, n in enumerate(names)]


def header_row(xml):
    """The row of the header, counted from 1."""
    at = xml.index("<t>学号</t>")
    return int(re.findall(r'<row r="(\d+)"', xml[:at])[-1])


def numbers_in(sheets, count):
    seen = bytearray(count)
    for name, xml in sheets:
        rows = [int(r) for r in re.findall(r'<row r="(\d+)"', xml)]
        assert rows == sorted(rows) and rows[-1] <= SHEET_ROWS, name
        assert "<t>学号</t>" in xml, (name, "no header")
        for n in re.findall(r"<t>(20\d{8})</t>", xml):
            k = int(n) - FIRST
            assert 0 <= k < count and not seen[k], (name, n)
            seen[k] = 1
    return sum(seen)


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="labdesk-rows-") as scratch:
        # Named as labdesk-archive names its archives, so the time is known.
        archive = os.path.join(scratch, "labdesk-20190110-003000.tar.gz")
        book = os.path.join(scratch, "records.xlsx")
        # Where the header stands tells how many records fill a sheet.
        write_archive(archive, ["180101"])
        report(binary, archive, book)
        filling = SHEET_ROWS - header_row(sheets_of(book)[1][1])
        count = filling + OTHERS
        write_archive(archive, ["180101"] * filling + ["180102"] * OTHERS)
        report(binary, archive, book)
        sheets = sheets_of(book)
        assert [n for n, _ in sheets] == [
            "按记录", "按记录 (2)", "180101", "180101 (2)", "180102"], \
            [n for n, _ in sheets]
        whole, part = sheets[:2], sheets[2:4]
        assert numbers_in(whole, count) == count
        assert numbers_in(part, count) == filling
        assert numbers_in(sheets[4:], count) == OTHERS
        for name, xml in sheets:
            last = int(re.findall(r'<row r="(\d+)"', xml)[-1])
            totals = xml.count("<t>合计</t>")
            if name in ("按记录", "180101"):
                assert last == SHEET_ROWS and totals == 0, (name, last)
            else:
                assert totals == 1, name
        # The class's total goes on alone, under the header again.
        assert re.findall(r"<t>(20\d{8})</t>", part[1][1]) == [], part[1][0]
    print(f"{count} records across two sheets, each once; a full sheet's "
          "total on the next")
    return 0


if __name__ == "__main__":
    sys.exit(main())
