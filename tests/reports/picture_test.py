#!/usr/bin/env python3
"""The pictures labdesk-report draws, looked at as a reader sees them:

    picture_test.py LABDESK_REPORT

the heat map of the week's hours darkest where the data is busiest, the
tallest bar where the most minutes are, the SVG's title in Chinese, a
period without uses said instead of drawn as empty axes. Exits 77 where
PIL is missing.
"""

import csv
import io
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    from PIL import Image
except ImportError:
    print("python3-pil is missing: run tools/install-deps")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from spreadsheet_test import WEEK, write_records  # noqa: E402

ENV = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}
# Under the sanitizers: what fontconfig keeps for the program's life.
if "LSAN_OPTIONS" in os.environ:
    ENV["LSAN_OPTIONS"] = os.environ["LSAN_OPTIONS"]
# The heat map as the chart writer lays it out.
LEFT, TOP, CELL_W, CELL_H = 60, 80, 32, 34
WIDTH, HEIGHT = 900, 440

# The week of the workbook's pictures: Wednesday 10:00 the busiest hour,
# the 7th the busiest day.
RECORDS = WEEK


def run(binary, args, status=0):
    p = subprocess.run([binary] + args, capture_output=True, env=ENV)
    assert p.returncode == status, (args, p.returncode, p.stderr.decode())
    return p


def darkness(pixel):
    return 765 - sum(pixel[:3])


def check_heat_map(binary, where, scratch):
    path = os.path.join(scratch, "week.png")
    run(binary, ["--by", "weekhour", "--output", path, where])
    rows = list(csv.DictReader(io.StringIO(run(binary, [
        "--by", "weekhour", "--format", "csv", where]).stdout.decode())))
    busiest = max(rows, key=lambda r: int(r["minutes"]))
    image = Image.open(path).convert("RGB")
    assert image.size == (WIDTH, HEIGHT), image.size
    # The darkest cell, by the colour at each cell's centre.
    centres = {}
    for d in range(7):
        for h in range(24):
            x = int(LEFT + (h + 0.5) * CELL_W)
            y = int(TOP + (d + 0.5) * CELL_H)
            centres[(d + 1, h)] = darkness(image.getpixel((x, y)))
    darkest = max(centres, key=centres.get)
    assert darkest == (int(busiest["weekday"]), int(busiest["hour"])), \
        (darkest, busiest)
    # Every hour no use touched is blank; every hour one did is shaded.
    touched = {(int(r["weekday"]), int(r["hour"])) for r in rows}
    for cell, dark in centres.items():
        assert (dark > 0) == (cell in touched), (cell, dark)
    # Only shades of one hue: blue no darker than red or green.
    for cell in touched:
        d, h = cell
        r, g, b = image.getpixel((int(LEFT + (h + 0.5) * CELL_W),
                                  int(TOP + (d - 0.5) * CELL_H)))
        assert b >= g >= r, (cell, (r, g, b))


def check_bars(binary, where, scratch):
    path = os.path.join(scratch, "days.png")
    run(binary, ["--by", "day", "--output", path, where])
    rows = list(csv.DictReader(io.StringIO(run(binary, [
        "--by", "day", "--format", "csv", where]).stdout.decode())))
    image = Image.open(path).convert("RGB")
    assert image.size == (WIDTH, HEIGHT), image.size
    # Each bar's height: the blue pixels in the middle of its slot.
    slot = (WIDTH - LEFT - 30) / len(rows)
    heights = []
    for i in range(len(rows)):
        x = int(LEFT + (i + 0.5) * slot)
        heights.append(sum(1 for y in range(HEIGHT)
                           if image.getpixel((x, y))[2] > 150 and
                           image.getpixel((x, y))[0] < 80))
    minutes = [int(r["minutes"]) for r in rows]
    assert heights.index(max(heights)) == minutes.index(max(minutes)), \
        (heights, minutes)
    # Taller for more minutes, to a pixel.
    for h1, m1 in zip(heights, minutes):
        for h2, m2 in zip(heights, minutes):
            if m1 > m2:
                assert h1 >= h2 - 1, (heights, minutes)


def check_svg(binary, where, scratch):
    svg = run(binary, ["--by", "weekday", "--seats", "10", "--format", "svg",
                       where]).stdout
    root = ET.fromstring(svg)
    ns = "{http://www.w3.org/2000/svg}"
    assert root.tag == ns + "svg", root.tag
    assert root.get("viewBox") == "0 0 %d %d" % (WIDTH, HEIGHT)
    assert root.find(ns + "title").text == "按星期统计", \
        root.find(ns + "title").text
    # Its text is drawn: glyphs are used.
    assert root.iter(ns + "use") is not None
    assert any(True for _ in root.iter(ns + "use")), "no text drawn"


def check_empty(binary, where, scratch):
    path = os.path.join(scratch, "empty.png")
    run(binary, ["--by", "weekhour", "--from", "2030-01-01", "--output", path,
                 where])
    image = Image.open(path).convert("RGB")
    # No grid, no scale: only the title, the period and the words in the
    # middle that there were no uses.
    grid = [image.getpixel((int(LEFT + (h + 0.5) * CELL_W), TOP + 1))
            for h in range(24)]
    assert all(p == (255, 255, 255) for p in grid), grid
    middle = [image.getpixel((x, HEIGHT // 2)) for x in range(WIDTH)]
    assert any(darkness(p) > 300 for p in middle), "the words are not there"
    coloured = sum(1 for x in range(0, WIDTH, 3) for y in range(0, HEIGHT, 3)
                   if image.getpixel((x, y))[2] - image.getpixel((x, y))[0]
                   > 40)
    assert coloured == 0, coloured


def check_refused(binary, where):
    p = run(binary, ["--by", "class", "--format", "png", where], status=2)
    assert "--format png 和 svg 只用于" in p.stderr.decode(), p.stderr.decode()
    p = run(binary, ["--by", "day", "--format", "png", "--output", "x.svg",
                     where], status=2)
    assert "不符" in p.stderr.decode(), p.stderr.decode()


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="labdesk-pictures-") as scratch:
        where = os.path.join(scratch, "lab")
        write_records(where, RECORDS)
        check_heat_map(binary, where, scratch)
        check_bars(binary, where, scratch)
        check_svg(binary, where, scratch)
        check_empty(binary, where, scratch)
        check_refused(binary, where)
    print("the heat map, the bars and the SVG say what the data says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
