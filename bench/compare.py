"""Times the tool beside its comparisons for each case and measures peak memory (bench/run).

    python3 bench/compare.py BIN_DIR BENCH_DATA PRODUCTION_DATA RUNS SAMPLE_DATA BEFORE_TOOL

BIN_DIR holds results-reader, engine-floor, export-phases and the library; BENCH_DATA/db is
the benchmark database of the big results, PRODUCTION_DATA/db the database of a million
sub-measurement records, whose layout (the last result id, the id of the 47-record result)
is in PRODUCTION_DATA/layout.json; SAMPLE_DATA/db is the sample database of the demo, and
BEFORE_TOOL the tool as it was before its reads became one snapshot per run.

The scans of the million records, and the export of the million values, are timed twice: on
all the machine's cores, and with both sides held to two of them (`taskset -c 0,1`).

Each case runs the tool and what it is set against (an engine floor, or the tool itself on a
smaller question) under hyperfine, in rounds that take turns, so both meet the same load; the ratio is the
tool's median time over the other's, which a shared machine's bursts of load move less than
the means (those are shown too). A case whose tool run takes longer than the case's cap
is not timed by hyperfine: the one run is stopped at the cap, the ratio is given as at
least the cap over the comparison, and the tool's time is estimated from a run on a
hundredth of the ids. The peak resident memory of one more run of each is read from the
kernel's accounting of the finished child (ru_maxrss), and the tool's excess over the floor
is set against the size of the JSON text it printed.
"""

import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

# Ratios of the cases of the earlier benchmark before the read path became one query per
# run: the middle of three runs of bench/run (bench/README.md). Those cases are judged by
# them: no regression, within the spread that the shared machine gives runs of one day
# (up to 25 %).
BEFORE = {
    "export of result 1, per-query floor": 2.2,
    "existence check of ids 1 to 10,000": 0.9,
    "existence check of id 1": 1.17,
    "export of result 2": 1.40,
    "export of result 3": 1.37,
}
TOLERANCE = 1.25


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


def one_run(command, cap):
    """The wall time of one run, or None when it was stopped at `cap` seconds."""
    start = time.monotonic()
    try:
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=cap, check=False)
    except subprocess.TimeoutExpired:
        return None
    return time.monotonic() - start


