#!/usr/bin/env python3
"""damaged_copies.py TOOL REFERENCE DB [COPIES] [options]: the tool beside a reference (the tool
of commit 5e7e663, which asked the library's own queries) on COPIES damaged copies of DB
(default 200), made from seeds counted up from --first-seed: a third with a page overwritten,
a third with 16 bytes flipped, a third with one byte flipped on a branch page of the store's
trees. Runs the existence check of every result id from 0 to two past the last, and the
export of one result, on each copy, the tool once for each number of readers asked for (its
tests' hook chooses them). Counts the tool's reports, its answers equal to the reference's,
and the answers that hold less than the reference's: an id true there and false here, or an
export with fewer entries, sub-measurements, values, thresholds or a missing discharging
interval (overall, or in any entry, its sub-measurements compared most values first). Those are wrong answers of the tool.

Options:
  --readers 1,8       the numbers of readers the tool is run with (a build with the tests' hooks)
  --library FILE      run both tools beside this libobjectbox.so (default: the one beside each)
  --first-seed N      the first seed (default 1)
  --last-id N --export-id N   the ids, where DB/../layout.json does not give them
  --user NAME         run both tools as this user, on copies it owns
  --lock-file         put an empty lock.mdb beside each copy, so that the tool reads a store of
                      its model where it is (without it, the tool reads every copy from a copy
                      of its own in its temporary folder, as a store without a lock file)
  --workers N         copies worked on side by side (default 4)
  --kinds             also count the reports by the beginning of their first line
  --validate PROGRAM CHECKS   also open each copy with validate-on-open PROGRAM, once for each
                      of the comma-separated CHECKS, and count the copies each refuses, by
                      what the tool (on the first number of readers) did with them
"""
import argparse
import json
import os
import pwd
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

PAGE = 4096
P_BRANCH = 0x01  # the engine's page flags, at offset 10 of each page


