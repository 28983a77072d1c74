#!/usr/bin/env python3
"""Random record directories against labdesk-report.

    property_test.py LABDESK_REPORT [--dirs N] [--seed S]

Each directory mixes well-formed records, typed with their hours and minutes
carried in every way the entry allows, with broken files. The records are
worked out here, independently, with Python's datetime; then every grouping
must add up to the rows of --by none, the hours must add up to the total
minutes, the CSV must say what the JSON says, and each broken file must be
named once on standard error with exit status 1; each counted record whose
class is not 6 bytes is noted once, as labdesk's search by name cannot find
it, without changing the status. A failure prints the seed
and the directory number to run again with --seed S --only K.
"""

import argparse
import csv
import datetime
import io
import json
import math
import os
import random
import subprocess
import sys
import tempfile

CLASSES = ["180101", "180102", "计科一班", "a,b", 'q"x']
NAMES = ["张三", "李四", "欧阳修", "王", "x", "逗,号", 'say"hi"', "tab\tin"]
EPOCH = datetime.datetime(1970, 1, 1)


def typed(moment, rng):
    """The five parts of `moment` as an attendant might have typed them:
    hours up to 47 and minutes up to 119 carried into the next unit."""
    day = moment.replace(hour=0, minute=0)
    minutes = moment.hour * 60 + moment.minute
    back = rng.choice([0, 0, 1])  # a day earlier, 24 hours more
    if back and day.year > 1:
        day -= datetime.timedelta(days=1)
        minutes += 1440
    hour, minute = divmod(minutes, 60)
    if hour > 0 and rng.random() < 0.3:
        hour, minute = hour - 1, minute + 60
    def part(n, width):
        s = str(n)
        if len(s) < width and rng.random() < 0.3:
            s = "0" * (width - len(s)) + s
        return s
    return (part(day.year, 4), part(day.month, 2), part(day.day, 2),
            part(hour, 2), part(minute, 2))


def record_bytes(number, clas, name, b, e, eol):
    lines = ["学号:" + number, "班级:" + clas, "姓名:" + name,
             "上机时间:%s年%s月%s日%s时%s分" % b,
             "下机时间:%s年%s月%s日%s时%s分" % e]
    return (eol.join(lines) + eol).encode("gbk")


def broken(number, rng):
    good = record_bytes(number, "180101", "坏", ("2019", "1", "1", "8", "0"),
                        ("2019", "1", "1", "9", "0"), "\r\n")
    kind = rng.randrange(8)
    if kind == 0:
        return good.replace(b"2019", "二〇一九".encode("gbk"), 1)
    if kind == 1:
        return good.replace(b"1\xd4\xc21", b"2\xd4\xc230", 1)  # 2月30日? 2月31日
    if kind == 2:
        return good.replace(b"9\xca\xb1", b"7\xca\xb1")  # ends before it starts
    if kind == 3:
        return good.replace("坏".encode("gbk"), b"\xff")
    if kind == 4:
        return b"\r\n".join(good.split(b"\r\n")[:4]) + b"\r\n"
    if kind == 5:
        return good.replace(number.encode(), b"1999999999", 1)
    if kind == 6:
        return good + b"extra\r\n"
    return good[:-2]


def overlap(a, b):
    """Whether two spans are one use: each starts before the other ends,
    or the same span twice, or a span of no minutes inside the other
    (start <= moment < end)."""
    if a == b:
        return True
    if a[0] == a[1]:
        return b[0] <= a[0] < b[1]
    if b[0] == b[1]:
        return a[0] <= b[0] < a[1]
    return a[0] < b[1] and b[0] < a[1]


def minutes_of(moment):
    return int((moment - EPOCH).total_seconds()) // 60


