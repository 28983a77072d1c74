#!/usr/bin/python3
"""A workbook of more rows than a sheet holds.

    rows_test.py LABDESK_REPORT

An archive of 1,048,577 records, one more than a sheet's 1,048,576 rows,
reported --by none as xlsx: exit 0, nothing on standard error, the rows
going on in a second sheet under the header again, and every record's
number in a row of one of the sheets, once. The archive is a tar.gz made
here member by member, so that no million files need be made.
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import zipfile

COUNT = 1048577
FIRST = 2000000000


def record(number):
    lines = ["学号:%d" % number, "班级:180101", "姓名:张三",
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


def write_archive(path):
    with gzip.open(path, "wb", compresslevel=1) as out:
        chunk = []
        for i in range(COUNT):
            number = FIRST + i
            data = record(number)
            chunk.append(header(b"%d.txt" % number, len(data)))
            chunk.append(data + b"\0" * (512 - len(data)))
            if len(chunk) >= 4096:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk) + b"\0" * 1024)


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="labdesk-rows-") as scratch:
        # Named as labdesk-archive names its archives, so the time is known.
        archive = os.path.join(scratch, "labdesk-20190110-003000.tar.gz")
        write_archive(archive)
        book = os.path.join(scratch, "records.xlsx")
        p = subprocess.run([binary, "--by", "none", "--output", book, archive],
                           capture_output=True,
                           env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
        assert p.returncode == 0, (p.returncode, p.stderr.decode())
        assert p.stderr == b"", p.stderr.decode()
        seen = bytearray(COUNT)
        with zipfile.ZipFile(book) as z:
            names = sorted(n for n in z.namelist()
                           if n.startswith("xl/worksheets/sheet"))
            assert names == ["xl/worksheets/sheet1.xml",
                             "xl/worksheets/sheet2.xml"], names
            workbook = z.read("xl/workbook.xml").decode()
            assert re.findall(r'<sheet name="([^"]*)"', workbook) == \
                ["按记录", "按记录 (2)"], workbook
            last_rows = []
            for name in names:
                xml = z.read(name).decode()
                rows = [int(r) for r in re.findall(r'<row r="(\d+)"', xml)]
                last_rows.append(rows[-1])
                assert rows == sorted(rows), name
                assert "<t>学号</t>" in xml, (name, "no header")
                for n in re.findall(r"<t>(20\d{8})</t>", xml):
                    k = int(n) - FIRST
                    assert 0 <= k < COUNT and not seen[k], n
                    seen[k] = 1
            assert last_rows[0] == 1048576, last_rows
            assert "<t>合计</t>" in xml, "no total on the last sheet"
        missing = COUNT - sum(seen)
        assert missing == 0, f"{missing} records not in the workbook"
    print(f"{COUNT} records across two sheets, each once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
