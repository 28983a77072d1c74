#!/usr/bin/python3
"""labdesk-report's workbooks as their readers and printers see them.

    spreadsheet_test.py LABDESK_REPORT

For every grouping, the xlsx read back with openpyxl must be a document:
the sheet named by the grouping, the title block, the table's own column
heads, the CSV's values each in a cell of its kind and number format, the
table's total row, columns wide enough, and the print setup of a bill. With
--split class each class has a sheet whose total is its row of --by class.
LibreOffice, run headless, prints the workbooks to PDF: the first page of a
bill holds what the table holds, and a priced --by none of 30 rows prints on
one page. A value too long for a cell is cut and named, a fee a double
cannot hold stays text, --output takes the format from the file's ending
and never leaves a directory or a half file, and libxlsxwriter says nothing
of its own. Run by Debian's python3, where python3-openpyxl is. Exits 77
only when openpyxl, LibreOffice or poppler-utils is missing.
"""

import csv
import datetime
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import openpyxl
except ImportError:
    print("openpyxl is missing: run tools/install-deps")
    sys.exit(77)

for tool, package in [("soffice", "LibreOffice"), ("pdftotext", "poppler-utils"),
                      ("pdfinfo", "poppler-utils"), ("pdftoppm", "poppler-utils")]:
    if shutil.which(tool) is None:
        print(f"{tool} ({package}) is missing: run tools/install-deps")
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

SHEET = {"class": "按班级", "day": "按日期", "month": "按月份", "hour": "按时段",
         "student": "按学生", "none": "按记录"}
HEADS = {"none": ["学号", "班级", "姓名", "上机时间", "下机时间"],
         "class": ["班级"], "day": ["日期"], "month": ["月份"], "hour": ["时段"],
         "student": ["学号", "姓名", "班级"]}
FORMATS = {"start": "yyyy-mm-dd hh:mm", "end": "yyyy-mm-dd hh:mm",
           "day": "yyyy-mm-dd", "month": "yyyy-mm", "records": "0",
           "minutes": "0", "fee": '0.00" 元"', "peak": "0"}


def record_bytes(number, clas, name, begin, end):
    lines = ["学号:" + number, "班级:" + clas, "姓名:" + name,
             "上机时间:" + begin, "下机时间:" + end]
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


def write_records(where, records):
    os.makedirs(where, exist_ok=True)
    for r in records:
        with open(os.path.join(where, r[0] + ".txt"), "wb") as f:
            f.write(record_bytes(*r))


def run(binary, args, status=(0, 1)):
    p = subprocess.run([binary] + args, capture_output=True, env=ENV)
    assert p.returncode in status, (args, p.returncode, p.stderr.decode())
    assert b"[ERROR]" not in p.stderr and b"[WARNING]" not in p.stderr, \
        (args, "libxlsxwriter spoke", p.stderr.decode())
    return p


def rows_of(data):
    return list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline="")))


def columns(text):
    return sum(2 if ord(c) > 0x2E7F else 1 for c in text)


def hmm(minutes):
    return "%d:%02d" % divmod(minutes, 60)


def table_total(table):
    """The table's total row: records (or None), minutes, h:mm, fee (or
    None), as --format table prints it."""
    cells = table.decode().splitlines()[-1].split()
    assert cells[0] == "合计", cells
    return cells[1:]


def shown(value, key):
    """A cell's value as the CSV writes it."""
    if isinstance(value, datetime.datetime):
        return value.strftime({"day": "%Y-%m-%d", "month": "%Y-%m"}.get(
            key, "%Y-%m-%d %H:%M"))
    if key == "fee":
        return "%.2f" % value
    return str(value)


def minutes_of(value):
    if isinstance(value, datetime.timedelta):
        return round(value.total_seconds() / 60)
    return round(value * 1440)


