#!/usr/bin/python3
"""labdesk-import run as a lab runs it, each case in a fresh directory.

    import_test.py LABDESK_IMPORT LABDESK_REPORT LABDESK_HISTORY LABDESK_ARCHIVE
    import_test.py --full LABDESK_IMPORT    (under mounted.sh full-tmpfs)

- A table of logs: every time form, both layouts of columns, each refusal,
  UTF-8, UTF-8 with a byte-order mark and GBK, quotes holding line breaks,
  semicolons and tabs; the whole output and the history files left behind,
  byte for byte.
- Workbooks made by LibreOffice (a CSV converted by soffice), by
  libxlsxwriter (labdesk-report's own bill) and by openpyxl (a merged
  title row, an empty row, date cells, shared strings, the 1904 system).
- The round trip: random directories with histories reported --by none as
  CSV and as xlsx, imported into an empty directory and reported again.
- Imported versions as the other programs take them: listed, withdrawn
  and put back by labdesk-history, archived and cleared by labdesk-archive,
  and counted by the report over the archive.
- The same file twice; SIGKILL at random moments of a large import (every
  row once or not at all); 100,000 rows, in bounded memory.
- --full: a disk that fills midway; nothing half written, and the next run
  takes the rest.
"""

import datetime
import os
import random
import signal
import shutil
import subprocess
import sys
import tempfile
import time

ENV = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin", "TZ": "Asia/Shanghai"}
HEADS = "学号,班级,姓名,上机时间,下机时间\n"
failures = []


def fail(why):
    failures.append(why)
    print("FAIL: " + why)


def record(number, clas, name, b, e):
    """The five lines entry writes, GBK; b and e as (y, mo, d, h, mi)."""
    lines = ["学号:" + number, "班级:" + clas, "姓名:" + name,
             "上机时间:%d年%d月%d日%d时%d分" % b,
             "下机时间:%d年%d月%d日%d时%d分" % e]
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


def run(binary, args, cwd, timeout=600):
    p = subprocess.run([binary] + args, cwd=cwd, env=ENV, capture_output=True,
                       timeout=timeout)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def versions(lab):
    """The history as {name with its time blanked: bytes}."""
    history = os.path.join(lab, "history")
    if not os.path.isdir(history):
        return {}
    out = {}
    for name in sorted(os.listdir(history)):
        parts = name.split(".")
        stamp = parts[1].split("-")
        parts[1] = "T" + ("-" + stamp[2] if len(stamp) > 2 else "")
        with open(os.path.join(history, name), "rb") as f:
            out[".".join(parts)] = f.read()
    return out


def contents(lab):
    return sorted(versions(lab).values())


# --- The table of logs.

U1 = record("2018000001", "180101", "张三", (2019, 9, 15, 8, 0),
            (2019, 9, 15, 9, 30))
U2 = record("2018000002", "180102", "李四", (2019, 9, 15, 8, 10),
            (2019, 9, 15, 10, 0))
ROWS = ("2018000001,180101,张三,2019-09-15 08:00,2019-09-15 09:30\n"
        "2018000002,180102,李四,2019-09-15 08:10,2019-09-15 10:00\n")
BOTH = {"2018000001.T.imported.txt": U1, "2018000002.T.imported.txt": U2}

