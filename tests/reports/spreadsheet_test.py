#!/usr/bin/python3
"""labdesk-report's spreadsheets as their readers see them.

    spreadsheet_test.py LABDESK_REPORT

For every grouping, the xlsx read back with openpyxl must hold the CSV's
values, each cell of its kind (text as text, counts as numbers, times as
date-times, fees as numbers shown with two decimals), under a frozen header
and columns wide enough; then LibreOffice, run headless, converts each xlsx
and the CSV written with --bom back to CSV, and each must equal the plain
CSV. Run by Debian's python3, where python3-openpyxl is. Exits 77 only when
openpyxl or LibreOffice is missing.
"""

import csv
import datetime
import io
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import openpyxl
except ImportError:
    print("openpyxl is missing: run tools/install-deps")
    sys.exit(77)

SOFFICE = shutil.which("soffice")
if SOFFICE is None:
    print("LibreOffice (soffice) is missing: run tools/install-deps")
    sys.exit(77)

ENV = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}
RECORDS = [
    ("2018000001", "180101", "张三", "2019年1月10日8时30分", "2019年1月10日10时5分"),
    ("2018000002", "计科一班", "欧阳修", "2019年1月11日23时0分", "2019年1月12日1时0分"),
    ("2018000003", "180102", "=1+1", "2019年2月1日9时0分", "2019年2月1日9时45分"),
    ("2018000004", "180102", "a,b\"c", "2019年2月2日14时0分", "2019年2月2日16时30分"),
    # A long Chinese name: its column is twice as wide as its characters.
    ("2018000005", "180103", "欧阳娜娜娜娜娜娜娜", "2019年2月3日8时0分",
     "2019年2月3日9时0分"),
]


def write_records(where):
    for number, clas, name, begin, end in RECORDS:
        lines = ["学号:" + number, "班级:" + clas, "姓名:" + name,
                 "上机时间:" + begin, "下机时间:" + end]
        with open(os.path.join(where, number + ".txt"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))


def run(binary, where, args):
    p = subprocess.run([binary] + args + [where], capture_output=True,
                       env=ENV)
    assert p.returncode in (0, 1), (args, p.returncode, p.stderr)
    return p.stdout


def rows_of(data):
    return list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline="")))


def as_csv(value, key=""):
    """A cell's value as the CSV writes it, and the kind it is."""
    if key == "fee" and isinstance(value, (int, float)):
        return "%.2f" % value, "number"
    if isinstance(value, datetime.datetime):
        if value.hour == 0 and value.minute == 0:
            return value.strftime("%Y-%m-%d"), "date"
        return value.strftime("%Y-%m-%d %H:%M"), "date"
    if isinstance(value, int):
        return str(value), "number"
    if isinstance(value, float):
        return "%.2f" % value, "number"
    return value, "text"


def columns(text):
    return sum(2 if ord(c) > 0x2E7F else 1 for c in text)


def check_xlsx(path, want, by):
    book = openpyxl.load_workbook(path)
    assert len(book.worksheets) == 1, by
    sheet = book.active
    assert sheet.freeze_panes == "A2", (by, sheet.freeze_panes)
    got = [[cell.value for cell in row] for row in sheet.iter_rows()]
    assert [as_csv(v)[0] for v in got[0]] == want[0], (by, got[0])
    for r, (row, csv_row) in enumerate(zip(got[1:], want[1:]), 1):
        for key, value, text in zip(want[0], row, csv_row):
            shown, kind = as_csv(value, key)
            assert shown == text, (by, r, key, value, text)
            wanted_kind = ("date" if key in ("start", "end", "day") else
                           "number" if key in ("records", "minutes", "fee")
                           else "text")
            assert kind == wanted_kind, (by, r, key, value, kind)
        fee = sheet.cell(row=r + 1, column=len(row)) if "fee" in want[0] \
            else None
        if fee is not None:
            assert fee.number_format == "0.00", (by, fee.number_format)
    assert len(got) == len(want), (by, len(got), len(want))
    for c, key in enumerate(want[0]):
        letter = openpyxl.utils.get_column_letter(c + 1)
        width = sheet.column_dimensions[letter].width
        widest = max(columns(row[c]) for row in want)
        assert width >= widest, (by, key, width, widest)


def libreoffice_csv(paths, scratch):
    """Each file as LibreOffice converts it to CSV (UTF-8), by file name."""
    out = os.path.join(scratch, "converted")
    subprocess.run(
        [SOFFICE, "--headless", "-env:UserInstallation=file://" +
         os.path.join(scratch, "profile"),
         "--infilter=CSV:44,34,76,1,,0,false,false",
         "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
         "--outdir", out] + paths,
        capture_output=True, env=dict(ENV, HOME=scratch), timeout=300,
        check=True)
    converted = {}
    for p in paths:
        name = os.path.splitext(os.path.basename(p))[0] + ".csv"
        with open(os.path.join(out, name), "rb") as f:
            converted[os.path.basename(p)] = rows_of(f.read())
    return converted


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="labdesk-sheets-") as scratch:
        where = os.path.join(scratch, "records")
        os.mkdir(where)
        write_records(where)
        price = ["--price", "0.05"]
        plain = {}
        files = []
        for by in ["none", "class", "day", "month", "hour", "student"]:
            args = ["--by", by] + (price if by != "hour" else [])
            plain[by] = rows_of(run(binary, where, args + ["--format", "csv"]))
            path = os.path.join(scratch, by + ".xlsx")
            with open(path, "wb") as f:
                f.write(run(binary, where, args + ["--format", "xlsx"]))
            check_xlsx(path, plain[by], by)
            files.append(path)
        bom = os.path.join(scratch, "bom.csv")
        with open(bom, "wb") as f:
            data = run(binary, where, ["--by", "none", "--format", "csv",
                                       "--bom"] + price)
            assert data.startswith(b"\xef\xbb\xbf"), "no byte-order mark"
            f.write(data)
        files.append(bom)
        converted = libreoffice_csv(files, scratch)
        for by in plain:
            assert converted[by + ".xlsx"] == plain[by], \
                (by, converted[by + ".xlsx"], plain[by])
        # A CSV formula is a formula to LibreOffice, as the man page says,
        # and a CSV fee a plain number, shown without its zeros.
        want = [row[:] for row in plain["none"]]
        got = [row[:] for row in converted["bom.csv"]]
        for row in want[1:]:
            if row[2] == "=1+1":
                row[2] = "2"
        for row in want[1:] + got[1:]:
            row[-1] = "%.2f" % float(row[-1])
        assert got == want, (got, want)
    # An xlsx file is not for a screen.
    p = subprocess.run(["script", "-qec", binary + " --format xlsx",
                        "/dev/null"], capture_output=True, env=ENV)
    assert p.returncode == 2, p
    assert "xlsx 文件不能显示在终端上".encode() in p.stdout, p.stdout
    print("xlsx read back by openpyxl and LibreOffice as the CSV; --bom CSV "
          "opened right")
    return 0


if __name__ == "__main__":
    sys.exit(main())