def check_sheet(sheet, want, total, by, first_line, lines_after, landscape):
    """`sheet` against the CSV rows `want` and the table's `total` row."""
    got = [[c.value for c in row] for row in sheet.iter_rows()]
    cells = [list(row) for row in sheet.iter_rows()]
    h = next(i for i, row in enumerate(got) if row[0] == HEADS[by][0])
    block = [row[0] for row in got[:h]]
    assert block[0] == first_line, (by, block)
    assert block[-1] is None, (by, "no blank row above the header", block)
    for line, pattern in zip(block[1:-1], lines_after):
        assert re.fullmatch(pattern, line), (by, line, pattern)
    assert len(block) == len(lines_after) + 2, (by, block)
    keys = want[0]
    heads = HEADS[by] + (["记录"] if "records" in keys else []) + \
        ["分钟", "时长"] + (["费用"] if "fee" in keys else []) + \
        (["最多同时"] if "peak" in keys else []) + \
        (["起于"] if "peak_at" in keys else [])
    assert got[h] == heads, (by, got[h])
    # The CSV's columns with 时长 after the minutes.
    after = keys.index("minutes")
    at = {k: i + (1 if i > after else 0) for i, k in enumerate(keys)}
    duration = at["minutes"] + 1
    t = next(i for i, row in enumerate(got) if row[0] == "合计")
    body = got[h + 1:t]
    assert len(body) == len(want) - 1, (by, len(body), len(want))
    for r, (row, csv_row) in enumerate(zip(body, want[1:])):
        for key, text in zip(keys, csv_row):
            value = row[at[key]]
            assert shown(value, key) == text, (by, r, key, value, text)
            cell = cells[h + 1 + r][at[key]]
            if key in FORMATS and isinstance(value, (int, float,
                                                     datetime.datetime)):
                assert cell.number_format == FORMATS[key], \
                    (by, key, cell.number_format)
            elif key in ("start", "end", "day", "month", "records", "minutes",
                         "fee"):
                raise AssertionError((by, r, key, "not a number", value))
        assert minutes_of(row[duration]) == int(row[at["minutes"]]), (by, row)
        assert cells[h + 1 + r][duration].number_format == "[h]:mm"
    last = got[t]
    sums = [str(last[at["records"]])] if "records" in keys else []
    sums += [str(last[at["minutes"]]), hmm(minutes_of(last[duration]))]
    if "fee" in keys:
        sums.append("%.2f" % last[at["fee"]])
    assert sums == total, (by, sums, total)
    assert cells[t][0].font.b, (by, "the total is not bold")
    # Below the total: the amount in words where there is a fee, and the
    # lines to sign.
    after = [row[0] for row in got[t + 1:]]
    if "fee" in keys:
        assert after[0].startswith("合计金额（大写）："), (by, after)
        after = after[1:]
    assert after == [None, "制表：＿＿＿＿　审核：＿＿＿＿　日期：＿＿＿＿"], \
        (by, after)
    # Ruled round every cell of the table, the heads centred over their
    # columns, the lines above and below it unruled.
    for row in cells[h:t + 1]:
        for cell in row[:len(heads)]:
            b = cell.border
            assert all(side.style == "thin" for side in
                       (b.left, b.right, b.top, b.bottom)), \
                (by, cell.coordinate, "not ruled")
    for cell in cells[h][:len(heads)]:
        assert cell.alignment.horizontal == "center", (by, cell.coordinate)
    assert cells[0][0].border.bottom.style is None, by
    assert cells[t + 1][0].border.bottom.style is None, by
    for c in range(len(heads)):
        letter = openpyxl.utils.get_column_letter(c + 1)
        widest = max(columns(str(row[c])) for row in got[h:t + 1]
                     if row[c] is not None and
                     not isinstance(row[c], (datetime.datetime,
                                             datetime.timedelta)))
        assert sheet.column_dimensions[letter].width >= widest, (by, c)
    # Printed as a bill.
    assert sheet.freeze_panes == "A%d" % (h + 2), (by, sheet.freeze_panes)
    assert sheet.print_title_rows == "$%d:$%d" % (h + 1, h + 1), \
        (by, sheet.print_title_rows)
    setup = sheet.page_setup
    # A scale of its own, so that its page breaks hold; its pages counted
    # as the sheet's own.
    assert not (sheet.sheet_properties.pageSetUpPr and
                sheet.sheet_properties.pageSetUpPr.fitToPage), by
    assert setup.scale is None or 10 <= int(setup.scale) <= 100, by
    assert setup.orientation == ("landscape" if landscape else "portrait"), \
        (by, setup.orientation)
    assert setup.paperSize == 9, (by, "not A4")
    assert setup.useFirstPageNumber and setup.firstPageNumber in (None, 1), by
    footer = sheet.oddFooter.center.text
    assert re.fullmatch(r"第 &P 页，共 \d+ 页", footer), (by, footer)


