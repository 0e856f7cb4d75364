"""Times the tool beside the engine floor for each case and measures peak memory (bench/run).

    python3 bench/compare.py BIN_DIR DATA_DIR RUNS

BIN_DIR holds results-reader, engine-floor and the library; DATA_DIR/db is the benchmark
database. Each case runs both programs with the same arguments under one hyperfine call;
the ratio is the tool's mean time over the floor's. The peak resident memory of one more
run of each is read from the kernel's accounting of the finished child (ru_maxrss), and
the tool's excess over the floor is set against the size of the JSON text it printed.
"""

import json
import os
import platform
import subprocess
import sys
import tempfile


def cpu_name():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def peak_rss_kb(command):
    """Runs the command once with its output captured; returns (peak RSS in KB, output)."""
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen(command, stdout=out, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(child.pid, 0)
        out.seek(0)
        return usage.ru_maxrss, out.read()


def hyperfine(commands, warmup, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        subprocess.run(
            ["hyperfine", "--shell=none", "--style=none", f"--warmup={warmup}", f"--runs={runs}",
             f"--export-json={report.name}", *[" ".join(c) for c in commands]],
            check=True, stdout=subprocess.DEVNULL)
        return json.load(open(report.name))["results"]


def main():
    bin_dir, data_dir, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    db = os.path.join(data_dir, "db")
    tool = os.path.join(bin_dir, "results-reader")
    floor = os.path.join(bin_dir, "engine-floor")
    ten_thousand = ",".join(str(i) for i in range(1, 10_001))

    # name, arguments, target ratio (None: shown, not judged), warm-up runs, timed runs
    cases = [
        ("export, 50 names x 20,000 measure values", ["-m", db, "1"], 1.25, 2, runs),
        ("existence check, 10,000 ids", [db, ten_thousand], 1.2, 1, max(3, runs // 2)),
        ("existence check, single id", [db, "1"], 1.1, 10, 20 * runs),
        ("export, 20 names x 1,000 flawed-value records", ["-m", db, "2"], None, 5, 4 * runs),
        ("export, 20 names x flawed-values text of 1,000", ["-m", db, "3"], None, 5, 4 * runs),
    ]

    print(f"machine: {cpu_name()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}; "
          f"load average at start {os.getloadavg()[0]:.2f}")
    print()
    print(f"{'case':48} {'tool ms':>16} {'floor ms':>16} {'ratio':>13} {'target':>7}  verdict")
    failed = 0
    for name, arguments, target, warmup, count in cases:
        shown = arguments if len(" ".join(arguments)) < 80 else arguments[:1] + ["1,2,...,10000"]
        results = hyperfine([[tool, *arguments], [floor, *arguments]], warmup, count)
        t, f = results[0], results[1]
        ratio = t["mean"] / f["mean"]
        spread = ratio * ((t["stddev"] / t["mean"]) ** 2 + (f["stddev"] / f["mean"]) ** 2) ** 0.5
        verdict = "-" if target is None else ("met" if ratio <= target else "NOT MET")
        failed += verdict == "NOT MET"
        if arguments == ["-m", db, "1"]:
            export_floor_ms = f["min"] * 1e3  # best against best, as export-phases gives its best
        print(f"{name:48} {t['mean'] * 1e3:9.1f} ±{t['stddev'] * 1e3:5.1f} {f['mean'] * 1e3:9.1f} ±{f['stddev'] * 1e3:5.1f}"
              f" {ratio:6.3f} ±{spread:5.3f} {'' if target is None else f'{target:.2f}':>7}  {verdict}")
        print(f"{'':48} min {t['min'] * 1e3:.1f} / {f['min'] * 1e3:.1f} = {t['min'] / f['min']:.3f};"
              f" user+sys {(t['user'] + t['system']) * 1e3:.1f} / {(f['user'] + f['system']) * 1e3:.1f}"
              f" = {(t['user'] + t['system']) / (f['user'] + f['system']):.3f}   ({' '.join(shown[-1:])})")

    # What the encoding alone costs: the export's ratio cannot come under 1 + that over the floor.
    phases = subprocess.run([os.path.join(bin_dir, "export-phases"), db, "1", "3"], check=True,
                            capture_output=True, text=True).stdout.strip()
    encoding_ms = float(phases.split("encoding ")[1].split(" ms")[0])
    print()
    print(f"export of result 1 in two halves, in one process: {phases}")
    print(f"  the encoding alone is {encoding_ms / export_floor_ms:.2f} of the floor's fastest whole run "
          f"({export_floor_ms:.1f} ms), so the export's ratio is at least {1 + encoding_ms / export_floor_ms:.2f}")

    print()
    print("peak resident memory (ru_maxrss), tool beside floor, and the JSON text printed:")
    for name, arguments in [("export of result 1", ["-m", db, "1"]), ("export of result 2", ["-m", db, "2"]),
                            ("export of result 3", ["-m", db, "3"])]:
        tool_kb, text = peak_rss_kb([tool, *arguments])
        floor_kb, _ = peak_rss_kb([floor, *arguments])
        if not text.startswith(b"{"):
            print(f"  {name}: the tool printed no document: {text[:200]!r}")
            failed += 1
            continue
        excess = (tool_kb - floor_kb) * 1024
        ratio = excess / len(text)
        verdict = "met" if ratio <= 3 else "NOT MET"
        failed += verdict == "NOT MET"
        print(f"  {name}: tool {tool_kb / 1024:.1f} MiB, floor {floor_kb / 1024:.1f} MiB, excess "
              f"{excess / 2**20:.1f} MiB; JSON {len(text) / 2**20:.1f} MiB ({len(text)} bytes); "
              f"excess / JSON = {ratio:.2f} (target 3)  {verdict}")
    tool_kb, _ = peak_rss_kb([tool, db, ten_thousand])
    floor_kb, _ = peak_rss_kb([floor, db, ten_thousand])
    print(f"  existence check of 10,000 ids: tool {tool_kb / 1024:.1f} MiB, floor {floor_kb / 1024:.1f} MiB")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