def branch_pages(data):
    return [n for n in range(2, len(data) // PAGE) if struct.unpack_from("<H", data, n * PAGE + 10)[0] & P_BRANCH]


def damaged(intact, seed, branches):
    r = random.Random(seed)
    b = bytearray(intact)
    kind = seed % 3
    if kind == 0 or (kind == 2 and not branches):
        page = r.randrange(len(b) // PAGE)
        b[page * PAGE:(page + 1) * PAGE] = bytes(r.randrange(256) for _ in range(PAGE))
        return f"page {page} overwritten (seed {seed})", bytes(b)
    if kind == 1:
        for _ in range(16):
            b[r.randrange(len(b))] ^= r.randrange(1, 256)
        return f"16 bytes flipped (seed {seed})", bytes(b)
    page = r.choice(branches)
    # Past the page header: the node offsets and the nodes, keys among them.
    at = page * PAGE + 16 + r.randrange(PAGE - 16)
    b[at] ^= r.randrange(1, 256)
    return f"branch page {page} byte {at - page * PAGE} flipped (seed {seed})", bytes(b)


def is_report(out):
    lines = out.split("\n")
    return len(lines) > 1 and lines[1].startswith("Stacktrace: ")


def export_counts(text):
    """The counts an export holds, overall and by place: entries, sub-measurements, values,
    thresholds, discharging interval."""
    doc = json.loads(text)
    counts = {"entries": len(doc["measurementData"]), "discharging": doc.get("dischargingData") is not None}
    subs = [s for entry in doc["measurementData"] for s in entry["submeasure"]]
    counts["submeasurements"] = len(subs)
    counts["values"] = sum(len(s.get("flawedValues") or []) for s in subs)
    counts["thresholds"] = sum(len((s.get("valueFormatterInfo") or {}).get("styleThresholdList") or []) for s in subs)
    # By entry: its sub-measurements' values and thresholds, most first (a record that the
    # damage added to a name may come anywhere among them).
    counts["by entry"] = [(len(entry["submeasure"]),
                           sorted((len(s.get("flawedValues") or []) for s in entry["submeasure"]), reverse=True),
                           sorted((len((s.get("valueFormatterInfo") or {}).get("styleThresholdList") or [])
                                   for s in entry["submeasure"]), reverse=True))
                          for entry in doc["measurementData"]]
    return counts


def holds_less(out, reference, is_export):
    if not is_export:
        return any(r == "true" and o != "true" for r, o in zip(reference.strip().split(","), out.strip().split(",")))
    try:
        mine, theirs = export_counts(out), export_counts(reference)
    except (ValueError, KeyError, TypeError):
        return True  # not a document: less than the reference's
    for key in ("entries", "submeasurements", "values", "thresholds", "discharging"):
        if mine[key] < theirs[key]:
            return True
    for m, t in zip(mine["by entry"], theirs["by entry"]):
        if m[0] < t[0] or any(a < b for a, b in zip(m[1], t[1])) or any(a < b for a, b in zip(m[2], t[2])):
            return True
    return False


class Runner:
    def __init__(self, args, work):
        self.user = pwd.getpwnam(args.user) if args.user else None
        self.work = work
        self.tool, self.reference = args.tool, args.reference
        if args.library:
            for name in ("tool", "reference"):
                folder = os.path.join(work, name)
                os.makedirs(folder)
                shutil.copy(getattr(args, name), folder)
                shutil.copy(args.library, os.path.join(folder, "libobjectbox.so"))
                setattr(self, name, os.path.join(folder, os.path.basename(getattr(args, name))))
        if self.user:
            os.chmod(work, 0o755)
            for name in ("tool", "reference"):
                os.chmod(os.path.dirname(getattr(self, name)), 0o755)

    def own(self, path):
        if self.user:
            for root, dirs, files in os.walk(path):
                for name in [root] + [os.path.join(root, f) for f in files]:
                    os.chown(name, self.user.pw_uid, self.user.pw_gid)

    def run(self, command, env):
        prefix = ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}", "--clear-groups"] if self.user else []
        try:
            done = subprocess.run(prefix + command, capture_output=True, timeout=60, env=env)
            return done.stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            return "timed out\nStacktrace: "


def main():
    p = argparse.ArgumentParser()
    p.add_argument("tool")
    p.add_argument("reference")
    p.add_argument("db")
    p.add_argument("copies", nargs="?", type=int, default=200)
    p.add_argument("--readers", default="")
    p.add_argument("--library")
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--last-id", type=int)
    p.add_argument("--export-id", type=int)
    p.add_argument("--user")
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--kinds", action="store_true")
    p.add_argument("--lock-file", action="store_true")
    p.add_argument("--validate", nargs=2, metavar=("PROGRAM", "CHECKS"))
    args = p.parse_args()
    layout_file = os.path.join(args.db, "..", "layout.json")
    layout = json.load(open(layout_file)) if os.path.exists(layout_file) else {}
    last_id = args.last_id if args.last_id is not None else layout["lastResultId"]
    export_id = args.export_id if args.export_id is not None else layout["exportedResultId"]
    ids = ",".join(str(i) for i in range(0, last_id + 3))
    intact = open(os.path.join(args.db, "data.mdb"), "rb").read()
    branches = branch_pages(intact)
    readers = [int(n) for n in args.readers.split(",")] if args.readers else [None]
    counts = {n: dict(runs=0, reports=0, same=0, other=0, less=0) for n in readers}
    kinds = Counter()
    checks = args.validate[1].split(",") if args.validate else []
    refused = {check: Counter() for check in checks}
    with tempfile.TemporaryDirectory() as work:
        runner = Runner(args, work)

        def one(seed):
            name, data = damaged(intact, seed, branches)
            results = []
            for arguments in (["--", "DB", ids], ["-m", "--", "DB", str(export_id)]):
                outs = {}
                # Each program on a copy of its own, with a temporary folder of its own: the
                # reference may write to an older store, and the tool's copies must not serve
                # another damaged file.
                for who in ["reference"] + readers:
                    place = tempfile.mkdtemp(dir=work)
                    os.makedirs(os.path.join(place, "db"))
                    os.makedirs(os.path.join(place, "tmp"))
                    open(os.path.join(place, "db", "data.mdb"), "wb").write(data)
                    if args.lock_file:
                        open(os.path.join(place, "db", "lock.mdb"), "wb").close()
                    runner.own(place)
                    env = dict(os.environ, TMPDIR=os.path.join(place, "tmp"))
                    if who not in ("reference", None):
                        env["RESULTS_READER_TEST_READERS"] = str(who)
                    program = runner.reference if who == "reference" else runner.tool
                    command = [program] + [os.path.join(place, "db") if a == "DB" else a for a in arguments]
                    outs[who] = runner.run(command, env)
                    shutil.rmtree(place)
                for n in readers:
                    results.append((n, name, arguments[0], outs[n], outs["reference"]))
            opened = {}
            for check in checks:
                place = tempfile.mkdtemp(dir=work)
                open(os.path.join(place, "data.mdb"), "wb").write(data)
                runner.own(place)
                out = runner.run([args.validate[0], place, check], dict(os.environ))
                opened[check] = "opened" if out.endswith("opened\n") else "refused" if " refused " in out else "crashed"
                shutil.rmtree(place)
            return results, opened

        with ThreadPoolExecutor(args.workers) as pool:
            for results, opened in pool.map(one, range(args.first_seed, args.first_seed + args.copies)):
                # What the tool did with the copy, on the first number of readers: both runs
                # answered as the reference, or one reported, or answered otherwise.
                first = [r for r in results if r[0] == readers[0]]
                did = ("reported" if any(is_report(r[3]) for r in first) else
                       "as the reference" if all(r[3] == r[4] for r in first) else "answered otherwise")
                for check, how in opened.items():
                    refused[check][how + ", " + did] += 1
                for n, name, mode, out, expected in results:
                    c = counts[n]
                    c["runs"] += 1
                    if is_report(out):
                        c["reports"] += 1
                        kinds[out.split("\n")[0][:70]] += 1
                    elif out == expected:
                        c["same"] += 1
                    elif not is_report(expected) and holds_less(out, expected, mode == "-m"):
                        c["less"] += 1
                        print(f"holds less: {name}, {mode}, readers {n}: {out[:200]!r} against {expected[:200]!r}",
                              flush=True)
                    else:
                        c["other"] += 1
    for n in readers:
        c = counts[n]
        print(f"readers {n or 'as chosen'}: {c['runs']} runs on {args.copies} damaged copies (seeds {args.first_seed} "
              f"to {args.first_seed + args.copies - 1}): {c['reports']} reports, {c['same']} answers as the "
              f"reference's, {c['other']} other answers, {c['less']} answers holding less than the reference's")
    for check in checks:
        print(f"{check}: " + ", ".join(f"{count} {how}" for how, count in sorted(refused[check].items())))
    if args.kinds:
        for text, count in kinds.most_common():
            print(f"{count:6d}  {text}")
    return 1 if any(c["less"] for c in counts.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