def heading_lines(where, priced, period):
    lines = ["来源：" + re.escape(where), "期间：" + period]
    if priced:
        lines.append("计费：每分钟 0\\.05 元")
    return lines + ["制表时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"]


def check_groupings(binary, scratch, where):
    for by in SHEET:
        priced = by != "hour"
        args = ["--by", by] + (["--price", "0.05"] if priced else []) + [where]
        csv_rows = rows_of(run(binary, args + ["--format", "csv"]).stdout)
        total = table_total(run(binary, args).stdout)
        path = os.path.join(scratch, by + ".xlsx")
        title = "301 机房" if by == "none" else None
        if by in ("class", "none"):
            # The format from the file's ending.
            run(binary, args + ["--output", path] +
                (["--title", title] if title else []))
        else:
            with open(path, "wb") as f:
                f.write(run(binary, args + ["--format", "xlsx"]).stdout)
        book = openpyxl.load_workbook(path)
        assert [s.title for s in book.worksheets] == [SHEET[by]], by
        what = SHEET[by] + "统计"
        lines = heading_lines(where, priced, "2019-01-10 至 2019-02-03")
        check_sheet(book.worksheets[0], csv_rows, total, by,
                    title or what, ([re.escape(what)] if title else []) + lines,
                    # A chart beside the table takes a page's width.
                    landscape=by in ("none", "day", "month", "hour"))


def check_split(binary, scratch, where):
    by_class = {row[0]: row for row in rows_of(run(binary, [
        "--by", "class", "--price", "0.05", "--format", "csv", where]).stdout)}
    classes = sorted((c for c in by_class if c != "class"),
                     key=lambda c: c.encode("gbk"))
    for by in ("student", "none"):
        path = os.path.join(scratch, "split-" + by + ".xlsx")
        run(binary, ["--by", by, "--price", "0.05", "--split", "class",
                     "--output", path, where])
        book = openpyxl.load_workbook(path)
        assert [s.title for s in book.worksheets] == [SHEET[by]] + classes, \
            (by, [s.title for s in book.worksheets])
        for clas, sheet in zip(classes, book.worksheets[1:]):
            rows = [[c.value for c in row] for row in sheet.iter_rows()]
            assert rows[0][0] == SHEET[by] + "统计：班级 " + clas, rows[0]
            last = next(row for row in rows if row[0] == "合计")
            h = next(i for i, row in enumerate(rows) if row[0] == HEADS[by][0])
            # --by none has no column of records: each row is one.
            t = rows.index(last)
            records = last[-4] if by == "student" else t - h - 1
            minutes, fee = last[-3], last[-1]
            want = by_class[clas]
            assert [str(records), str(minutes), "%.2f" % fee] == want[1:], \
                (by, clas, last, want)


def check_split_by_lab(binary, scratch, where):
    """--split lab: the whole with a first column of the lab, then a sheet
    per lab holding its rows alone, each adding up to the lab's row of
    --by lab; one number in two labs is two students."""
    other = os.path.join(scratch, "lab-302")
    write_records(other, RECORDS[:3])
    by_lab = {row[0]: row for row in rows_of(run(binary, [
        "--by", "lab", "--price", "0.05", "--format", "csv", "--lab", "301",
        where, "--lab", "302", other]).stdout)}
    for by in ("class", "day", "none"):
        path = os.path.join(scratch, "split-lab-" + by + ".xlsx")
        run(binary, ["--by", by, "--price", "0.05", "--split", "lab",
                     "--output", path, "--lab", "301", where, "--lab", "302",
                     other])
        book = openpyxl.load_workbook(path)
        assert [s.title for s in book.worksheets] == [SHEET[by], "301",
                                                       "302"], book.sheetnames
        for number, sheet in enumerate(book.worksheets):
            rows = [[c.value for c in row] for row in sheet.iter_rows()]
            h = next(i for i, row in enumerate(rows) if row[0] == "机房")
            t = next(i for i, row in enumerate(rows) if row[0] == "合计")
            labs = {row[0] for row in rows[h + 1:t]}
            assert labs == ({"301", "302"} if number == 0 else
                            {sheet.title}), (by, sheet.title, labs)
            if number == 0:
                continue
            want = by_lab[sheet.title]
            fee = rows[t][rows[h].index("费用")]
            minutes = rows[t][rows[h].index("分钟")]
            assert [str(minutes), "%.2f" % fee] == want[2:], (by, rows[t],
                                                               want)