def fee_text(minutes, price, block, minimum):
    blocks = -(-minutes // block)
    fen = price * max(minimum, blocks * block)
    return "%d.%02d" % divmod(fen, 100)


def run(binary, directory, args):
    p = subprocess.run([binary] + args + [directory], capture_output=True,
                       env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def check_directory(binary, rng, where):
    records = {}
    faults = 0
    for i in rng.sample(range(10**6), rng.randrange(0, 40)):
        number = "20%08d" % i
        if rng.random() < 0.15:
            data = broken(number, rng)
            faults += 1
        else:
            start = datetime.datetime(2018, 1, 1) + datetime.timedelta(
                minutes=rng.randrange(3 * 366 * 1440))
            end = start + datetime.timedelta(minutes=rng.choice(
                [0, 1, 59, 60, rng.randrange(3000)]))
            clas, name = rng.choice(CLASSES), rng.choice(NAMES)
            data = record_bytes(number, clas, name, typed(start, rng),
                                typed(end, rng), rng.choice(["\r\n", "\n"]))
            records[number] = (clas, name, start, end)
        with open(os.path.join(where, number + ".txt"), "wb") as f:
            f.write(data)

    price, block, minimum = (rng.choice([0, 1, 5, 200]), rng.choice([1, 15, 30]),
                             rng.choice([0, 0, 60]))
    billing = ["--price", "%d.%02d" % divmod(price, 100), "--block", str(block),
               "--minimum", str(minimum)]
    wanted_class = rng.choice([None, None] + CLASSES)
    filters = ["--class", wanted_class] if wanted_class else []

    expected = []
    for number in sorted(records):
        clas, name, start, end = records[number]
        if wanted_class and clas != wanted_class:
            continue
        m = minutes_of(end) - minutes_of(start)
        expected.append({"number": number, "class": clas, "name": name,
                         "start": start.strftime("%Y-%m-%d %H:%M"),
                         "end": end.strftime("%Y-%m-%d %H:%M"), "minutes": m,
                         "fee": fee_text(m, price, block, minimum)})

    unsearchable = sum(1 for number in records
                       if len(records[number][0].encode("gbk")) != 6 and
                       (not wanted_class or records[number][0] == wanted_class))

    def report(args):
        status, out, err = run(binary, where, args + filters)
        assert status == (1 if faults else 0), (args, status, err)
        notes = [l for l in err.splitlines() if "已计入" in l]
        assert len(err.splitlines()) - len(notes) == faults, (args, err)
        assert len(notes) == unsearchable, (args, err)
        return out

    rows = json.loads(report(["--by", "none", "--format", "json"] + billing))
    assert rows == expected, ("--by none", rows, expected)
    parsed = list(csv.reader(io.StringIO(
        report(["--by", "none", "--format", "csv"] + billing), newline="")))
    assert parsed[0] == list(expected[0].keys()) if expected else True
    assert parsed[1:] == [[str(v) for v in r.values()] for r in expected], \
        "CSV and JSON differ"

    for by, key in [("class", lambda r: r["class"]),
                    ("day", lambda r: r["start"][:10]),
                    ("month", lambda r: r["start"][:7])]:
        want = {}
        for r in expected:
            g = want.setdefault(key(r), {"records": 0, "minutes": 0, "fen": 0})
            g["records"] += 1
            g["minutes"] += r["minutes"]
            g["fen"] += int(r["fee"].replace(".", ""))
        order = sorted(want, key=lambda k: k.encode("gbk"))
        want_rows = [{by: k, "records": want[k]["records"],
                      "minutes": want[k]["minutes"],
                      "fee": "%d.%02d" % divmod(want[k]["fen"], 100)}
                     for k in order]
        if by == "day":
            day_peaks(expected, want_rows)
        got = json.loads(report(["--by", by, "--format", "json"] + billing))
        assert got == want_rows, (by, got, want_rows)

    check_students(binary, rng, where, records, billing, (price, block, minimum))

    hours = json.loads(report(["--by", "hour", "--format", "json"]))
    assert [h["hour"] for h in hours] == ["%02d" % h for h in range(24)]
    total = sum(r["minutes"] for r in expected)
    assert sum(h["minutes"] for h in hours) == total, "hours do not add up"
    per_hour = [0] * 24
    users = [0] * 24
    for r in expected:
        t = datetime.datetime.strptime(r["start"], "%Y-%m-%d %H:%M")
        used = set()
        for _ in range(r["minutes"]):
            per_hour[t.hour] += 1
            used.add(t.hour)
            t += datetime.timedelta(minutes=1)
        for h in used:
            users[h] += 1
    assert [h["minutes"] for h in hours] == per_hour, "minutes per hour"
    assert [h["records"] for h in hours] == users, "records per hour"
    check_week(report, expected)


def day_peaks(uses, day_rows):
    """Each day's row given the most uses in at once that day, and the
    minute that many were first in, from the uses walked minute by minute:
    one ending at a minute and one starting then are never in together."""
    count = {}
    for r in uses:
        t = datetime.datetime.strptime(r["start"], "%Y-%m-%d %H:%M")
        for _ in range(r["minutes"]):
            count[t] = count.get(t, 0) + 1
            t += datetime.timedelta(minutes=1)
    best = {}
    for t in sorted(count):
        d = t.strftime("%Y-%m-%d")
        if count[t] > best.get(d, (0, None))[0]:
            best[d] = (count[t], t.strftime("%H:%M"))
    for row in day_rows:
        row["peak"], row["peak_at"] = best.get(row["day"], (0, None))


def check_week(report, rows):
    """--by weekhour and --by weekday against the uses' minutes walked one
    by one: the week's hours and days add up to --by none's minutes, and
    each counts the uses that took a minute of it."""
    cells, cell_uses = {}, {}
    days, day_uses = [0] * 7, [0] * 7
    for r in rows:
        t = datetime.datetime.strptime(r["start"], "%Y-%m-%d %H:%M")
        hours_used, days_used = set(), set()
        for _ in range(r["minutes"]):
            key = (t.isoweekday(), t.hour)
            cells[key] = cells.get(key, 0) + 1
            days[t.isoweekday() - 1] += 1
            hours_used.add(key)
            days_used.add(t.isoweekday())
            t += datetime.timedelta(minutes=1)
        for key in hours_used:
            cell_uses[key] = cell_uses.get(key, 0) + 1
        for d in days_used:
            day_uses[d - 1] += 1
    grid = json.loads(report(["--by", "weekhour", "--format", "json"]))
    assert [(c["weekday"], c["hour"], c["records"], c["minutes"])
            for c in grid] == [(d, "%02d" % h, cell_uses[(d, h)], cells[(d, h)])
                               for d, h in sorted(cells)], "the week's hours"
    assert sum(c["minutes"] for c in grid) == sum(r["minutes"] for r in rows)
    week = json.loads(report(["--by", "weekday", "--format", "json"]))
    assert [(d["weekday"], d["records"], d["minutes"]) for d in week] == [
        (d + 1, day_uses[d], days[d]) for d in range(7)], "the week's days"


def check_students(binary, rng, where, records, billing, tariff):
    """--by student over this directory and a second one that holds other
    uses of some of the same students: one row per number, in byte order,
    named as the latest use names the student, the sums of all its uses."""
    uses = {n: [r] for n, r in records.items()}
    with tempfile.TemporaryDirectory(prefix="labdesk-report-more-") as more:
        for number in rng.sample(sorted(records), len(records) // 2):
            clas, name = rng.choice(CLASSES), rng.choice(NAMES)
            start = datetime.datetime(2022, 1, 1) + datetime.timedelta(
                minutes=rng.randrange(366 * 1440))
            end = start + datetime.timedelta(minutes=rng.randrange(300))
            with open(os.path.join(more, number + ".txt"), "wb") as f:
                f.write(record_bytes(number, clas, name, typed(start, rng),
                                     typed(end, rng), "\r\n"))
            uses[number].append((clas, name, start, end))
        p = subprocess.run([binary, "--by", "student", "--format", "json"] +
                           billing + [where, more], capture_output=True,
                           env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    got = json.loads(p.stdout.decode("utf-8"))
    want = []
    for number in sorted(uses):
        latest = max(uses[number], key=lambda u: u[2])
        minutes = [minutes_of(u[3]) - minutes_of(u[2]) for u in uses[number]]
        fen = sum(int(fee_text(m, *tariff).replace(".", "")) for m in minutes)
        want.append({"number": number, "name": latest[1], "class": latest[0],
                     "records": len(minutes), "minutes": sum(minutes),
                     "fee": "%d.%02d" % divmod(fen, 100)})
    assert got == want, ("--by student", got, want)


def check_histories(binary, rng, where):
    """A directory with a history of random versions, some of the same
    bytes in several places, against the counting worked out here: each
    number and bytes is one version, its latest sighting deciding what
    became of it; newest first, a version that overlaps a newer standing
    one is superseded; what stands and was not deleted counts, by number,
    then start. A history file that is no version is named, and changes
    neither the counts nor the status."""
    history = os.path.join(where, "history")
    os.mkdir(history)
    sightings = []  # (number, bytes, (when, left, tie), deleted, use)
    named = 0
    for i in rng.sample(range(10**6), rng.randrange(1, 12)):
        number = "20%08d" % i
        day = datetime.datetime(2019, 1, 1) + datetime.timedelta(
            days=rng.randrange(60), hours=8)
        # A few spans that overlap, touch, repeat and stand apart.
        pool = []
        for _ in range(3):
            start = day + datetime.timedelta(minutes=rng.choice(
                [0, 30, 60, 90, 120, 240]))
            pool.append((start, start + datetime.timedelta(
                minutes=rng.choice([0, 30, 60, 90]))))
        versions = []
        for _ in range(rng.randrange(1, 6)):
            if versions and rng.random() < 0.25:
                versions.append(rng.choice(versions))  # left again, or kept
                continue
            start, end = rng.choice(pool)
            # Classes of 6 bytes, that the searches find: no notes.
            use = (rng.choice(CLASSES[:2] + ["180201"]), rng.choice(NAMES[:4]),
                   start, end)
            versions.append((use, record_bytes(
                number, use[0], use[1], typed(start, rng), typed(end, rng),
                "\r\n")))
        stamps = rng.sample(range(90 * 86400), len(versions))
        current = rng.randrange(len(versions)) if rng.random() < 0.7 else None
        for k, (use, data) in enumerate(versions):
            if k == current:
                path = os.path.join(where, number + ".txt")
                sightings.append((number, data, (math.inf, 0, 0), False, use))
            else:
                left = datetime.datetime(2019, 1, 1) + datetime.timedelta(
                    seconds=stamps[k])
                n = rng.choice([1, 1, 1, 2, 3])
                why = rng.choice(["replaced", "replaced", "deleted"])
                path = os.path.join(history, "%s.%s%s.%s.txt" % (
                    number, left.strftime("%Y%m%d-%H%M%S"),
                    "" if n == 1 else "-%d" % n, why))
                sightings.append((number, data, (stamps[k], 1, n),
                                  why == "deleted", use))
            with open(path, "wb") as f:
                f.write(data)
        if rng.random() < 0.2:
            named += 1
            with open(os.path.join(history, rng.choice([
                    number + ".someday.replaced.txt",
                    number + ".20190101-080000.lost.txt"])), "wb") as f:
                f.write(versions[0][1])
        if rng.random() < 0.2:
            named += 1
            with open(os.path.join(history, number +
                                   ".20190102-080000.deleted.txt"), "wb") as f:
                f.write(broken(number, rng))

    latest = {}
    for s in sightings:
        key = (s[0], s[1])
        if key not in latest or s[2] > latest[key][2]:
            latest[key] = s
    expected = []
    for number in sorted({s[0] for s in sightings}):
        versions = sorted((s for s in latest.values() if s[0] == number),
                          key=lambda s: s[2], reverse=True)
        standing, counted = [], []
        for v in versions:
            _, _, start, end = v[4]
            if any(overlap((start, end), span) for span in standing):
                continue
            standing.append((start, end))
            if not v[3]:
                counted.append(v[4])
        counted.sort(key=lambda u: u[2])
        for clas, name, start, end in counted:
            expected.append({"number": number, "class": clas, "name": name,
                             "start": start.strftime("%Y-%m-%d %H:%M"),
                             "end": end.strftime("%Y-%m-%d %H:%M"),
                             "minutes": minutes_of(end) - minutes_of(start)})

    wanted_class = rng.choice([None, None] + CLASSES[:2])
    filters = ["--class", wanted_class] if wanted_class else []
    if wanted_class:
        expected = [r for r in expected if r["class"] == wanted_class]
    status, out, err = run(binary, where, ["--by", "none", "--format", "json"]
                           + filters)
    assert status == 0, ("history", status, err)
    assert len(err.splitlines()) == named, ("history files named", err)
    got = json.loads(out)
    assert got == expected, ("history", got, expected)
    status, out, err = run(binary, where, ["--by", "student", "--format",
                                           "json"] + filters)
    assert [(r["number"], r["records"], r["minutes"]) for r in
            json.loads(out)] == [
        (n, sum(1 for r in expected if r["number"] == n),
         sum(r["minutes"] for r in expected if r["number"] == n))
        for n in sorted({r["number"] for r in expected})], "history students"

    def report(args):
        status, out, err = run(binary, where, args + filters)
        assert status == 0, (args, status, err)
        return out
    check_week(report, expected)


def check_labs(binary, rng, where):
    """Two labs that share numbers, and even the bytes of some records,
    reported together and one at a time: with the labs apart, each lab's
    rows are its report alone, lab by lab in the order of their names,
    and by lab each row adds up its lab's; reported as one, a record in
    both is one use."""
    labs = {"a": os.path.join(where, "a"), "b": os.path.join(where, "b")}
    for d in labs.values():
        os.makedirs(os.path.join(d, "history"))
    shared = 0
    for i in rng.sample(range(10**6), rng.randrange(1, 25)):
        number = "20%08d" % i
        start = datetime.datetime(2019, 1, 1, 8) + datetime.timedelta(
            minutes=rng.randrange(60 * 1440))
        end = start + datetime.timedelta(minutes=rng.choice([0, 30, 90]))
        data = record_bytes(number, rng.choice(CLASSES[:2]), rng.choice(
            NAMES[:4]), typed(start, rng), typed(end, rng), "\r\n")
        where_to = rng.choice([["a"], ["b"], ["a", "b"]])
        shared += len(where_to) == 2
        for lab in where_to:
            with open(os.path.join(labs[lab], number + ".txt"), "wb") as f:
                f.write(data)
        if rng.random() < 0.3:  # an earlier use of the number in one lab
            earlier = start - datetime.timedelta(days=rng.randrange(1, 9))
            with open(os.path.join(labs[rng.choice("ab")], "history",
                                   number + ".20190301-080000.replaced.txt"),
                      "wb") as f:
                f.write(record_bytes(number, CLASSES[0], NAMES[0],
                                     typed(earlier, rng), typed(
                                         earlier + datetime.timedelta(
                                             minutes=45), rng), "\r\n"))
    env = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}

    def report(args):
        p = subprocess.run([binary, "--format", "csv"] + args,
                           capture_output=True, env=env)
        assert p.returncode == 0, (args, p.stderr.decode())
        return list(csv.reader(io.StringIO(p.stdout.decode())))

    both = ["--lab", "a", labs["a"], "--lab", "b", labs["b"]]
    for by in ("class", "day", "student", "none"):
        together = report(["--by", by] + both)
        assert together[0][0] == "lab", together[0]
        alone = []
        for lab in ("a", "b"):
            rows = report(["--by", by, "--lab", lab, labs[lab]])
            assert together[0][1:] == rows[0], (by, together[0], rows[0])
            alone += [[lab] + r for r in rows[1:]]
        assert together[1:] == alone, (by, together, alone)
    by_lab = report(["--by", "lab"] + both)
    for row in by_lab[1:]:
        each = report(["--by", "none", "--lab", row[0], labs[row[0]]])[1:]
        assert [int(row[1]), int(row[2])] == [
            len(each), sum(int(r[5]) for r in each)], (row, each)
    # As one lab, as before: a record in both directories is one use.
    one = report(["--by", "none", labs["a"], labs["b"]])[1:]
    apart = sum(int(r[1]) for r in by_lab[1:])
    assert len(one) <= apart - shared, (len(one), apart, shared)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("binary")
    a.add_argument("--dirs", type=int, default=60)
    a.add_argument("--seed", type=int, default=20261222)
    a.add_argument("--only", type=int)
    o = a.parse_args()
    for k in range(o.dirs):
        if o.only is not None and k != o.only:
            continue
        rng = random.Random(o.seed * 100003 + k)
        with tempfile.TemporaryDirectory(prefix="labdesk-report-") as where:
            try:
                check_directory(o.binary, rng, where)
                with tempfile.TemporaryDirectory(
                        prefix="labdesk-history-") as histories:
                    check_histories(o.binary, rng, histories)
                if k % 4 == 0:
                    with tempfile.TemporaryDirectory(
                            prefix="labdesk-labs-") as labs:
                        check_labs(o.binary, rng, labs)
            except AssertionError as e:
                print(f"seed {o.seed} directory {k}: {str(e)[:2000]}")
                return 1
    print(f"{o.dirs} directories and histories, seed {o.seed}: every total "
          "adds up")
    return 0


if __name__ == "__main__":
    sys.exit(main())