def hyperfine(commands, warmup, runs):
    """Times the commands with hyperfine in up to five rounds, each command's runs of a round
    after the other's, so that a burst of load on the shared machine falls on both; returns
    per command its pooled times: median, mean, stddev, min, and the mean user and system
    time, in seconds."""
    rounds = max(1, min(5, runs // 2))
    times = [[] for _ in commands]
    cpu = [[0.0, 0.0] for _ in commands]
    for round_number in range(rounds):
        count = runs // rounds + (1 if round_number < runs % rounds else 0)
        with tempfile.NamedTemporaryFile(suffix=".json") as report:
            subprocess.run(
                ["hyperfine", "--shell=none", "--style=none", f"--warmup={warmup if round_number == 0 else 0}",
                 f"--runs={count}", f"--export-json={report.name}", *[" ".join(c) for c in commands]],
                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(report.name) as results:
                for i, result in enumerate(json.load(results)["results"]):
                    times[i] += result["times"]
                    cpu[i][0] += result["user"] * len(result["times"])
                    cpu[i][1] += result["system"] * len(result["times"])
    pooled = []
    for command_times, (user, system) in zip(times, cpu):
        pooled.append({"median": statistics.median(command_times), "mean": statistics.fmean(command_times),
                       "stddev": statistics.stdev(command_times) if len(command_times) > 1 else 0.0,
                       "min": min(command_times), "user": user / len(command_times),
                       "system": system / len(command_times)})
    return pooled


class Case:
    def __init__(self, name, tool, other, against, target=None, runs=None, cap=60.0, ids=None):
        self.name, self.tool, self.other, self.against = name, tool, other, against
        self.target, self.runs, self.cap, self.ids = target, runs, cap, ids


def ids_argument(ids):
    return ",".join(str(i) for i in ids)


def shown(arguments):
    text = " ".join(arguments)
    return text if len(text) < 70 else text[:60] + "..."


def main():
    bin_dir, bench_data, production_data, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    sample_data, before_tool = sys.argv[5], sys.argv[6]
    db = os.path.join(bench_data, "db")
    prod = os.path.join(production_data, "db")
    sample = os.path.join(sample_data, "db")
    with open(os.path.join(production_data, "layout.json")) as layout_file:
        layout = json.load(layout_file)
    last, exported = layout["lastResultId"], layout["exportedResultId"]
    tool = os.path.join(bin_dir, "results-reader")
    floor = os.path.join(bin_dir, "engine-floor")
    one_query, query_only = [floor, "--floor=one-query"], [floor, "--floor=query-only"]
    two_cores = ["taskset", "-c", "0,1"]
    # 10,000 ids of results spread over the whole store, and 10,000 ids past the last.
    present = [1 + k * (last // 10_000) for k in range(10_000)]
    absent = list(range(last + 1, last + 10_001))

    # One id: the last result, so that the whole store is scanned before its records are met.
    single = [prod, str(last)]
    scans = [
        ("existence check, 1 id", single, single, None),
        ("existence check, 10,000 absent ids", [prod, ids_argument(absent)], [prod, ids_argument(absent)], absent),
        ("existence check, 10,000 present ids", [prod, ids_argument(present)], [prod, ids_argument(present)], present),
    ]
    cases = []
    for name, arguments, against, ids in scans:
        cases.append(Case(name, [tool, *arguments], [*one_query, *against], "one-query floor", 0.35,
                          20 * runs if ids is None else 4 * runs, ids=ids))
        cases.append(Case(name + ", 2 cores", [*two_cores, tool, *arguments], [*two_cores, *one_query, *against],
                          "one-query floor", 0.75, 20 * runs if ids is None else 4 * runs, ids=ids))
    exporting = ["-m", prod, str(exported)]
    cases += [
        Case("export, result of 47 records", [tool, *exporting], [*query_only, *exporting], "query on resultId", 0.35,
             4 * runs),
        Case("export, result of 47 records, 2 cores", [*two_cores, tool, *exporting],
             [*two_cores, *query_only, *exporting], "query on resultId", 0.75, 4 * runs),
        Case("export of result 1 (1M values)", [tool, "-m", db, "1"], [*one_query, "-m", db, "1"],
             "one-query floor", 0.45, runs),
        Case("export of result 1 (1M values), 2 cores", [*two_cores, tool, "-m", db, "1"],
             [*two_cores, *one_query, "-m", db, "1"], "one-query floor", 1.0, runs),
        Case("one id on the sample database", [tool, sample, "1"], [before_tool, sample, "1"], "the tool before",
             1.1, 50 * runs),
    ]
    todays = [
        Case("export of result 1, per-query floor", [tool, "-m", db, "1"], [floor, "-m", db, "1"],
             "per-query floor", runs=runs),
        Case("existence check of ids 1 to 10,000", [tool, db, ids_argument(range(1, 10_001))],
             [floor, db, ids_argument(range(1, 10_001))], "per-query floor", runs=max(3, runs // 2)),
        Case("existence check of id 1", [tool, db, "1"], [floor, db, "1"], "per-query floor", runs=50 * runs),
        Case("export of result 2", [tool, "-m", db, "2"], [floor, "-m", db, "2"], "per-query floor", runs=10 * runs),
        Case("export of result 3", [tool, "-m", db, "3"], [floor, "-m", db, "3"], "per-query floor", runs=10 * runs),
    ]
    for case in todays:
        case.target = BEFORE[case.name] * TOLERANCE

    started = time.monotonic()
    print(f"machine: {cpu_name()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}; "
          f"load average at start {os.getloadavg()[0]:.2f}")
    print(f"databases: {prod} ({layout['records']:,} records, results 1 to {last}; "
          f"the 47-record result is {exported}), {db}, {sample}")
    failed = 0
    timed = {}

    def row(name, tool_ms, other_ms, ratio, target, verdict, against):
        target_text = "" if target is None else f"{target:.2f}"
        print(f"{name:46} {tool_ms:>17} {other_ms:>17} {ratio:>15} {target_text:>6}  {verdict:8} vs {against}")

    def timing(result):
        return f"{result['median'] * 1e3:.1f} ±{result['stddev'] * 1e3:.1f}"

    def run_case(case):
        nonlocal failed
        probe = one_run(case.tool, case.cap)
        if probe is None:
            other = hyperfine([case.other], 3, case.runs)[0]
            bound = case.cap / other["median"]
            verdict = "NOT MET" if case.target is not None and bound > case.target else "capped"
            failed += verdict == "NOT MET"
            row(case.name, f"> {case.cap * 1e3:.0f}", timing(other), f"> {bound:.0f}", case.target, verdict,
                case.against)
            part = case.ids[::100] if case.ids else []  # spread as the ids are: an early match ends a query sooner
            sample = one_run([*case.tool[:-1], ids_argument(part)], case.cap) if part else None
            estimate = "" if sample is None else (
                f"; {len(part)} of the ids took {sample:.2f} s, so all would take about {sample * 100:.0f} s,"
                f" {sample * 100 / other['median']:.0f} x")
            print(f"{'':46} capped: the tool's one run was stopped after {case.cap:.0f} s{estimate}")
            return
        warmup = 1 if probe > 0.5 else 3
        count = max(2, min(case.runs, int(30 / probe))) if probe > 0.5 else case.runs
        t, o = hyperfine([case.tool, case.other], warmup, count)
        timed[case.name] = (t, o)
        ratio = t["median"] / o["median"]
        verdict = "-" if case.target is None else ("met" if ratio <= case.target else "NOT MET")
        failed += verdict == "NOT MET"
        row(case.name, timing(t), timing(o), f"{ratio:.3f}", case.target, verdict, case.against)
        print(f"{'':46} means {t['mean'] / o['mean']:.3f}; min {t['min'] * 1e3:.1f} / {o['min'] * 1e3:.1f} = {t['min'] / o['min']:.3f};"
              f" user+sys {(t['user'] + t['system']) * 1e3:.1f} / {(o['user'] + o['system']) * 1e3:.1f}"
              f" = {(t['user'] + t['system']) / (o['user'] + o['system']):.3f}; {count} runs"
              f"   ({shown(case.tool[1:])})")

    header = f"{'case':46} {'tool ms':>17} {'against ms':>17} {'ratio':>15} {'target':>6}  verdict\n" \
             f"{'':46} {'median ±σ':>17} {'median ±σ':>17} {'of medians':>15}"
    print()
    print(header)
    for case in cases:
        run_case(case)

    # The floors themselves on the ten thousand ids, for what the one query costs as it
    # visits the records of many results.
    f10, f1 = hyperfine([[*one_query, prod, ids_argument(present)], [*one_query, *single]], 2, runs)
    row("(one-query floor, 10,000 present ids)", timing(f10), timing(f1), f"{f10['median'] / f1['median']:.3f}", None,
        "-", "the floor, 1 id")

    print()
    print(f"the earlier cases, judged by their ratio before (bench/README.md) with {TOLERANCE - 1:.0%} of room:")
    print(header)
    for case in todays:
        run_case(case)

    # The export in one process, without its start and end: the query alone, the whole on
    # every core and held to one; beside the floor's fastest run, the last shows how much of
    # the one-thread work the threads must share out.
    phases = subprocess.run([os.path.join(bin_dir, "export-phases"), db, "1", "3"], check=True,
                            capture_output=True, text=True).stdout.strip()
    print()
    print(f"export of result 1 in one process: {phases}")
    if ", " in phases and " ms on 1;" in phases and "export of result 1 (1M values)" in timed:
        single_ms = float(phases.split(" ms on 1;")[0].rsplit(", ", 1)[1])
        floor_ms = timed["export of result 1 (1M values)"][1]["min"] * 1e3
        print(f"  the whole export on one core is {single_ms / floor_ms:.2f} x the one-query floor's fastest run"
              f" ({floor_ms:.1f} ms)")

    print()
    print("peak resident memory (ru_maxrss), tool beside the one-query floor, and the JSON text printed"
          " (the target is the big export's):")
    for name, arguments in [("export of result 1", ["-m", db, "1"]), ("export of result 2", ["-m", db, "2"]),
                            ("export of result 3", ["-m", db, "3"]),
                            ("export of the 47-record result", ["-m", prod, str(exported)])]:
        judged = name == "export of result 1"
        tool_kb, text = peak_rss_kb([tool, *arguments])
        floor_kb, _ = peak_rss_kb([*one_query, *arguments])
        if not text.startswith(b"{"):
            print(f"  {name}: the tool printed no document: {text[:200]!r}")
            failed += 1
            continue
        excess = (tool_kb - floor_kb) * 1024
        ratio = excess / len(text)
        verdict = ("met" if ratio <= 3 else "NOT MET") if judged else "-"
        failed += verdict == "NOT MET"
        print(f"  {name}: tool {tool_kb / 1024:.1f} MiB, floor {floor_kb / 1024:.1f} MiB, excess "
              f"{excess / 2**20:.1f} MiB; JSON {len(text) / 2**20:.2f} MiB ({len(text)} bytes); "
              f"excess / JSON = {ratio:.2f}{' (target 3)' if judged else ''}  {verdict}")
    for name, arguments in [("existence check of 10,000 present ids", [prod, ids_argument(present)]),
                            ("existence check of ids 1 to 10,000", [db, ids_argument(range(1, 10_001))])]:
        if name.endswith("present ids") and "existence check, 10,000 present ids" not in timed:
            print(f"  {name}: not measured, the case was capped")
            continue
        tool_kb, _ = peak_rss_kb([tool, *arguments])
        floor_kb, _ = peak_rss_kb([*one_query, *arguments])
        print(f"  {name}: tool {tool_kb / 1024:.1f} MiB, floor {floor_kb / 1024:.1f} MiB")
    print()
    print(f"the cases took {time.monotonic() - started:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