def check_sheet_names(binary, scratch):
    """A class's sheet is named as a spreadsheet can name one: the
    characters a name cannot hold as "_", and names that differ only in
    the case of their letters told apart, as a spreadsheet compares them."""
    where = os.path.join(scratch, "named")
    classes = ["a\\b", "x[1]:*", "cs1", "CS1", "计科?/"]
    write_records(where, [("20180000%02d" % i, clas, "张三",
                           "2019年1月10日8时0分", "2019年1月10日9时0分")
                          for i, clas in enumerate(classes)])
    path = os.path.join(scratch, "named.xlsx")
    run(binary, ["--by", "none", "--split", "class", "--output", path, where],
        status=(0,))
    book = openpyxl.load_workbook(path)
    by_gbk = sorted(classes, key=lambda c: c.encode("gbk"))
    assert by_gbk == ["CS1", "a\\b", "cs1", "x[1]:*", "计科?/"], by_gbk
    assert [s.title for s in book.worksheets] == [
        "按记录", "CS1", "a_b", "cs1 (2)", "x_1___", "计科__"], \
        [s.title for s in book.worksheets]
    # Each sheet still says its class as it is.
    for clas, sheet in zip(by_gbk, book.worksheets[1:]):
        assert sheet["A1"].value == "按记录统计：班级 " + clas, sheet["A1"].value


def check_notes(binary, scratch):
    """The desk's mark of a forgotten use, in a 备注 column as wide as the
    mark and wrapped, on the sheets that list such a use and no other."""
    where = os.path.join(scratch, "noted")
    forgotten = ("2019000001", "180101", "张三", "2019年3月5日9时0分",
                 "2019年3月5日21时0分")
    write_records(where, [forgotten,
                          ("2019000002", "180102", "李四",
                           "2019年3月5日9时0分", "2019年3月5日10时0分")])
    mark = "忘记签退（按上限计）"
    os.makedirs(os.path.join(where, "open", "closed"))
    with open(os.path.join(where, "open", "closed",
                           "2019000001.20190306-081500.txt"), "wb") as f:
        f.write(record_bytes(*forgotten) + (mark + "\r\n").encode("gbk"))
    path = os.path.join(scratch, "noted.xlsx")
    run(binary, ["--by", "none", "--split", "class", "--output", path, where],
        status=(0,))
    book = openpyxl.load_workbook(path)
    assert [s.title for s in book.worksheets] == ["按记录", "180101",
                                                  "180102"], book.sheetnames
    for sheet, noted in zip(book.worksheets, [True, True, False]):
        rows = [list(row) for row in sheet.iter_rows()]
        h = next(i for i, row in enumerate(rows) if row[0].value == "学号")
        heads = [c.value for c in rows[h] if c.value is not None]
        assert (heads[-1] == "备注") == noted, (sheet.title, heads)
        if not noted:
            continue
        col = len(heads) - 1
        cell = next(row[col] for row in rows[h + 1:]
                    if row[0].value == "2019000001")
        assert cell.value == mark, (sheet.title, cell.value)
        assert cell.alignment.wrap_text, (sheet.title, "not wrapped")
        letter = openpyxl.utils.get_column_letter(col + 1)
        assert columns(mark) <= sheet.column_dimensions[letter].width <= 42, \
            (sheet.title, sheet.column_dimensions[letter].width)


def to_pdf(scratch, paths):
    """Each workbook of `paths` printed by LibreOffice, as its pages' text."""
    out = os.path.join(scratch, "pdf")
    subprocess.run(
        ["soffice", "--headless", "-env:UserInstallation=file://" +
         os.path.join(scratch, "profile"), "--convert-to", "pdf",
         "--outdir", out] + paths,
        capture_output=True, env=dict(ENV, HOME=scratch), timeout=300,
        check=True)
    printed = {}
    for path in paths:
        pdf = os.path.join(out, os.path.basename(path)[:-len(".xlsx")] +
                           ".pdf")
        info = subprocess.run(["pdfinfo", pdf], capture_output=True,
                              check=True).stdout.decode()
        count = int(re.search(r"^Pages:\s+(\d+)$", info, re.M).group(1))
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"],
                              capture_output=True, check=True).stdout.decode()
        pages = text.split("\f")[:-1]
        assert len(pages) == count, (path, len(pages), count)
        printed[path] = (pdf, pages)
    return printed