CASES = [
    # (name, log bytes, args, status, stdout, stderr, history)
    ("UTF-8", (HEADS + ROWS).encode(), [], 0, "已导入 2 次上机\n", "", BOTH),
    ("UTF-8 with a byte-order mark", b"\xef\xbb\xbf" + (HEADS + ROWS).encode(),
     [], 0, "已导入 2 次上机\n", "", BOTH),
    ("GBK", (HEADS + ROWS).encode("gbk"), [], 0, "已导入 2 次上机\n", "", BOTH),
    ("semicolons, CR LF", (HEADS + ROWS).replace(",", ";").replace(
        "\n", "\r\n").encode(), [], 0, "已导入 2 次上机\n", "", BOTH),
    ("tabs", (HEADS + ROWS).replace(",", "\t").encode("gbk"), [], 0,
     "已导入 2 次上机\n", "", BOTH),
    ("English heads in another order",
     ("Name,Number,End,Start,Class\n"
      "张三,2018000001,2019/9/15 9:30,2019/9/15 8:00,180101\n").encode(), [],
     0, "已导入 1 次上机\n", "", {"2018000001.T.imported.txt": U1}),
    ("quotes, line breaks and columns it does not know",
     ("学号,班级,姓名,上机时间,下机时间,备注\n"
      '2018000001,180101,"张三",2019-09-15 08:00,2019-09-15 09:30,"迟到\n'
      '说了 ""一声"""\n'
      "2018000002,180102,李四,2019-09-15 08:10,2019-09-15 10:00,\n").encode(),
     [], 0, "已导入 2 次上机\n", "", BOTH),
    ("a date column, times as people type them",
     ("日期,学号,姓名,班级,上机,下机\n"
      "2019年9月15日,2018000001,张三,180101,8时,9时30分\n"
      "2019/9/15,2018000002,李四,180102,08:10:00,10:00\n"
      "2019-09-16,2018000003,王五,180101,22:00,1:00\n").encode(),
     ["--overnight"], 0, "已导入 3 次上机\n", "",
     dict(BOTH, **{"2018000003.T.imported.txt": record(
         "2018000003", "180101", "王五", (2019, 9, 16, 22, 0),
         (2019, 9, 17, 1, 0))})),
    ("Chinese date-times, a class of five bytes",
     (HEADS + "2018000001,18010,张三,2019年9月15日8时0分,"
      "2019年9月15日 9:30\n").encode(), [], 0,
     "已导入 1 次上机\n其中 1 次上机的班级不是 6 个字节：已导入，但 labdesk "
     "按姓名查询找不到它们\n", "",
     {"2018000001.T.imported.txt": record(
         "2018000001", "18010", "张三", (2019, 9, 15, 8, 0),
         (2019, 9, 15, 9, 30))}),
    ("labdesk-report's CSV: a title, the total and words after it",
     ("按记录统计\n\n学号,班级,姓名,上机时间,下机时间,分钟,时长,费用,note\n" + ROWS.replace(
         "\n", ",90,1:30,4.50,\n") + "合计,,,,,200,3:20,10.00,\n"
      "合计金额（大写）：壹拾元整\n").encode(), [], 0, "已导入 2 次上机\n", "",
     BOTH),
    ("every refusal, named by its line",
     (HEADS +
      "201800000,180101,张三,2019-09-15 08:00,2019-09-15 09:30\n"
      ",180101,张三,2019-09-15 08:00,2019-09-15 09:30\n"
      "2018000001,,张三,2019-09-15 08:00,2019-09-15 09:30\n"
      "2018000001,180101,,2019-09-15 08:00,2019-09-15 09:30\n"
      "2018000001,180101,张三😀,2019-09-15 08:00,2019-09-15 09:30\n"
      "2018000001,180101,张三张三张三张三张三,2019-09-15 08:00,2019-09-15 09:30\n"
      "2018000001,180101,张三,下午,2019-09-15 09:30\n"
      "2018000001,180101,张三,2019-09-15 08:00,\n"
      "2018000001,180101,张三,2019-09-15 10:00,2019-09-15 09:30\n"
      "2018000001,180101,张三,2019-02-30 08:00,2019-09-15 09:30\n"
      + ROWS).encode(), [], 1, "已导入 2 次上机，拒绝 10 行\n",
     "labdesk-import: log: 第 2 行: 学号不是 10 位数字：201800000\n"
     "labdesk-import: log: 第 3 行: 没有学号\n"
     "labdesk-import: log: 第 4 行: 没有班级\n"
     "labdesk-import: log: 第 5 行: 没有姓名\n"
     "labdesk-import: log: 第 6 行: 含有 GBK 无法表示的字符：张三?\n"
     "labdesk-import: log: 第 7 行: 姓名超过 19 个字节：张三张三张三张三张三\n"
     "labdesk-import: log: 第 8 行: 上机时间无法识别：下午\n"
     "labdesk-import: log: 第 9 行: 没有下机时间\n"
     "labdesk-import: log: 第 10 行: 下机时间早于上机时间（跨过午夜的上机请用 "
     "--overnight）\n"
     "labdesk-import: log: 第 11 行: 上机时间无法识别：2019-02-30 08:00\n",
     BOTH),
    ("bytes that are neither UTF-8 nor GBK",
     HEADS.encode("gbk") + b"2018000001,180101,\xff\xff,2019-09-15 08:00,"
     b"2019-09-15 09:30\n" + ROWS.encode("gbk"), [], 1,
     "已导入 2 次上机，拒绝 1 行\n",
     "labdesk-import: log: 第 2 行: 既不是 UTF-8 也不是 GBK 文本\n", BOTH),
    ("no heads", "number;name\n1;2\n".encode(), [], 2, "已导入 0 次上机\n",
     "labdesk-import: log: 找不到学号、上机时间和下机时间的表头（前 32 行中没有）"
     "；第一行是：number、name\n", {}),
    ("a quote left open", (HEADS + ROWS + '2018000003,"180101\n').encode(),
     [], 1, "已导入 2 次上机\n",
     "labdesk-import: log: 第 4 行起的引号没有闭合，这一行未导入\n", BOTH),
    ("a dry run", (HEADS + ROWS).encode(), ["--dry-run"], 0,
     "将写入 history/2018000001.%(T)s.imported.txt\n"
     "将写入 history/2018000002.%(T)s.imported.txt\n"
     "试运行：将导入 2 次上机；未写入任何文件\n", "", {}),
]


