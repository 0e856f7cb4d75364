#!/usr/bin/env python3
"""damaged_copies.py TOOL REFERENCE DB [COPIES]: the tool beside a reference (the tool of
commit 5e7e663, which asked the library's own queries) on damaged copies of DB, made with fixed
seeds: half with a page overwritten, half with 16 bytes flipped. Runs the existence check of
every result id from 0 to two past the last, and the export of the result that the layout
names, on each copy. Counts the tool's reports, its answers equal to the reference's, and the
answers that hold less than the reference's (an id true there and false here, or fewer
entries in the document): those are wrong answers of the tool."""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

PAGE = 4096


def copies(intact, count):
    for seed in range(1, count // 2 + 1):
        r = random.Random(seed)
        b = bytearray(intact)
        page = r.randrange(len(b) // PAGE)
        b[page * PAGE:(page + 1) * PAGE] = bytes(r.randrange(256) for _ in range(PAGE))
        yield f"page {page} overwritten (seed {seed})", bytes(b)
    for seed in range(1001, 1001 + count - count // 2):
        r = random.Random(seed)
        b = bytearray(intact)
        for _ in range(16):
            b[r.randrange(len(b))] ^= r.randrange(1, 256)
        yield f"16 bytes flipped (seed {seed})", bytes(b)


def run(tool, arguments, env):
    try:
        done = subprocess.run([tool] + arguments, capture_output=True, timeout=60, env=env)
        return done.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timed out\nStacktrace: "


def is_report(out):
    lines = out.split("\n")
    return len(lines) > 1 and lines[1].startswith("Stacktrace: ")


def holds_less(out, reference, is_export):
    if is_export:
        return len(re.findall(r'\{"submeasure":\[', out)) < len(re.findall(r'\{"submeasure":\[', reference))
    return any(r == "true" and o == "false" for r, o in zip(reference.strip().split(","), out.strip().split(",")))


def main():
    tool, reference, db = sys.argv[1:4]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    layout = json.load(open(os.path.join(db, "..", "layout.json")))
    ids = ",".join(str(i) for i in range(0, layout["lastResultId"] + 3))
    intact = open(os.path.join(db, "data.mdb"), "rb").read()
    counts = dict(runs=0, reports=0, same=0, other=0, less=0)
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, TMPDIR=work)
        for name, data in copies(intact, count):
            copy = os.path.join(work, "copy")
            os.makedirs(copy)
            open(os.path.join(copy, "data.mdb"), "wb").write(data)
            for arguments in (["--", copy, ids], ["-m", "--", copy, str(layout["exportedResultId"])]):
                counts["runs"] += 1
                out, expected = run(tool, arguments, env), run(reference, arguments, env)
                if is_report(out):
                    counts["reports"] += 1
                elif out == expected:
                    counts["same"] += 1
                elif not is_report(expected) and holds_less(out, expected, arguments[0] == "-m"):
                    counts["less"] += 1
                    print(f"holds less: {name}, {arguments[0]}")
                else:
                    counts["other"] += 1
            shutil.rmtree(copy)
    print(f"{counts['runs']} runs on {count} damaged copies: {counts['reports']} reports, {counts['same']} answers as "
          f"the reference's, {counts['other']} other answers, {counts['less']} answers holding less than the reference's")
    return 1 if counts["less"] else 0


if __name__ == "__main__":
    sys.exit(main())
