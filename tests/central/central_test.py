#!/usr/bin/env python3
"""labdesk-sync and labdesk-report --db against a real PostgreSQL server.

    central_test.py BIN_DIR [--terms N] [--seed S] [--only K]

Run under with_postgres.sh, which starts the server. Terms of a lab are
played with the real programs as term_test.py plays them, now and then a
record removed by hand too, and the lab synced after every few steps: each
time, the report from the database must be the report from the files over
the directory, its archives and the copies synced, byte for byte in every
grouping as a table, CSV and JSON, and cell for cell as xlsx. Then the
faults: two labs and two stations at once, a sync killed at random moments
and a server stopped or cutting the connection mid-transfer (the database
as before or as after, never between, and the next run converges), a
wrong password, a schema from the future, and hostile names.
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "reports"))
import term_test  # noqa: E402

GROUPINGS = ["class", "day", "month", "hour", "student", "none", "weekday",
             "weekhour", "lab"]
FORMATS = ["table", "csv", "json"]
PG_VARS = ("PGHOST", "PGUSER", "PGDATABASE")


class SyncedLab(term_test.Lab):
    """A lab whose programs also reach the test's server."""

    def __init__(self, *args):
        super().__init__(*args)
        self.env_more = {k: os.environ[k] for k in PG_VARS}


