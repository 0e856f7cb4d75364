#!/usr/bin/env python3
"""What a run as root costs on a store whose folder is another user's: read where it is,
with the owner's file-system identity taken for the library's opening, and, where that user
planted a link (lock.mdb here), read from a copy of data.mdb in the folder of copies; beside
the same store in root's own folder. Each case is timed on repeated runs, idle and while a
writer commits to each store every INTERVAL milliseconds (store-writer's commit-every), for S
seconds (default 10). The cases take turns, one run each, so that the machine's load falls on
all of them alike; a run that fails (a copy that commits crossed five times) is counted.

  foreign_stores.py BIN STORE WORK [--runs N] [--intervals MS,...] [--seconds S]

BIN is the folder of the Release build's programs (results-reader, store-writer and the
library beside them); STORE a store of the tool's model (the production database); WORK an
empty folder on the same file system as the temporary folder, where the store is copied
three times. Run it as root: it gives two of the copies to another user (uid 12345)."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import time

OTHER = 12345


def chown_all(path, uid):
    os.lchown(path, uid, uid)
    for top, dirs, files in os.walk(path):
        for name in dirs + files:
            os.lchown(os.path.join(top, name), uid, uid)


def prepare(store, work):
    folders = {}
    for name in ("root's own", "another user's", "another user's, lock.mdb a link"):
        folder = os.path.join(work, name.replace(" ", "-").replace("'", "").replace(",", "").replace(".", "-"))
        shutil.copytree(store, folder)
        folders[name] = folder
    linked = folders["another user's, lock.mdb a link"]
    os.rename(os.path.join(linked, "lock.mdb"), os.path.join(work, "the-users-lock.mdb"))
    os.symlink(os.path.join(work, "the-users-lock.mdb"), os.path.join(linked, "lock.mdb"))
    chown_all(folders["another user's"], OTHER)
    chown_all(linked, OTHER)
    os.lchown(os.path.join(work, "the-users-lock.mdb"), OTHER, OTHER)
    return folders


def run_once(command, env):
    start = time.perf_counter()
    out = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return (time.perf_counter() - start) * 1000, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("store")
    parser.add_argument("work")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--intervals", default="1000,100")
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    layout = json.load(open(os.path.join(os.path.dirname(os.path.abspath(args.store)), "layout.json")))
    folders = prepare(args.store, args.work)
    temp = os.path.join(args.work, "tmp")
    os.mkdir(temp, 0o700)
    env = dict(os.environ, TMPDIR=temp)
    env.pop("XDG_RUNTIME_DIR", None)
    tool = os.path.join(args.bin, "results-reader")
    ids = ",".join(str(i) for i in range(1, 101))
    queries = {"existence check of 100 ids": [ids], "export of the 47-record result": ["-m", str(layout["exportedResultId"])]}
    print(f"{'store folder':33} {'writer':>13} {'query':31} {'runs':>5} {'failed':>6} {'median ms':>9} {'mean':>7} {'max':>7}")
    for interval in [None] + [int(ms) for ms in args.intervals.split(",")]:
        writers = []
        if interval is not None:
            for folder in folders.values():
                writers.append(subprocess.Popen(
                    [os.path.join(args.bin, "store-writer"), folder, "commit-every", str(interval)],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE))
                writers[-1].stdout.readline()  # "committing"
            time.sleep(2 * interval / 1000)
        # Round by round, each case once, so that the machine's load falls on all alike.
        times = {(name, query): [] for name in folders for query in queries}
        failed = {case: 0 for case in times}
        end = time.perf_counter() + (0 if interval is None else args.seconds)
        rounds = 0
        while rounds < args.runs or time.perf_counter() < end:
            rounds += 1
            for name, folder in folders.items():
                for query, words in queries.items():
                    command = [tool] + (words[:1] + [folder] + words[1:] if words[0] == "-m" else [folder] + words)
                    ms, out = run_once(command, env)
                    times[(name, query)].append(ms)
                    failed[(name, query)] += out.startswith(b"StorageException")
        for writer in writers:
            writer.stdin.close()
            writer.wait()
        label = "idle" if interval is None else f"every {interval} ms"
        for (name, query), ms in times.items():
            print(f"{name:33} {label:>13} {query:31} {len(ms):5} {failed[(name, query)]:6} "
                  f"{statistics.median(ms):9.1f} {statistics.mean(ms):7.1f} {max(ms):7.1f}")
    shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main()
