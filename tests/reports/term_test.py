#!/usr/bin/env python3
"""A term of a lab against the counting, worked out independently.

    term_test.py BIN_DIR [--terms N] [--seed S] [--only K]

Each term plays the real programs in a fresh record directory, the clock
pinned by libfaketime and moved on by 0, 1 or many seconds between runs,
several steps often typed into one run, so that many things happen in one
second: entries, returning students, corrections, deletions, deletions put
back, corrections undone, a wrongly typed day withdrawn and reinstated,
backups, clearings by labdesk-archive and by choice 9, and copies of
archives renamed and recompressed.

Every use is a span of its student's own slot, each slot three hours from
the next, and every version of one use holds the slot's anchor minute: so
what a person would bill is plain here, whatever the order of the steps in
a second, and the report over the directory, its archives and the copies
must bill exactly that. A failure prints the seed and term to run again
with --seed S --only K.
"""

import argparse
import datetime
import gzip
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
START = datetime.datetime(2019, 1, 10, 8, 0, 0)


class Lab:
    def __init__(self, bindir, where, rng):
        self.bin = bindir
        self.dir = where
        self.rng = rng
        self.now = START
        self.copies = os.path.join(os.path.dirname(where), "copies")
        os.makedirs(self.copies, exist_ok=True)
        self.copied = 0

    # What the programs see besides the clock: nothing, here.
    env_more = {}

    def run(self, program, args=(), typed=""):
        env = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin", "TZ": "UTC",
               "LD_PRELOAD": FAKETIME,
               "FAKETIME": self.now.strftime("%Y-%m-%d %H:%M:%S"),
               "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0"}
        env.update(self.env_more)
        p = subprocess.run([os.path.join(self.bin, program)] + list(args),
                           input=typed.encode("utf-8"), capture_output=True,
                           cwd=self.dir, env=env, timeout=60)
        # Every byte kept, for outputs compared byte for byte.
        return p.returncode, p.stdout.decode("utf-8", "surrogateescape"), \
            p.stderr.decode("utf-8", "replace")

    def tick(self):
        self.now += datetime.timedelta(
            seconds=self.rng.choice([0, 0, 0, 1, 1, 2, 61, 3600]))

    def history(self):
        h = os.path.join(self.dir, "history")
        return sorted(os.listdir(h)) if os.path.isdir(h) else []


def typed_time(m):
    return "%d年%d月%d日%d时%d分" % (m.year, m.month, m.day, m.hour, m.minute)


def labelled(number, use):
    clas, name, start, end = use
    return ("学号:%s 班级:%s 姓名:%s 上机时间:%s 下机时间:%s" %
            (number, clas, name, typed_time(start), typed_time(end)))


def entry(number, use):
    clas, name, start, end = use
    parts = lambda m: "%d %d %d %d %d" % (m.year, m.month, m.day, m.hour,
                                          m.minute)
    return "1 1 %s %s %s %s %s" % (number, clas, name, parts(start), parts(end))


def record_bytes(number, use):
    clas, name, start, end = use
    return ("学号:%s\r\n班级:%s\r\n姓名:%s\r\n上机时间:%s\r\n下机时间:%s\r\n" %
            (number, clas, name, typed_time(start), typed_time(end))
            ).encode("gbk")


