#!/usr/bin/python3
"""--output on a disk that fills and on one mounted read-only.

    mounted.sh full-tmpfs output_test.py LABDESK_REPORT

On the small disk that mounted.sh gives in LABDESK_STATIONS, last week's
bills are there and the disk is then filled: a report in every format to
the same name fails with exit 2 and one line naming the file, the previous
bytes stay as they were and no temporary is left. The same on the disk
remounted read-only.
"""

import os
import subprocess
import sys
import tempfile

ENV = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}


def write_records(where, n):
    os.makedirs(where)
    for i in range(n):
        number = "2018%06d" % i
        lines = ["学号:" + number, "班级:180101", "姓名:张三",
                 "上机时间:2019年1月10日8时30分", "下机时间:2019年1月10日10时5分"]
        with open(os.path.join(where, number + ".txt"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))


def fill(disk):
    try:
        with open(os.path.join(disk, "filler"), "wb") as f:
            while True:
                f.write(b"\0" * 4096)
                f.flush()
    except OSError:
        pass


def check_refused(binary, disk, records, reason):
    before = {}
    for name in ("bills.xlsx", "bills.csv", "bills.json", "bills.txt"):
        with open(os.path.join(disk, name), "rb") as f:
            before[name] = f.read()
    listing = sorted(os.listdir(disk))
    for name in before:
        p = subprocess.run([binary, "--by", "none", "--price", "0.05",
                            "--output", os.path.join(disk, name), records],
                           capture_output=True, env=ENV)
        err = p.stderr.decode()
        assert p.returncode == 2, (name, p.returncode, err)
        assert len(err.splitlines()) == 1 and reason in err, (name, err)
        assert "[ERROR]" not in err, err
        with open(os.path.join(disk, name), "rb") as f:
            assert f.read() == before[name], (name, "the previous bytes went")
        assert sorted(os.listdir(disk)) == listing, (name, os.listdir(disk))


def main():
    binary = sys.argv[1]
    disk = os.environ["LABDESK_STATIONS"].split(":")[0]
    with tempfile.TemporaryDirectory(prefix="labdesk-output-") as scratch:
        records = os.path.join(scratch, "records")
        write_records(records, 50)
        for name in ("bills.xlsx", "bills.csv", "bills.json", "bills.txt"):
            with open(os.path.join(disk, name), "wb") as f:
                f.write(b"last week's " + name.encode())
        fill(disk)
        check_refused(binary, disk, records, "磁盘已满")
        os.remove(os.path.join(disk, "filler"))
        subprocess.run(["mount", "-o", "remount,ro", disk], check=True)
        try:
            check_refused(binary, disk, records, "文件系统只读")
        finally:
            subprocess.run(["mount", "-o", "remount,rw", disk], check=True)
        # With room again, the bills take the place of last week's.
        p = subprocess.run([binary, "--by", "none", "--output",
                            os.path.join(disk, "bills.csv"), records],
                           capture_output=True, env=ENV)
        assert p.returncode == 0, p.stderr.decode()
        with open(os.path.join(disk, "bills.csv"), "rb") as f:
            assert f.read().startswith(b"number,class,name"), "not replaced"
    print("a full or read-only disk leaves the previous file and no temporary")
    return 0


if __name__ == "__main__":
    sys.exit(main())