def psql(sql, db=None):
    p = subprocess.run(["psql", "-qAtX", "-v", "ON_ERROR_STOP=1", "-c", sql]
                       + ([db] if db else []),
                       capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, (sql, p.stderr)
    return p.stdout


def reset_database():
    psql("DROP TABLE IF EXISTS labdesk_schema, labdesk_labs, "
         "labdesk_sightings, labdesk_current, labdesk_notes, labdesk_uses")


def copies_of(lab):
    return [os.path.join(lab.copies, c) for c in sorted(os.listdir(lab.copies))]


def file_sources(lab):
    sources = [lab.dir]
    adir = os.path.join(lab.dir, "archive")
    if os.path.isdir(adir):
        sources += [os.path.join(adir, a) for a in sorted(os.listdir(adir))
                    if a.endswith(".tar")]
    return sources + copies_of(lab)


def sync(lab, name="lab"):
    st, out, err = lab.run("labdesk-sync",
                           ["--lab", name, lab.dir] + copies_of(lab))
    assert st in (0, 1), ("sync", st, err)
    return out


def cells(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    seen = []
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for c in row:
                v = c.value
                # Where the rows came from, and when the workbook was made.
                if isinstance(v, str) and v.startswith(("来源：", "制表时间：")):
                    continue
                seen.append((sheet.title, c.coordinate, v))
    return seen


def same_reports(lab, where, step):
    """The database's report is the files' report, every way it is made:
    the copies lie elsewhere, and are named the lab's as the sync names
    them."""
    files = ["--lab", "lab"] + file_sources(lab)
    for by in GROUPINGS:
        for fmt in FORMATS:
            args = ["--by", by, "--format", fmt]
            fs, fo, fe = lab.run("labdesk-report", args + files)
            ds, do, de = lab.run("labdesk-report",
                                 args + ["--db", "", "--lab", "lab"])
            assert ds in (0, 1) and fs in (0, 1), (by, fmt, fe, de)
            assert fo == do, ("step", step, by, fmt, "files", fo, "db", do,
                              de)
    priced = ["--price", "0.05", "--block", "30", "--minimum", "10"]
    chosen = [["--by", "class", "--class", "180101"],
              ["--by", "lab", "--class", "180102", "--from", "2019-01-11"],
              ["--by", "day", "--from", "2019-01-11", "--to", "2019-01-12"],
              ["--by", "none", "--to", "2019-01-11", "--format", "json"],
              ["--by", "day", "--seats", "3", "--open", "08:00-20:00"],
              ["--by", "day", "--class", "180102"],
              ["--by", "weekhour", "--class", "180101", "--format", "csv"],
              ["--by", "month", "--class", "180101", "--to", "2019-01-11"]]
    # With seats and opening hours, what the uses outside them come to is
    # said the same way too.
    for by in ("hour", "day", "month", "weekday", "weekhour"):
        chosen.append(["--by", by, "--seats", "4", "--open",
                       "09:00-18:00", "--open", "六,日=10:00-16:00",
                       "--format", "csv"])
    for args in chosen:
        fs, fo, fe = lab.run("labdesk-report", args + files)
        ds, do, de = lab.run("labdesk-report",
                             args + ["--db", "", "--lab", "lab"])
        assert fo == do, ("step", step, args, fo, do, de)
        outside = [[x for x in e.split("\n") if "开放时间" in x]
                   for e in (fe, de)]
        assert outside[0] == outside[1], ("step", step, args, fe, de)
    for by in ("class", "day", "month", "student", "none"):
        fs, fo, _ = lab.run("labdesk-report", ["--by", by] + priced + files)
        ds, do, de = lab.run("labdesk-report", ["--by", by] + priced
                             + ["--db", "", "--lab", "lab"])
        assert fo == do, ("step", step, "priced", by, fo, do, de)
    # A sheet per class streams a cursor of its own.
    for by in (["class"], ["day"], ["weekhour"], ["none"],
               ["student", "--split", "class"],
               ["none", "--split", "class", "--class", "180102"]):
        a, b = os.path.join(where, "files.xlsx"), os.path.join(where, "db.xlsx")
        fs, _, fe = lab.run("labdesk-report",
                            ["--by"] + by + priced + ["--output", a] + files)
        ds, _, de = lab.run("labdesk-report", ["--by"] + by + priced
                            + ["--output", b, "--db", "", "--lab", "lab"])
        assert fs in (0, 1) and ds in (0, 1), (fe, de)
        assert cells(a) == cells(b), ("step", step, "xlsx", by)


def remove_by_hand(lab, rng):
    """A record whose number has no history, removed as a person would: as
    if deleted, and nothing older comes back."""
    names = [n for n in os.listdir(lab.dir) if n.endswith(".txt")]
    history = lab.history()
    plain = [n for n in names
             if not any(h.startswith(n[:-4] + ".") for h in history)]
    if plain:
        name = rng.choice(plain)
        os.remove(os.path.join(lab.dir, name))
        return name
    return None


def play(bindir, rng, where):
    reset_database()
    lab = SyncedLab(bindir, where, rng)
    term = term_test.Term(lab, rng)
    log = []

    def attend(typed):
        if typed:
            st, out, err = lab.run("labdesk", typed=typed + "0\n")
            assert st == 0, (typed, err)
            log.append(typed)

    steps = rng.randint(15, 35)
    for k in range(steps):
        typed = ""
        for _ in range(rng.choice([1, 1, 2, 3])):
            t = term.step()
            if t is not None:
                typed += t
                continue
            attend(typed)
            typed = ""
            term.other_program()
            log.append(term.last)
            lab.tick()
        attend(typed)
        if rng.random() < 0.1:
            removed = remove_by_hand(lab, rng)
            if removed:
                log.append("removed " + removed)
                # What the attendant's program believes is no longer so.
                term.record.pop(removed[:-4], None)
        lab.tick()
        if rng.random() < 0.3 or k == steps - 1:
            log.append("sync: " + sync(lab).strip())
            if rng.random() < 0.5 or k == steps - 1:
                try:
                    same_reports(lab, os.path.dirname(where), k)
                except AssertionError as e:
                    raise AssertionError((str(e)[:4000], log[-30:]))
    # A second run over the same sources adds nothing, and says so.
    out = sync(lab)
    assert "没有新的上机" in out, out


def run_sync(bindir, cwd, args, env_more=None, now=None):
    env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
    env.update(env_more or {})
    return subprocess.run([os.path.join(bindir, "labdesk-sync")] + args,
                          cwd=cwd, env=env, capture_output=True, timeout=300)


def report_db(bindir, args):
    env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
    p = subprocess.run([os.path.join(bindir, "labdesk-report")] + args
                       + ["--db", ""], env=env, capture_output=True,
                       timeout=300)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def report_files(bindir, args, sources):
    env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
    p = subprocess.run([os.path.join(bindir, "labdesk-report")] + args
                       + sources, env=env, capture_output=True, timeout=300)
    return p.returncode, p.stdout


def record_bytes(number, clas, name, day, start, minutes):
    def t(m):
        return "2019年3月%d日%d时%d分" % (day + m // 1440, m % 1440 // 60, m % 60)
    return ("学号:%s\n班级:%s\n姓名:%s\n上机时间:%s\n下机时间:%s\n" % (
        number, clas, name, t(start), t(start + minutes))).encode("gbk")


def make_lab(where, n, rng, clas=None):
    os.makedirs(where, exist_ok=True)
    for i in range(n):
        number = "2019%06d" % i
        with open(os.path.join(where, number + ".txt"), "wb") as f:
            f.write(record_bytes(number, clas or rng.choice(["180101", "180102"]),
                                 "张三", 1 + i % 20, 480 + i % 300,
                                 30 + i % 90))


def one_line(err):
    lines = err.decode("utf-8", "replace").strip().split("\n")
    assert len(lines) == 1, lines
    return lines[0]


def check_faults(bindir, top, rng):
    reset_database()
    # Two labs at once, and two stations of one lab at once.
    a, b = os.path.join(top, "a"), os.path.join(top, "b")
    make_lab(a, 3000, rng)
    make_lab(b, 3000, rng)
    both = [subprocess.Popen([os.path.join(bindir, "labdesk-sync"), "--lab",
                              name], cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE,
                             env=dict(os.environ, LC_ALL="C.UTF-8"))
            for name, d in (("a", a), ("b", b), ("a", a), ("b", b))]
    outs = [p.communicate(timeout=300) for p in both]
    assert all(p.returncode == 0 for p in both), outs
    added = sorted(o[0].decode() for o in outs)
    # Of the two stations of a lab, one added the uses, the other found
    # them there.
    assert added == ["a：新增 3,000 次上机，更正 0 次，已有 0 次\n",
                     "a：没有新的上机，已有 3,000 次\n",
                     "b：新增 3,000 次上机，更正 0 次，已有 0 次\n",
                     "b：没有新的上机，已有 3,000 次\n"], added
    st, by_lab, err = report_db(bindir, ["--by", "lab", "--format", "csv"])
    assert by_lab.decode() == "lab,records,minutes\r\na,3000,%d\r\nb,3000,%d\r\n" % (
        sum(30 + i % 90 for i in range(3000)),
        sum(30 + i % 90 for i in range(3000))), by_lab
    for lab, d in (("a", a), ("b", b)):
        _, files = report_files(bindir, ["--by", "class"], [d])
        _, db, _ = report_db(bindir, ["--by", "class", "--lab", lab])
        assert files == db, (files, db)

    # Killed at random moments: as before or as after, then it converges.
    before = report_db(bindir, ["--by", "student", "--lab", "a"])[1]
    for k in range(12):
        for i in range(rng.randint(1, 400)):
            number = "2019%06d" % rng.randrange(3000)
            with open(os.path.join(a, number + ".txt"), "wb") as f:
                f.write(record_bytes(number, "180103", "李四", 25, 600 + k, 45))
        p = subprocess.Popen([os.path.join(bindir, "labdesk-sync"), "--lab",
                              "a"], cwd=a, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE,
                             env=dict(os.environ, LC_ALL="C.UTF-8"))
        time.sleep(rng.uniform(0.0, 0.25))
        p.send_signal(signal.SIGKILL)
        p.communicate()
        now = report_db(bindir, ["--by", "student", "--lab", "a"])[1]
        p2 = run_sync(bindir, a, ["--lab", "a"])
        assert p2.returncode == 0, p2.stderr
        after = report_db(bindir, ["--by", "student", "--lab", "a"])[1]
        assert now in (before, after), ("killed sync left a state between",
                                        k)
        _, files = report_files(bindir, ["--by", "student"], [a])
        assert after == files, ("no convergence after a kill", k)
        before = after

    # The server stopped mid-transfer, and the connection cut: one line,
    # exit 2, the database as before; the next run catches up.
    pg_bin, data = os.environ["LABDESK_PG_BIN"], os.environ["LABDESK_PG_DATA"]
    as_user = os.environ.get("LABDESK_PG_AS", "").split()
    big = os.path.join(top, "big")
    make_lab(big, 20000, rng)
    before = report_db(bindir, ["--by", "class"])[1]
    for how in ("stop", "terminate"):
        p = subprocess.Popen([os.path.join(bindir, "labdesk-sync"), "--lab",
                              "big-" + how], cwd=big, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE,
                             env=dict(os.environ, LC_ALL="C.UTF-8"))
        # Once the sync is sending its rows.
        for _ in range(400):
            n = psql("SELECT count(*) FROM pg_stat_activity WHERE query LIKE "
                     "'COPY%' OR query LIKE 'WITH%' OR query LIKE 'INSERT%'",
                     "postgres")
            if int(n) > 0 or p.poll() is not None:
                break
            time.sleep(0.005)
        if how == "stop":
            subprocess.run(as_user + [os.path.join(pg_bin, "pg_ctl"), "-D",
                                      data, "-m", "immediate", "stop"],
                           capture_output=True, check=True)
        else:
            psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                 "WHERE application_name = '' AND pid <> pg_backend_pid() "
                 "AND datname = 'labdesk'", "postgres")
        out, err = p.communicate(timeout=120)
        if how == "stop":
            subprocess.run(as_user + [os.path.join(pg_bin, "pg_ctl"), "-D",
                                      data, "-w", "-l", os.path.join(
                                          os.path.dirname(data), "server.log"),
                                      "-o", "-k %s -c listen_addresses='' "
                                      "-c fsync=off" % os.environ["PGHOST"],
                                      "start"],
                           capture_output=True, check=True)
        if p.returncode == 0:
            print("note: the %s came after the sync was done" % how)
        else:
            assert p.returncode == 2, (how, p.returncode, err)
            line = one_line(err)
            assert line.startswith("labdesk-sync: "), line
            assert report_db(bindir, ["--by", "class"])[1] == before, how
        p2 = run_sync(bindir, big, ["--lab", "big-" + how])
        assert p2.returncode == 0, p2.stderr
        before = report_db(bindir, ["--by", "class"])[1]
        _, db, _ = report_db(bindir, ["--by", "class", "--lab", "big-" + how])
        _, files = report_files(bindir, ["--by", "class"], [big])
        assert db == files, how

    # A report by use streams from the server as it writes: the connection
    # cut while it waits on a full pipe ends it with one line and exit 2,
    # never a short report that passes for whole.
    p = subprocess.Popen([os.path.join(bindir, "labdesk-report"), "--db", "",
                          "--lab", "big-stop", "--by", "none", "--format",
                          "csv"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE,
                         env=dict(os.environ, LC_ALL="C.UTF-8"))
    time.sleep(1)
    assert p.poll() is None, "the report did not wait on its pipe"
    psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
         "WHERE application_name = '' AND pid <> pg_backend_pid() "
         "AND datname = 'labdesk'", "postgres")
    out, err = p.communicate(timeout=120)
    assert p.returncode == 2, (p.returncode, err)
    assert one_line(err).startswith("labdesk-report: "), err

    # A wrong password: one line, exit 2, the password not shown.
    p = run_sync(bindir, a, ["--lab", "a", "--db", "user=clerk"],
                 {"PGPASSWORD": "hunter2-wrong"})
    assert p.returncode == 2, p
    line = one_line(p.stderr)
    assert "hunter2" not in line and "password" in line, line
    # A site's role, given the rights on the tables the first run made.
    psql("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA "
         "public TO clerk")
    p = run_sync(bindir, a, ["--lab", "clerk-lab", "--db", "user=clerk"],
                 {"PGPASSWORD": "secret"})
    assert p.returncode == 0, p.stderr

    # Hostile names are names: a lab with quotes, a class that reads as SQL.
    evil = os.path.join(top, "evil")
    make_lab(evil, 5, rng, clas="'); DROP TABLE labdesk_uses; --")
    p = run_sync(bindir, evil, ["--lab", "x'\"); DROP TABLE labdesk_labs; --"])
    assert p.returncode in (0, 1), p.stderr
    st, out, err = report_db(bindir, ["--by", "class", "--format", "csv",
                                      "--lab",
                                      "x'\"); DROP TABLE labdesk_labs; --"])
    assert out.decode().startswith(
        "class,records,minutes\r\n'); DROP TABLE labdesk_uses; --,5,"), out
    for bad in ("a\tb", "a\nb", "\x1b[31m"):
        p = run_sync(bindir, evil, ["--lab", bad])
        assert p.returncode == 2, bad
        assert "--lab" in one_line(p.stderr), p.stderr

    # Long uses spread as from files: over midnight, a whole day and more,
    # a week and more, touching one hour of the day or of the week twice,
    # and of no minutes; and their peaks.
    long = os.path.join(top, "long")
    os.makedirs(long)
    spans = [(1, 23 * 60 + 30, 60), (2, 8 * 60 + 30, 1440 - 10),
             (3, 10 * 60, 25 * 60), (4, 9 * 60 + 15, 8 * 1440 + 7),
             (5, 0, 14 * 1440 + 180), (6, 12 * 60, 0), (7, 6 * 60 + 59, 1),
             (8, 10 * 60 + 30, 7 * 1440 - 20)]
    for i, (day, start, minutes) in enumerate(spans):
        number = "2020%06d" % i
        with open(os.path.join(long, number + ".txt"), "wb") as f:
            f.write(record_bytes(number, "180101", "王", day, start, minutes))
    p = run_sync(bindir, long, ["--lab", "long"])
    assert p.returncode in (0, 1), p.stderr
    for by in ("hour", "weekday", "weekhour", "day", "month", "class"):
        for fmt in ("csv", "table"):
            args = ["--by", by, "--format", fmt, "--price", "0.10"]
            _, files = report_files(bindir, args, [long])
            _, db, err = report_db(bindir, args + ["--lab", "long"])
            assert files == db, (by, fmt, files, db, err)
    # Open all day but Sunday, 00:00 to 23:00: which long uses leave the
    # opening hours, the server tells as the files do.
    for by in ("hour", "day", "weekhour"):
        args = ["--by", by, "--seats", "2", "--open", "00:00-24:00",
                "--open", "日=00:00-23:00"]
        env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
        f = subprocess.run([os.path.join(bindir, "labdesk-report")] + args
                           + [long], env=env, capture_output=True, timeout=300)
        _, db, err = report_db(bindir, args + ["--lab", "long"])
        assert f.stdout == db, (by, f.stdout, db, err)
        said = f.stderr.decode("utf-8")
        assert "次上机在开放时间以外" in said and said == err, (by, said, err)

    # Archives alone say nothing of the directory: none of its records is
    # taken as removed.
    env = dict(os.environ, LC_ALL="C.UTF-8")
    subprocess.run([os.path.join(bindir, "labdesk-archive"), "--to",
                    os.path.join(top, "away"), a], env=env, check=True,
                   capture_output=True)
    tar = os.path.join(top, "away", os.listdir(os.path.join(top, "away"))[0])
    before = report_db(bindir, ["--by", "student", "--lab", "a"])[1]
    p = run_sync(bindir, top, ["--lab", "a", tar])
    assert p.returncode == 0, p.stderr
    assert report_db(bindir, ["--by", "student", "--lab", "a"])[1] == before

    # A lab the database does not hold is said, and the status says so.
    st, out, err = report_db(bindir, ["--by", "class", "--lab", "nosuch"])
    assert st == 1 and "nosuch" in err, (st, err)

    # A schema from the future is refused by both, in one line.
    psql("UPDATE labdesk_schema SET version = 99")
    p = run_sync(bindir, a, ["--lab", "a"])
    assert p.returncode == 2 and "99" in one_line(p.stderr), p.stderr
    st, out, err = report_db(bindir, [])
    assert st == 2 and "99" in err and out == b"", (st, err)
    psql("UPDATE labdesk_schema SET version = 1")

    # No server at all: one line, exit 2.
    p = run_sync(bindir, a, ["--lab", "a", "--db", "host=/nonexistent"])
    assert p.returncode == 2, p
    one_line(p.stderr)
    # Nothing in the record directories changed.
    for d in (a, b, big, evil):
        assert not os.path.exists(os.path.join(d, "history")), d


def check_weighing(bindir, top):
    """A later sync weighs the directory against what the database holds,
    in number order, which is not always the files' order: "7-1.txt" comes
    before "7.txt", "7-1" after "7"."""
    reset_database()
    lab = os.path.join(top, "order")
    os.makedirs(lab)
    numbers = ["7", "7-1", "7 2", "70", "7!", "8"]

    def write(number, minutes):
        with open(os.path.join(lab, number + ".txt"), "wb") as f:
            f.write(record_bytes(number, "180101", "张三", 3, 480, minutes))
    for i, number in enumerate(numbers):
        write(number, 30 + i)
    steps = [
        # One changed, one removed by hand, one only touched.
        lambda: (write("7", 61), os.remove(os.path.join(lab, "7-1.txt")),
                 os.utime(os.path.join(lab, "70.txt"), (1, 1))),
        # One back as it was, one new among them.
        lambda: (write("7-1", 31), write("7-0", 44)),
        # The whole directory gone at once.
        lambda: [os.remove(os.path.join(lab, n)) for n in os.listdir(lab)],
        lambda: write("7 2", 32),
    ]

    def held():
        return {(n[:-4], open(os.path.join(lab, n), "rb").read())
                for n in os.listdir(lab)}
    was, gone = set(), set()
    for k, step in enumerate([lambda: None] + steps):
        step()
        now = held()
        # Each version that left is gone; no other. (One that leaves twice
        # within a second is one sighting: count versions, not rows.)
        gone |= {v for v in was if v not in now}
        was = now
        p = run_sync(bindir, lab, ["--lab", "order"])
        assert p.returncode == 0, (k, p.stderr)
        _, files = report_files(bindir, ["--by", "student", "--format", "csv"],
                                [lab])
        _, db, _ = report_db(bindir, ["--by", "student", "--format", "csv"])
        assert files == db, (k, files, db)
        present = psql("SELECT string_agg(convert_from(number, 'UTF8'), "
                       "',' ORDER BY number) FROM labdesk_current WHERE "
                       "present").strip()
        want = ",".join(sorted((n[:-4] for n in os.listdir(lab)),
                               key=lambda n: n.encode()))
        assert present == want, (k, present, want)
        said_gone = psql("SELECT count(DISTINCT (number, digest)) FROM "
                         "labdesk_sightings WHERE fate = 2").strip()
        assert said_gone == str(len(gone)), (k, said_gone, len(gone))


def check_glance(bindir, top):
    """What a sync counted of the lab while it read its files stands only
    where no publication of the lab came between: here one holds the lab's
    row while the sync waits for it, takes a use away and rewrites the row,
    as a publication does."""
    reset_database()
    lab = os.path.join(top, "glance")
    make_lab(lab, 30, random.Random(5), "180101")
    env = dict(os.environ, LC_ALL="C.UTF-8")
    command = [os.path.join(bindir, "labdesk-sync"), "--lab", "glance"]
    for want in ("新增 30 次", "没有新的上机，已有 30 次"):
        p = subprocess.run(command, cwd=lab, env=env, capture_output=True,
                           timeout=60)
        assert p.returncode == 0 and want in p.stdout.decode(), p
    holder = subprocess.Popen(["psql", "-qAtX", "-v", "ON_ERROR_STOP=1"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    holder.stdin.write("BEGIN;\nSELECT 'held' FROM labdesk_labs WHERE lab = "
                       "'glance' FOR UPDATE;\n")
    holder.stdin.flush()
    assert holder.stdout.readline() == "held\n"
    waiting = subprocess.Popen(command, cwd=lab, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    # Once it waits for the row, it has read the files and looked.
    for _ in range(1200):
        if psql("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type "
                "= 'Lock' AND query LIKE '%labdesk_labs%FOR UPDATE%'"
                ).strip() == "1":
            break
        time.sleep(0.05)
    else:
        raise AssertionError("the sync never waited for the lab's row")
    holder.stdin.write("DELETE FROM labdesk_uses WHERE ctid = (SELECT ctid "
                       "FROM labdesk_uses WHERE lab = 'glance' LIMIT 1);\n"
                       "UPDATE labdesk_labs SET synced = synced WHERE lab = "
                       "'glance';\nCOMMIT;\n")
    holder.stdin.close()
    assert holder.wait(timeout=60) == 0
    out, err = waiting.communicate(timeout=60)
    assert waiting.returncode == 0, err
    assert out.decode() == "glance：没有新的上机，已有 29 次\n", out.decode()


def main():
    a = argparse.ArgumentParser()
    a.add_argument("bindir")
    a.add_argument("--terms", type=int, default=6)
    a.add_argument("--seed", type=int, default=20261226)
    a.add_argument("--only", type=int)
    o = a.parse_args()
    if not os.path.exists(term_test.FAKETIME):
        print("skipped: libfaketime is missing (install faketime)")
        return 77
    for k in range(o.terms):
        if o.only is not None and k != o.only:
            continue
        rng = random.Random(o.seed * 100003 + k)
        with tempfile.TemporaryDirectory(prefix="labdesk-central-") as top:
            where = os.path.join(top, "lab")
            os.mkdir(where)
            try:
                play(o.bindir, rng, where)
            except AssertionError as e:
                print(f"seed {o.seed} term {k}: {str(e)[:6000]}")
                return 1
    if o.only is None:
        with tempfile.TemporaryDirectory(prefix="labdesk-central-") as top:
            check_faults(o.bindir, top, random.Random(o.seed))
        with tempfile.TemporaryDirectory(prefix="labdesk-central-") as top:
            check_weighing(o.bindir, top)
        with tempfile.TemporaryDirectory(prefix="labdesk-central-") as top:
            check_glance(o.bindir, top)
    print(f"{o.terms} terms, seed {o.seed}: the database reports as the "
          "files do, and every fault leaves it whole")
    return 0


if __name__ == "__main__":
    sys.exit(main())