def sheet_runs(path, pages):
    """The pages grouped by the sheet their footer counts them in: each
    sheet's pages say 第 1 … 第 N 页，共 N 页, whatever the pages before."""
    runs = []
    for text in pages:
        said = re.findall(r"第 (\d+) 页，共 (\d+) 页", text)
        assert len(said) == 1, (path, "no page number", text)
        k, n = map(int, said[0])
        if k == 1:
            runs.append([])
        assert runs and k == len(runs[-1]) + 1 and k <= n, \
            (path, k, n, [len(r) for r in runs])
        runs[-1].append((n, text))
    for run in runs:
        assert len(run) == run[0][0], (path, "counted", run[0][0],
                                       "printed", len(run))
    return [[text for _, text in run] for run in runs]


def check_printed(binary, scratch, where):
    """LibreOffice prints the bills as the finance office would: each
    sheet numbered on its own, its total and the lines to sign on one
    page, the lab named instead of a path."""
    bills = os.path.join(scratch, "bills.xlsx")
    statements = os.path.join(scratch, "statements.xlsx")
    run(binary, ["--by", "student", "--price", "0.05", "--output", bills,
                 where])
    run(binary, ["--by", "student", "--price", "0.05", "--split", "class",
                 "--lab", "301 机房", "--sign", "制表,审核,负责人",
                 "--output", statements, where])
    # Around each place a page fills, the last rows of the table going
    # with its total.
    lengths = [1, 15, 16, 17, 18, 19, 20, 36, 37, 38, 60]
    uses = {}
    for n in lengths:
        path = os.path.join(scratch, "uses%d.xlsx" % n)
        many = os.path.join(scratch, "uses%d" % n)
        write_records(many, [("20190000%02d" % i, "180101", "学生%d" % i,
                              "2019年3月%d日8时0分" % (i % 28 + 1),
                              "2019年3月%d日9时%d分" % (i % 28 + 1, i))
                             for i in range(n)])
        run(binary, ["--by", "none", "--price", "0.05", "--output", path,
                     many])
        uses[path] = n
    printed = to_pdf(scratch, [bills, statements] + list(uses))

    pdf, pages = printed[bills]
    [sheet] = sheet_runs(bills, pages)
    text = "".join(sheet)
    for want in ["按学生统计", "学号", "姓名", "班级", "记录", "分钟", "时长",
                 "费用", "合计", "23.50 元", "7:50", "第 1 页，共 1 页",
                 "合计金额（大写）：贰拾叁元伍角整",
                 "制表：＿＿＿＿", "审核：＿＿＿＿", "日期：＿＿＿＿"] + \
            [r[0] for r in RECORDS] + ["欧阳娜娜娜娜娜娜娜"]:
        assert want in text, (want, text)
    assert "来源：" + where in text, text
    # The first page as a picture, for a person to look at.
    subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1",
                    pdf, os.path.join(scratch, "bills")], check=True)
    if os.environ.get("LABDESK_KEEP_PDF"):
        shutil.copy(pdf, os.environ["LABDESK_KEEP_PDF"])

    # The whole workbook printed at once: every class's statement still
    # says its own pages, named by its lab, signed by the words given.
    pdf, pages = printed[statements]
    sheets = sheet_runs(statements, pages)
    classes = sorted({r[1] for r in RECORDS}, key=lambda c: c.encode("gbk"))
    assert len(sheets) == 1 + len(classes), (len(sheets), classes)
    for clas, sheet in zip([None] + classes, sheets):
        text = "".join(sheet)
        assert sheet[0].count("第 1 页，共 1 页") == 1, (clas, sheet)
        assert "来源：301 机房" in text and where not in text, (clas, text)
        if clas:
            assert "班级 " + clas in text, (clas, text)
        assert re.search("制表：＿＿＿＿\\s+审核：＿＿＿＿\\s+负责人：＿＿＿＿",
                         text), (clas, text)
        assert "日期：" not in text, (clas, text)
        assert "合计金额（大写）：" in text, (clas, text)

    for path, n in uses.items():
        pdf, pages = printed[path]
        [sheet] = sheet_runs(path, pages)
        for k, text in enumerate(sheet):
            assert "学号" in text, (n, k, "no header on the page")
        seen = re.findall(r"^\s*(20190000\d\d)\s", "".join(sheet), re.M)
        assert seen == ["20190000%02d" % i for i in range(n)], (n, seen)
        with_total = [k for k, text in enumerate(sheet)
                      if re.search(r"^\s*合计\s", text, re.M)]
        assert with_total == [len(sheet) - 1], (n, with_total)
        last = sheet[-1]
        for want in ["合计金额（大写）：", "制表：＿＿＿＿"]:
            assert want in last, (n, want, "not with the total", last)
        assert re.search(r"^\s*20190000\d\d\s", last, re.M), \
            (n, "the total alone on its page")


