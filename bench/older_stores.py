#!/usr/bin/env python3
"""The figures of the tool on a store of an older model, which it reads from a copy in the
temporary folder: what killed runs leave there, the temporary space of runs started
together, and the time of a repeated run against the same data in a store of the tool's
own model.

  older_stores.py TOOL OLDER CURRENT TEMP [--tmpfs DIR] [--runs N]

TOOL is the command that runs the tool, its words separated by blanks ("wine x.exe" for the
Windows build); OLDER and CURRENT the two stores of the same data; TEMP the folder the tool
takes as its temporary folder (the tool is given it in TMPDIR; under Wine it is Wine's own
temporary folder, which Wine does not take from the environment). --tmpfs DIR: a small
file system of its own (for the Linux tool only), on which the runs started together are
repeated."""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time


WINE = False  # set in main: Wine keeps its server's socket in TMPDIR, so it is left as it is


def tool_env(temp):
    env = dict(os.environ)
    if not WINE:
        env["TMPDIR"] = temp
    return env


def space(folder):
    """Bytes taken on disk by everything under folder, and the number of entries in it."""
    total = 0
    for top, dirs, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(top, name)).st_blocks * 512
            except FileNotFoundError:
                pass
    return total


def leftovers(folder):
    """The tool's entries in the temporary folder."""
    try:
        return sorted(n for n in os.listdir(folder) if n.startswith("results-reader"))
    except FileNotFoundError:
        return []


def copies(folder):
    """The folders under the tool's entries that hold a data file: the copies."""
    found = 0
    for name in leftovers(folder):
        for top, dirs, files in os.walk(os.path.join(folder, name)):
            found += "data.mdb" in files
    return found


def clear(folder):
    for name in leftovers(folder):
        shutil.rmtree(os.path.join(folder, name), ignore_errors=True)


def run(tool, args, temp, timeout=600):
    """The output and the time until the process ended. The output goes through a file, as
    Wine's background programs may hold a pipe open for longer."""
    with tempfile.TemporaryFile() as out:
        started = time.monotonic()
        subprocess.run(tool + args, env=tool_env(temp), stdout=out, stderr=subprocess.DEVNULL, timeout=timeout)
        elapsed = time.monotonic() - started
        out.seek(0)
        return out.read().decode(errors="replace"), elapsed


def kills(tool, older, temp, count, expected):
    """count runs killed at a random moment of their first second, then one that runs on."""
    alone = None
    for _ in range(2):  # the second: the first may start what later runs find started (Wine)
        clear(temp)
        _, alone = run(tool, [older, "1,2,3"], temp)
    clear(temp)
    rng = random.Random(19)
    left = []
    for _ in range(count):
        process = subprocess.Popen(tool + [older, "1,2,3"], env=tool_env(temp), stdout=subprocess.DEVNULL,
                                   start_new_session=True)
        time.sleep(rng.uniform(0.05, 0.9) * alone)
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        left.append((copies(temp), space(temp)))
    time.sleep(0.5)  # under Wine the server closes a killed process's files a moment later
    after_kills = (copies(temp), space(temp))
    out, _ = run(tool, [older, "1,2,3"], temp)
    after_run = (copies(temp), space(temp))
    print(f"{count} runs killed at random in their first {alone:.2f} s: {after_kills[0]} copies, "
          f"{after_kills[1] / 1e6:.0f} MB left in the temporary folder (after each kill: "
          + ", ".join(f"{c}/{b / 1e6:.0f} MB" for c, b in left) + "); after one more run "
          f"({'answered' if out == expected else 'did not answer: ' + out.splitlines()[0] if out else 'no output'}): "
          f"{after_run[0]} copies, {after_run[1] / 1e6:.0f} MB")


def together(tool, older, temp, count, expected, warm, label):
    """count runs started at once; the peak space taken in temp while they run."""
    clear(temp)
    if warm:
        run(tool, [older, "1,2,3"], temp)
    base = space(temp)
    peak = [base]
    stop = threading.Event()

    def watch():
        while not stop.is_set():
            peak[0] = max(peak[0], space(temp))
            time.sleep(0.005)

    watcher = threading.Thread(target=watch)
    watcher.start()
    started = time.monotonic()
    files = [tempfile.TemporaryFile() for _ in range(count)]
    processes = [subprocess.Popen(tool + [older, "1,2,3"], env=tool_env(temp), stdout=f, stderr=subprocess.DEVNULL)
                 for f in files]
    for p in processes:
        p.wait()
    elapsed = time.monotonic() - started
    outs = []
    for f in files:
        f.seek(0)
        outs.append(f.read().decode(errors="replace"))
        f.close()
    stop.set()
    watcher.join()
    answered = sum(out == expected for out in outs)
    failures = sorted({out.splitlines()[0][:150] for out in outs if out != expected and out})
    print(f"{count} runs together {label}({'a copy there already' if warm else 'no copy there'}): "
          f"{answered} of {count} answered in {elapsed:.2f} s, peak {peak[0] / 1e6:.0f} MB in the "
          f"temporary folder ({base / 1e6:.0f} MB before), {copies(temp)} copies after"
          + "".join(f"\n    failed: {f}" for f in failures))


def repeated(tool, older, current, temp, runs, cores):
    """The median time of a repeated run on the older store and on the current one."""
    prefix = ["taskset", "-c", cores] if cores else []
    clear(temp)
    run(tool, [older, "1,2,3,999999999"], temp)  # the first run makes what later ones reuse
    times = {}
    for name, db in (("older", older), ("current", current)):
        run(prefix + tool, [db, "1,2,3,999999999"], temp)
        samples = []
        for _ in range(runs):
            _, t = run(prefix + tool, [db, "1,2,3,999999999"], temp)
            samples.append(t)
        times[name] = statistics.median(samples)
    print(f"repeated run{' on cores ' + cores if cores else ''}: older store {times['older'] * 1e3:.0f} ms, "
          f"current-model store {times['current'] * 1e3:.0f} ms (medians of {runs}), "
          f"ratio {times['older'] / times['current']:.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("older")
    parser.add_argument("current")
    parser.add_argument("temp")
    parser.add_argument("--tmpfs")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--only", default="kills,together,repeated")
    a = parser.parse_args()
    tool = a.tool.split()
    global WINE
    WINE = tool[0] == "wine"
    os.makedirs(a.temp, exist_ok=True)
    expected, _ = run(tool, [a.current, "1,2,3"], a.temp)
    assert expected == "true,true,true\n", expected
    print(f"store: {os.path.getsize(os.path.join(a.older, 'data.mdb')) / 1e6:.0f} MB data.mdb; tool: {a.tool}")
    only = a.only.split(",")
    if "kills" in only:
        kills(tool, a.older, a.temp, 10, expected)
    if "together" in only:
        together(tool, a.older, a.temp, 10, expected, False, "")
        together(tool, a.older, a.temp, 10, expected, True, "")
        if a.tmpfs:
            together(tool, a.older, a.tmpfs, 10, expected, False, f"on a {shutil.disk_usage(a.tmpfs).total / 1e9:.1f} GB tmpfs ")
    if "repeated" in only:
        repeated(tool, a.older, a.current, a.temp, a.runs, None)
        repeated(tool, a.older, a.current, a.temp, a.runs, "0,1")
    clear(a.temp)
    if a.tmpfs:
        clear(a.tmpfs)


if __name__ == "__main__":
    main()