def check_table(importer):
    for name, data, args, status, out, err, history in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "log"), "wb") as f:
                f.write(data)
            lab = os.path.join(tmp, "lab")
            os.mkdir(lab)
            before = time.strftime("%Y%m%d-%H%M%S")
            got = run(importer, ["log", "--into", "lab"] + args, tmp)
            after = time.strftime("%Y%m%d-%H%M%S")
            want_out = {out % {"T": before}, out % {"T": after}}
            if got[0] != status or got[1] not in want_out or got[2] != err:
                fail("%s: got %r" % (name, got))
            if versions(lab) != history:
                fail("%s: history %r" % (name, versions(lab)))
            for v in os.listdir(os.path.join(lab, "history")) if history else []:
                if not v.endswith(".imported.txt"):
                    fail("%s: %s" % (name, v))
            if [n for n in os.listdir(lab) if n != "history"]:
                fail("%s: records touched: %r" % (name, os.listdir(lab)))


def check_gbk_console(importer):
    """In a GBK terminal the messages are GBK, the file's name as typed."""
    locpath = os.environ.get("LABDESK_LOCPATH")
    if not locpath:
        return
    with tempfile.TemporaryDirectory() as tmp:
        name = "旧登记表.csv".encode("gbk")
        with open(os.path.join(tmp.encode(), name), "wb") as f:
            f.write((HEADS + ROWS + "2018000003,180101,王五,昨天,今天\n")
                    .encode("gbk"))
        os.mkdir(os.path.join(tmp, "lab"))
        p = subprocess.run([importer.encode(), name, b"--into", b"lab"],
                           cwd=tmp, capture_output=True,
                           env=dict(ENV, LC_ALL="zh_CN.GBK", LOCPATH=locpath))
        want = (p.returncode, p.stdout, p.stderr) == (
            1, "已导入 2 次上机，拒绝 1 行\n".encode("gbk"),
            ("labdesk-import: 旧登记表.csv: 第 4 行: 上机时间无法识别：昨天\n"
             ).encode("gbk"))
        if not want or contents(os.path.join(tmp, "lab")) != sorted([U1, U2]):
            fail("a GBK terminal: %r" % ((p.returncode, p.stdout, p.stderr),))


# --- Workbooks.

def soffice_xlsx(tmp, csv_name):
    if shutil.which("soffice") is None:
        fail("soffice is missing: install libreoffice-calc-nogui")
        return None
    profile = os.path.join(tmp, "profile")
    p = subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
         "--infilter=CSV:44,34,76,1", "--convert-to", "xlsx", "--outdir", tmp,
         os.path.join(tmp, csv_name)],
        env=dict(ENV, HOME=tmp), capture_output=True, timeout=180)
    out = os.path.join(tmp, csv_name.rsplit(".", 1)[0] + ".xlsx")
    if p.returncode != 0 or not os.path.exists(out):
        fail("soffice did not convert: %r" % (p.stderr,))
        return None
    return out