def last_and_total(path):
    """The last row of the first sheet's table, and its total."""
    rows = [[c.value for c in row]
            for row in openpyxl.load_workbook(path).worksheets[0].iter_rows()]
    t = next(i for i, row in enumerate(rows) if row[0] == "合计")
    return rows[t - 1], rows[t], rows[t + 1:]


WEEK = [
    # 2019-03-04 was a Monday: Wednesday 10:00 is the busiest hour.
    ("2019000001", "180101", "张三", "2019年3月6日10时0分", "2019年3月6日11时0分"),
    ("2019000002", "180101", "李四", "2019年3月6日10时0分", "2019年3月6日10时50分"),
    ("2019000003", "180102", "王五", "2019年3月4日8时0分", "2019年3月4日8时30分"),
    ("2019000004", "180102", "赵六", "2019年3月7日14时0分", "2019年3月7日17时0分"),
    ("2019000005", "180103", "钱七", "2019年3月10日23时30分", "2019年3月11日0时30分"),
]


def check_workbook_pictures(binary, scratch):
    """The hours of the week as a grid shaded light to dark in one hue,
    occupancy as percentages; the days as a column chart beside their
    table; both printed on one page, the darkest cell where the data is
    busiest."""
    from PIL import Image
    where = os.path.join(scratch, "week")
    write_records(where, WEEK)
    grid = os.path.join(scratch, "grid.xlsx")
    seats = os.path.join(scratch, "seats.xlsx")
    days = os.path.join(scratch, "days.xlsx")
    run(binary, ["--by", "weekhour", "--output", grid, where])
    run(binary, ["--by", "weekhour", "--seats", "4", "--open", "08:00-22:00",
                 "--output", seats, where])
    run(binary, ["--by", "day", "--seats", "4", "--output", days, where])
    cells = {(int(r["weekday"]), int(r["hour"])): r for r in csv.DictReader(
        io.StringIO(run(binary, ["--by", "weekhour", "--seats", "4", "--open",
                                 "08:00-22:00", "--format", "csv", where])
                    .stdout.decode()))}

    sheet = openpyxl.load_workbook(grid).worksheets[0]
    assert sheet.title == "按星期时段", sheet.title
    rows = [[c.value for c in row] for row in sheet.iter_rows()]
    h = next(i for i, row in enumerate(rows) if row[0] == "星期")
    assert rows[h] == ["星期"] + ["%02d" % k for k in range(24)], rows[h]
    assert [rows[h + 1 + d][0] for d in range(7)] == list("一二三四五六日")
    for d in range(7):
        for k in range(24):
            want = int(cells[(d + 1, k)]["minutes"]) if (d + 1, k) in cells \
                else 0
            assert rows[h + 1 + d][1 + k] == want, (d, k, rows[h + 1 + d])
    [scale] = list(sheet.conditional_formatting)
    assert str(scale.sqref) == "B%d:Y%d" % (h + 2, h + 8), scale.sqref
    [rule] = scale.rules
    assert rule.type == "colorScale", rule.type
    assert [v.type for v in rule.colorScale.cfvo] == ["min", "max"]
    light, dark = (c.rgb[2:] for c in rule.colorScale.color)
    rgb = [tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)) for c in (light,
                                                                  dark)]
    # One hue: the darker end is darker in every channel, blue the most.
    assert all(a > b for a, b in zip(*rgb)) and rgb[1][2] >= rgb[1][0], rgb

    # With seats: each hour's occupancy as a percentage, a dash where the
    # lab is closed.
    sheet = openpyxl.load_workbook(seats).worksheets[0]
    rows = [list(row) for row in sheet.iter_rows()]
    h = next(i for i, row in enumerate(rows) if row[0].value == "星期")
    for d in range(7):
        for k in range(24):
            cell = rows[h + 1 + d][1 + k]
            if k < 8 or k >= 22:
                assert cell.value == "—", (d, k, cell.value)
                continue
            assert cell.number_format == "0.0%", cell.number_format
            want = cells.get((d + 1, k), {"occupancy": "0.0"})["occupancy"]
            assert "%.1f" % (cell.value * 100) == want, (d, k, cell.value,
                                                         want)

    # The days: a column chart of the occupancy beside the table.
    sheet = openpyxl.load_workbook(days).worksheets[0]
    [chart] = sheet._charts
    assert type(chart).__name__ == "BarChart" and chart.type == "col"
    rows = [[c.value for c in row] for row in sheet.iter_rows()]
    h = next(i for i, row in enumerate(rows) if row[0] == "日期")
    t = next(i for i, row in enumerate(rows) if row[0] == "合计")
    column = openpyxl.utils.get_column_letter(rows[h].index("占用率") + 1)
    [series] = chart.series
    assert series.val.numRef.f == "'按日期'!$%s$%d:$%s$%d" % (
        column, h + 2, column, t), series.val.numRef.f
    assert series.cat.numRef.f == "'按日期'!$A$%d:$A$%d" % (h + 2, t), \
        series.cat.numRef.f

    # Printed: one page each, the darkest cell of the grid where the data
    # is busiest.
    printed = to_pdf(scratch, [grid, days])
    for path in (grid, days):
        [sheet_pages] = sheet_runs(path, printed[path][1])
        assert len(sheet_pages) == 1, (path, len(sheet_pages))
    pdf = printed[grid][0]
    words = subprocess.run(["pdftotext", "-bbox", pdf, "-"],
                           capture_output=True, check=True).stdout.decode()
    found = re.findall(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                       r'yMax="([\d.]+)">([^<]+)</word>', words)
    centre = {}
    for x0, y0, x1, y1, w in found:
        centre.setdefault(w, ((float(x0) + float(x1)) / 2,
                              (float(y0) + float(y1)) / 2))
    hours = [centre["%02d" % k][0] for k in range(24)]
    days_y = [centre[d][1] for d in "一二三四五六日"]
    dpi = 100
    subprocess.run(["pdftoppm", "-png", "-r", str(dpi), "-f", "1", "-l", "1",
                    pdf, os.path.join(scratch, "grid")], check=True)
    image = Image.open(os.path.join(scratch, "grid-1.png")).convert("RGB")
    shade = {}
    for d in range(7):
        for k in range(24):
            width = (hours[1] - hours[0]) if k == 0 else hours[k] - hours[k - 1]
            # Near the cell's left edge, clear of its number.
            x = (hours[k] - width / 2 + 3) * dpi / 72
            y = days_y[d] * dpi / 72
            shade[(d + 1, k)] = 765 - sum(image.getpixel((int(x), int(y))))
    busiest = max(cells, key=lambda c: int(cells[c]["minutes"]))
    assert max(shade, key=shade.get) == busiest, (max(shade, key=shade.get),
                                                  busiest)
    for cell, dark in shade.items():
        assert (dark > shade[(2, 3)]) == (cell in cells), (cell, dark)