class Term:
    """The term as the attendant lives it, and what it should bill."""

    def __init__(self, lab, rng):
        self.lab = lab
        self.rng = rng
        self.numbers = ["20180000%02d" % i for i in range(1, rng.randint(3, 6))]
        self.slots = {n: 0 for n in self.numbers}  # slots used so far
        self.record = {}   # number: the use its record holds
        self.truth = {}    # (number, slot): the use to bill
        self.slot_of = {}  # (number, use): its slot
        self.withdrawable = []  # (number, use, slot): wrongly typed days
        self.drafts = {}  # (number, slot): how many versions it had

    def new_use(self, number, slot=None):
        """A use in a fresh slot of `number`, or another version of `slot`:
        its span holds the slot's anchor minute, or is that minute alone."""
        if slot is None:
            slot = self.slots[number]
            self.slots[number] += 1
        anchor = START + datetime.timedelta(days=slot // 4,
                                            hours=3 * (slot % 4), minutes=30)
        if self.rng.random() < 0.15:
            start = end = anchor
        else:
            start = anchor - datetime.timedelta(minutes=self.rng.randint(0, 60))
            end = anchor + datetime.timedelta(minutes=self.rng.randint(1, 60))
        use = (self.rng.choice(["180101", "180102"]),
               self.rng.choice(["张三", "李四", "王"]), start, end)
        self.slot_of[(number, use)] = slot
        self.drafts[(number, slot)] = self.drafts.get((number, slot), 0) + 1
        return use, slot

    def step(self):
        """One thing the attendant does: its typing for labdesk, or a run
        of another program (done here), and what it does to the truth."""
        r = self.rng.random()
        n = self.rng.choice(self.numbers)
        if n not in self.record:
            use, slot = self.new_use(n)
            self.record[n] = use
            self.truth[(n, slot)] = use
            return entry(n, use) + " 1\n"
        if r < 0.25:  # a returning student, at choice 3
            use, slot = self.new_use(n)
            self.record[n] = use
            self.truth[(n, slot)] = use
            return "3 %s 1\n%s\n1\n" % (n, labelled(n, use))
        if r < 0.45:  # a correction of the use
            slot = self.slot_of[(n, self.record[n])]
            use, _ = self.new_use(n, slot)
            if use == self.record[n]:
                return ""
            self.record[n] = use
            self.truth[(n, slot)] = use
            return "3 %s 1\n%s\n1\n" % (n, labelled(n, use))
        wrong = self.record[n]
        if r < 0.55 and self.drafts[(n, self.slot_of[(n, wrong)])] == 1:
            # A wrongly typed day, corrected to a day of its own. (A version
            # withdrawn takes no part: had it corrected an earlier draft,
            # that draft would count again.)
            use, slot = self.new_use(n)
            self.withdrawable.append((n, wrong, self.slot_of[(n, wrong)]))
            self.record[n] = use
            self.truth[(n, slot)] = use
            return "3 %s 1\n%s\n1\n" % (n, labelled(n, use))
        if r < 0.65:  # a deletion
            slot = self.slot_of[(n, self.record.pop(n))]
            del self.truth[(n, slot)]
            return "3 %s 2 1 1\n" % n
        return None

    def other_program(self):
        lab, r = self.lab, self.rng.random()
        self.last = ""
        if r < 0.2 and self.withdrawable:
            n, use, slot = self.rng.choice(self.withdrawable)
            name = self.find(n, use, ("replaced",))
            if name and self.truth.get((n, slot)) == use and \
                    self.record.get(n) != use:
                self.last = "withdraw " + name
                st, out, err = lab.run("labdesk-history", ["--withdraw", name])
                assert st == 0, ("withdraw", name, err)
                del self.truth[(n, slot)]
                return
            name = self.find(n, use, ("withdrawn",))
            if name and (n, slot) not in self.truth:
                self.last = "reinstate " + name
                st, out, err = lab.run("labdesk-history", ["--put-back", name])
                assert st == 0, ("reinstate", name, err)
                self.truth[(n, slot)] = use
            return
        if r < 0.35:  # a deletion put back, or a correction undone
            for n in self.rng.sample(self.numbers, len(self.numbers)):
                for name in lab.history():
                    if not name.startswith(n + ".") or \
                            name.endswith((".withdrawn.txt", ".reinstated.txt")):
                        continue
                    use = self.use_in(name)
                    if use is None or use == self.record.get(n):
                        continue
                    slot = self.slot_of[(n, use)]
                    current = self.record.get(n)
                    same_slot = current is not None and \
                        self.slot_of[(n, current)] == slot
                    if (n, slot) in self.truth and not same_slot:
                        continue  # a use of its own, or one withdrawn
                    if (n, slot) not in self.truth and any(
                            w[:2] == (n, use) for w in self.withdrawable):
                        continue
                    self.last = "put back " + name
                    st, out, err = lab.run("labdesk-history",
                                           ["--put-back", name])
                    assert st == 0, ("put back", name, err)
                    self.record[n] = use
                    self.truth[(n, slot)] = use
                    return
            return
        if r < 0.55:
            self.last = "backup"
            st, out, err = lab.run("labdesk-archive")
            assert st == 0, ("backup", err)
            self.copy_an_archive()
            return
        if r < 0.7:
            self.last = "clear"
            if self.rng.random() < 0.5:
                st, out, err = lab.run("labdesk-archive", ["--clear"])
                assert st == 0, ("clear", err)
            else:
                st, out, err = lab.run("labdesk", typed="9 1 0\n")
                assert "清除成功" in out or "无数据可清除" in out, out
            self.record.clear()

    def copy_an_archive(self):
        """Now and then an archive copied away, renamed, maybe gzipped."""
        adir = os.path.join(self.lab.dir, "archive")
        if self.rng.random() < 0.5 or not os.path.isdir(adir):
            return
        tars = sorted(os.listdir(adir))
        src = os.path.join(adir, self.rng.choice(tars))
        self.lab.copied += 1
        dst = os.path.join(self.lab.copies, "backup-%d.tar" % self.lab.copied)
        if self.rng.random() < 0.5:
            with open(src, "rb") as f, gzip.open(dst + ".gz", "wb") as g:
                g.write(f.read())
        else:
            shutil.copyfile(src, dst)

    def find(self, n, use, whys):
        data = record_bytes(n, use)
        for name in self.lab.history():
            if name.startswith(n + ".") and name.endswith(
                    tuple("." + w + ".txt" for w in whys)):
                with open(os.path.join(self.lab.dir, "history", name), "rb") as f:
                    if f.read() == data:
                        return name
        return None

    def use_in(self, name):
        n = name.split(".")[0]
        with open(os.path.join(self.lab.dir, "history", name), "rb") as f:
            data = f.read()
        for (number, use) in self.slot_of:
            if number == n and record_bytes(n, use) == data:
                return use
        return None

    def expected(self):
        rows = []
        for (n, slot), (clas, name, start, end) in self.truth.items():
            rows.append({"number": n, "class": clas, "name": name,
                         "start": start.strftime("%Y-%m-%d %H:%M"),
                         "end": end.strftime("%Y-%m-%d %H:%M"),
                         "minutes": int((end - start).total_seconds()) // 60})
        rows.sort(key=lambda r: (r["number"], r["start"], r["end"]))
        return rows


def play(bindir, rng, where):
    lab = Lab(bindir, where, rng)
    term = Term(lab, rng)
    log = []
    def attend(typed):
        if not typed:
            return
        st, out, err = lab.run("labdesk", typed=typed + "0\n")
        assert st == 0, (typed, err)
        assert "失败" not in out, (typed, out)
        log.append((typed, str(lab.now)))

    for _ in range(rng.randint(15, 40)):
        # Several steps typed ahead into one run, in one second.
        typed = ""
        for _ in range(rng.choice([1, 1, 2, 3])):
            t = term.step()
            if t is not None:
                typed += t
                continue
            attend(typed)
            typed = ""
            term.other_program()
            log.append(("program", str(lab.now), term.last))
            lab.tick()
        attend(typed)
        lab.tick()
    sources = [where]
    adir = os.path.join(where, "archive")
    if os.path.isdir(adir):
        sources += [os.path.join(adir, a) for a in sorted(os.listdir(adir))]
    sources += [os.path.join(lab.copies, c) for c in sorted(os.listdir(lab.copies))]
    lab.tick()
    st, out, err = lab.run("labdesk-report",
                           ["--by", "none", "--format", "json"] + sources)
    assert st == 0, ("report", st, err)
    got = json.loads(out)
    want = term.expected()
    key = lambda r: tuple(sorted(r.items()))
    extra = [r for r in got if key(r) not in {key(w) for w in want}]
    missing = [r for r in want if key(r) not in {key(g) for g in got}]
    assert got == want, ("billed but no use", extra, "a use not billed",
                         missing, "steps", log)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("bindir")
    a.add_argument("--terms", type=int, default=40)
    a.add_argument("--seed", type=int, default=20261226)
    a.add_argument("--only", type=int)
    o = a.parse_args()
    if not os.path.exists(FAKETIME):
        print("skipped: libfaketime is missing (install faketime)")
        return 77
    for k in range(o.terms):
        if o.only is not None and k != o.only:
            continue
        rng = random.Random(o.seed * 100003 + k)
        with tempfile.TemporaryDirectory(prefix="labdesk-term-") as top:
            where = os.path.join(top, "lab")
            os.mkdir(where)
            try:
                play(o.bindir, rng, where)
            except AssertionError as e:
                print(f"seed {o.seed} term {k}: {str(e)[:3000]}")
                return 1
    print(f"{o.terms} terms, seed {o.seed}: every bill counts each use once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