def check_workbooks(importer, report):
    import openpyxl
    with tempfile.TemporaryDirectory() as tmp:
        # LibreOffice, from a CSV with a date column (a date it takes for a
        # date cell, another it keeps as text) and times of day (time
        # cells), an empty row between.
        with open(os.path.join(tmp, "log.csv"), "w") as f:
            f.write("日期,学号,班级,姓名,上机,下机\n"
                    "2019/9/15,2018000001,180101,张三,8:00,9:30\n\n"
                    "2019-09-15,2018000002,180102,李四,8:10,10:00\n")
        book = soffice_xlsx(tmp, "log.csv")
        if book:
            os.mkdir(os.path.join(tmp, "a"))
            got = run(importer, [book, "--into", "a"], tmp)
            if got[:2] != (0, "已导入 2 次上机\n") or contents(
                    os.path.join(tmp, "a")) != sorted([U1, U2]):
                fail("LibreOffice's workbook: %r" % (got,))

        # openpyxl: a merged title, an empty row, date cells, both systems.
        for epoch in ("1900", "1904"):
            wb = openpyxl.Workbook()
            if epoch == "1904":
                from openpyxl.utils.datetime import CALENDAR_MAC_1904
                wb.epoch = CALENDAR_MAC_1904
            ws = wb.active
            ws.title = "九月"
            ws["A1"] = "机房上机登记表"
            ws.merge_cells("A1:E1")
            ws.append([])
            ws.append(["学号", "班级", "姓名", "上机时间", "下机时间"])
            ws.append([2018000001, 180101, "张三",
                       datetime.datetime(2019, 9, 15, 8, 0),
                       datetime.datetime(2019, 9, 15, 9, 30)])
            ws.append([])
            ws.append(["2018000002", "180102", "李四",
                       datetime.datetime(2019, 9, 15, 8, 10),
                       "2019-09-15 10:00"])
            for row in ws.iter_rows(min_row=4):
                for c in row[3:5]:
                    if isinstance(c.value, datetime.datetime):
                        c.number_format = "yyyy/m/d h:mm"
            wb.create_sheet("其他")["A1"] = "别的"
            path = os.path.join(tmp, "book%s.xlsx" % epoch)
            wb.save(path)
            lab = os.path.join(tmp, "o" + epoch)
            os.mkdir(lab)
            got = run(importer, [path, "--into", lab], tmp)
            if got[:2] != (0, "已导入 2 次上机\n") or contents(lab) != sorted(
                    [U1, U2]):
                fail("openpyxl's workbook (%s): %r %r" % (epoch, got,
                                                         contents(lab)))
            got = run(importer, [path, "--sheet", "无此表", "--into", lab], tmp)
            if got != (2, "已导入 0 次上机\n", "labdesk-import: %s: "
                       "没有名为「无此表」的工作表；有：九月、其他\n" % path):
                fail("a sheet that is not there: %r" % (got,))


# --- The round trip.

def random_lab(rng, where):
    os.makedirs(os.path.join(where, "history"))
    names = ["张三", "李四", "欧阳修", "王", "逗,号", 'say"hi"']
    clases = ["180101", "180102", "18010"]
    for i in rng.sample(range(10**6), 40):
        number = "20%08d" % i
        day = datetime.datetime(2019, 3, 1, 8) + datetime.timedelta(
            days=rng.randrange(30))
        for k in range(rng.randrange(1, 5)):
            start = day + datetime.timedelta(minutes=rng.choice(
                [0, 30, 60, 90, 240, 24 * 60]))
            end = start + datetime.timedelta(minutes=rng.choice(
                [0, 30, 60, 90, 16 * 60]))
            data = record(number, rng.choice(clases), rng.choice(names),
                          start.timetuple()[:5], end.timetuple()[:5])
            if k == 0 and rng.random() < 0.8:
                path = os.path.join(where, number + ".txt")
            else:
                left = datetime.datetime(2019, 4, 1) + datetime.timedelta(
                    seconds=rng.randrange(86400 * 30))
                path = os.path.join(where, "history", "%s.%s.%s.txt" % (
                    number, left.strftime("%Y%m%d-%H%M%S"),
                    rng.choice(["replaced", "replaced", "deleted"])))
            with open(path, "wb") as f:
                f.write(data)