def check_limits(binary, scratch):
    where = os.path.join(scratch, "limits")
    name = "张" * 40000
    write_records(where, [
        ("2018000009", "180101", name, "2019年1月10日8时0分",
         "2019年1月10日8时45分")])
    path = os.path.join(scratch, "long.xlsx")
    p = run(binary, ["--by", "none", "--output", path, where], status=(1,))
    err = p.stderr.decode()
    assert "2018000009" in err and "32767" in err, err
    cell = last_and_total(path)[0][2]
    assert len(cell) == 32767 and cell.endswith("…") and \
        cell[:-1] == name[:32766], len(cell)
    # A title too long for its cell is cut as a name is, and said once
    # however many sheets it heads.
    p = run(binary, ["--by", "none", "--split", "class", "--title",
                     "机" * 40000, "--output", path, where], status=(1,))
    assert p.stderr.decode().count("--title") == 1, p.stderr.decode()
    assert "labdesk-report: --title: 超过 32767 个字符，xlsx 的单元格只写了" \
        "开头" in p.stderr.decode(), p.stderr.decode()
    for sheet in openpyxl.load_workbook(path).worksheets:
        title = sheet["A1"].value
        assert len(title) == 32767 and title == "机" * 32766 + "…", len(title)
    # The limit is of characters: 20,000 Chinese ones (60,000 bytes of
    # UTF-8, 40,000 of GBK) fit whole.
    whole = "张" * 20000
    write_records(where, [
        ("2018000009", "180101", whole, "2019年1月10日8时0分",
         "2019年1月10日8时45分")])
    p = run(binary, ["--by", "none", "--output", path, where], status=(0,))
    assert p.stderr == b"", p.stderr.decode()
    last = last_and_total(path)[0]
    assert last[2] == whole, len(last[2])
    write_records(where, [
        ("2018000009", "180101", name, "2019年1月10日8时0分",
         "2019年1月10日8时45分")])
    # 9999999999999.99 元 a minute for 45 minutes: no double holds the fen.
    p = run(binary, ["--by", "none", "--price", "9999999999999.99",
                     "--output", path, where], status=(1,))
    assert "费用 449999999999999.55 元" in p.stderr.decode(), p.stderr.decode()
    last, total, below = last_and_total(path)
    assert last[-1] == "449999999999999.55", last
    assert total[-1] == "449999999999999.55", total
    assert below[0][0] == "合计金额（大写）：肆佰肆拾玖万玖仟玖佰玖拾玖亿" \
        "玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元伍角伍分", below[0]