def check_round_trip(importer, report, seeds):
    for seed in seeds:
        rng = random.Random(seed)
        with tempfile.TemporaryDirectory() as tmp:
            lab = os.path.join(tmp, "lab")
            random_lab(rng, lab)
            status, before, _ = run(report, ["--by", "none", "--format", "csv",
                                             lab], tmp)
            run(report, ["--by", "none", "--price", "0.05", "--output",
                         os.path.join(tmp, "bill.xlsx"), lab], tmp)
            with open(os.path.join(tmp, "uses.csv"), "w") as f:
                f.write(before)
            for log in ("uses.csv", "bill.xlsx"):
                again = os.path.join(tmp, "again-" + log)
                os.mkdir(again)
                got = run(importer, [log, "--into", again], tmp)
                if got[0] != 0 or "拒绝" in got[1]:
                    fail("seed %d, %s: %r" % (seed, log, got))
                after = run(report, ["--by", "none", "--format", "csv", again],
                            tmp)[1]
                if after != before:
                    fail("seed %d, %s: the uses differ:\n%s\n---\n%s" % (
                        seed, log, before, after))


# --- The other programs.

def check_with_others(importer, report, history, archiver):
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "log.csv"), "w") as f:
            f.write(HEADS + ROWS)
        lab = os.path.join(tmp, "lab")
        os.mkdir(lab)
        run(importer, ["log.csv", "--into", "lab"], tmp)
        uses = lambda *where: run(report, ["--by", "none", "--format", "csv"]
                                  + list(where), tmp)[1]
        both = uses(lab)
        status, listed, _ = run(history, [lab], tmp)
        if status != 0 or listed.count("导入") != 2:
            fail("labdesk-history's list: %r" % listed)
        name = sorted(os.listdir(os.path.join(lab, "history")))[0]
        run(history, ["--withdraw", name, lab], tmp)
        if "2018000001" in uses(lab) or "2018000002" not in uses(lab):
            fail("a withdrawn import still counts: %s" % uses(lab))
        withdrawn = [n for n in os.listdir(os.path.join(lab, "history"))
                     if n.endswith(".withdrawn.txt")]
        run(history, ["--put-back", withdrawn[0], lab], tmp)
        if uses(lab) != both:
            fail("a reinstated import: %s" % uses(lab))
        got = run(archiver, ["--clear", lab], tmp)
        archives = os.listdir(os.path.join(lab, "archive"))
        if got[0] != 0 or os.listdir(os.path.join(lab, "history")) or len(
                archives) != 1:
            fail("labdesk-archive --clear: %r" % (got,))
        if uses(os.path.join(lab, "archive", archives[0])) != both:
            fail("the report over the archive: %s" % uses(
                os.path.join(lab, "archive", archives[0])))


# --- Twice, killed, and big.