def check_output(binary, scratch, where):
    """--output for every format: the file's ending names the format, and a
    directory as the target is refused with nothing made."""
    for ending, args in [(".csv", ["--format", "csv"]),
                         (".json", ["--format", "json"]),
                         (".txt", [])]:
        path = os.path.join(scratch, "report" + ending)
        assert run(binary, ["--output", path, where]).stdout == b""
        with open(path, "rb") as f:
            assert f.read() == run(binary, args + [where]).stdout, ending
        assert oct(os.stat(path).st_mode & 0o777) == "0o644", ending
    target = os.path.join(scratch, "a-directory.xlsx")
    os.mkdir(target)
    before = sorted(os.listdir(scratch))
    p = run(binary, ["--output", target, where], status=(2,))
    assert "无法写出该文件，原有的文件未改动" in p.stderr.decode(), p.stderr
    assert sorted(os.listdir(scratch)) == before
    assert os.listdir(target) == []
    p = run(binary, ["--format", "csv", "--output", "x.xlsx", where],
            status=(2,))
    assert "扩展名" in p.stderr.decode(), p.stderr


def check_bom(binary, scratch, where):
    """The CSV written with --bom as LibreOffice opens it."""
    bom = os.path.join(scratch, "bom.csv")
    data = run(binary, ["--by", "none", "--format", "csv", "--bom",
                        "--price", "0.05", where]).stdout
    assert data.startswith(b"\xef\xbb\xbf"), "no byte-order mark"
    with open(bom, "wb") as f:
        f.write(data)
    out = os.path.join(scratch, "converted")
    subprocess.run(
        ["soffice", "--headless", "-env:UserInstallation=file://" +
         os.path.join(scratch, "profile"),
         "--infilter=CSV:44,34,76,1,,0,false,false",
         "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
         "--outdir", out, bom],
        capture_output=True, env=dict(ENV, HOME=scratch), timeout=300,
        check=True)
    with open(os.path.join(out, "bom.csv"), "rb") as f:
        got = rows_of(f.read())
    # A CSV formula is a formula to LibreOffice, as the man page says, and
    # a CSV fee a plain number, shown without its zeros.
    want = rows_of(data)
    for row in want[1:]:
        if row[2] == "=1+1":
            row[2] = "2"
    for row in want[1:] + got[1:]:
        row[-1] = "%.2f" % float(row[-1])
    assert got == want, (got, want)


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="labdesk-sheets-") as scratch:
        where = os.path.join(scratch, "records")
        write_records(where, RECORDS)
        check_groupings(binary, scratch, where)
        check_split(binary, scratch, where)
        check_split_by_lab(binary, scratch, where)
        check_sheet_names(binary, scratch)
        check_notes(binary, scratch)
        check_printed(binary, scratch, where)
        check_workbook_pictures(binary, scratch)
        check_limits(binary, scratch)
        check_output(binary, scratch, where)
        check_bom(binary, scratch, where)
    # An xlsx file is not for a screen.
    p = subprocess.run(["script", "-qec", binary + " --format xlsx",
                        "/dev/null"], capture_output=True, env=ENV)
    assert p.returncode == 2, p
    assert "xlsx 文件不能显示在终端上".encode() in p.stdout, p.stdout
    print("every grouping a document; split, printed, cut and refused as "
          "it should be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