def big_log(path, n, seed=7):
    rng = random.Random(seed)
    rows = set()
    with open(path, "w") as f:
        f.write(HEADS)
        for i in range(n):
            while True:
                number = 2018000000 + rng.randrange(n // 4 + 1)
                day = 1 + rng.randrange(28)
                minute = rng.randrange(8 * 60, 20 * 60)
                if (number, day, minute) not in rows:
                    break
            rows.add((number, day, minute))
            h, m = divmod(minute, 60)
            f.write("%d,180101,张三,2019-03-%02d %02d:%02d,2019-03-%02d %02d:%02d\n"
                    % (number, day, h, m, day, h + 1, m))
    return rows


def uses_of(lab):
    """Each history file as (number, day, start minute); a torn one fails."""
    out = []
    history = os.path.join(lab, "history")
    if not os.path.isdir(history):
        return out  # killed before its first batch was placed
    for name in os.listdir(history):
        if name.startswith(".labdesk-") and name.endswith(".tmp"):
            continue  # a write cut short, never listed, swept once old
        with open(os.path.join(history, name), "rb") as f:
            text = f.read().decode("gbk")
        lines = text.split("\r\n")
        if len(lines) != 6 or lines[5] != "" or not name.endswith(
                ".imported.txt"):
            fail("a torn or stray file: %s %r" % (name, text))
            continue
        b = lines[3].split(":")[1]
        y, rest = b.split("年")
        mo, rest = rest.split("月")
        d, rest = rest.split("日")
        h, rest = rest.split("时")
        mi = rest.rstrip("分")
        out.append((int(lines[0][3:]), int(d), int(h) * 60 + int(mi)))
    return out


# Run from a small process of its own: a child forked from this one would
# count this one's pages as its own before it became the program.
MEASURED = """
import resource, subprocess, sys
p = subprocess.run(sys.argv[1:], capture_output=True)
sys.stdout.buffer.write(p.stdout)
sys.stderr.buffer.write(p.stderr)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)
sys.exit(p.returncode)
"""


def run_measured(binary, args, cwd):
    """run(), and the most memory the process held, in MiB."""
    status, out, err = run("/usr/bin/python3", ["-c", MEASURED, binary] + args,
                           cwd)
    err, _, kib = err.rstrip("\n").rpartition("\n")
    return (status, out, err + "\n" if err else ""), int(kib) // 1024


def linked_to_asan(binary):
    p = subprocess.run(["ldd", binary], capture_output=True, text=True)
    return "libasan" in p.stdout or "libtsan" in p.stdout


def check_twice_killed_big(importer):
    with tempfile.TemporaryDirectory() as tmp:
        lab = os.path.join(tmp, "lab")
        os.mkdir(lab)
        rows = big_log(os.path.join(tmp, "log.csv"), 20000)
        rng = random.Random(3)
        for _ in range(3):
            p = subprocess.Popen([importer, "log.csv", "--into", "lab"],
                                 cwd=tmp, env=ENV, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.05, 0.6))
            p.send_signal(signal.SIGKILL)
            p.wait()
            uses_of(lab)  # every file whole
        got = run(importer, ["log.csv", "--into", "lab"], tmp)
        taken = uses_of(lab)
        if got[0] != 0 or len(taken) != len(set(taken)) or set(taken) != rows:
            fail("after SIGKILL: %r, %d files for %d rows" % (
                got[:2], len(taken), len(rows)))
        got = run(importer, ["log.csv", "--into", "lab"], tmp)
        if got[:2] != (0, "已导入 0 次上机，已有 20000 行\n"):
            fail("the same file twice: %r" % (got,))

    with tempfile.TemporaryDirectory() as tmp:
        lab = os.path.join(tmp, "lab")
        os.mkdir(lab)
        rows = big_log(os.path.join(tmp, "log.csv"), 100000)
        start = time.monotonic()
        got, peak = run_measured(importer, ["log.csv", "--into", "lab"], tmp)
        took = time.monotonic() - start
        if got[:2] != (0, "已导入 100000 次上机\n") or len(
                os.listdir(os.path.join(lab, "history"))) != 100000:
            fail("100,000 rows: %r" % (got[:2],))
        if peak > 64 and not linked_to_asan(importer):
            fail("100,000 rows took %d MiB" % peak)
        print("100,000 rows in %.1f s, at most %d MiB of the children" %
              (took, peak))


# --- A disk that fills.

def check_full(importer):
    disk = os.environ["LABDESK_STATIONS"].split(":")[0]
    with tempfile.TemporaryDirectory() as tmp:
        big_log(os.path.join(tmp, "log.csv"), 2000)
        lab = os.path.join(disk, "lab")
        os.mkdir(lab)
        got = run(importer, [os.path.join(tmp, "log.csv"), "--into", lab], tmp)
        if got[0] != 1 or got[2].count("\n") != 1 or "无法写入 history/" not in got[2]:
            fail("a full disk: %r" % (got,))
        first = uses_of(lab)
        if not first or len(first) >= 2000:
            fail("a full disk took %d of 2000" % len(first))
        hidden = [n for n in os.listdir(os.path.join(lab, "history"))
                  if not n.endswith(".imported.txt")]
        if hidden:
            fail("a full disk left %r" % hidden[:5])
        # Room again: the next run takes the rest, each row once.
        grown = subprocess.run(["mount", "-o", "remount,size=16m", disk],
                               capture_output=True)
        if grown.returncode != 0:
            print("the disk could not be grown: %r" % grown.stderr)
            return
        got = run(importer, [os.path.join(tmp, "log.csv"), "--into", lab], tmp)
        taken = uses_of(lab)
        if got[0] != 0 or len(taken) != 2000 or len(set(taken)) != 2000:
            fail("after the disk grew: %r, %d files" % (got[:2], len(taken)))
        print("a disk of 64 KiB took %d of 2000 rows; grown, it took the rest"
              % len(first))


def main():
    # The times in the names are the program's local time.
    os.environ["TZ"] = ENV["TZ"]
    time.tzset()
    if sys.argv[1] == "--full":
        check_full(sys.argv[2])
    else:
        importer, report, history, archiver = sys.argv[1:5]
        check_table(importer)
        check_gbk_console(importer)
        check_with_others(importer, report, history, archiver)
        check_workbooks(importer, report)
        check_round_trip(importer, report, range(6))
        check_twice_killed_big(importer)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("import_test: every case held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
