"""The tool beside the library's own query held to 1 to 8 cores (bench/run, or alone).

    python3 bench/cores.py BIN_DIR PRODUCTION_DATA ROUNDS [CORES...]

For each core count n, both sides are held to cores 0 to n - 1 (`taskset`), fresh processes
taking turns: in each round every command runs once, the tool and its floor one after the
other, so a burst of load on a shared machine falls on both. For the one-id check, 10,000
absent ids and the 47-record export it prints the tool's and the floor's medians, their
ratio against the target for n, and how much of the n cores the tool uses: its median on
one core over n times its median on n (the one-id check is the case judged by it). CORES
(default 1 to 8) limits the table to those counts; 1 among them, for the cores used. Exits
with status 1 when a target is not met.
"""

import json
import os
import statistics
import subprocess
import sys
import time

# The ratio of medians against the library's own query, by core count (between the counts
# given, the next lower one's), and the share of the cores used from 2 on.
RATIO_TARGETS = {1: 1.00, 2: 0.55, 4: 0.30, 8: 0.15}
CORES_USED_TARGET = 0.85


def ratio_target(cores):
    return RATIO_TARGETS[max(n for n in RATIO_TARGETS if n <= cores)]


def one_run(command):
    """The wall time of one run in seconds, its output thrown away."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    child.wait()
    return time.perf_counter() - start


def main():
    bin_dir, production_data, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    core_counts = sorted({1, *(int(n) for n in sys.argv[4:])}) if len(sys.argv) > 4 else range(1, 9)
    prod = os.path.join(production_data, "db")
    with open(os.path.join(production_data, "layout.json")) as layout_file:
        layout = json.load(layout_file)
    last, exported = layout["lastResultId"], layout["exportedResultId"]
    tool = os.path.join(bin_dir, "results-reader")
    floor = os.path.join(bin_dir, "engine-floor")
    absent = ",".join(str(i) for i in range(last + 1, last + 10_001))
    cases = [
        ("1 id", [tool, prod, str(last)], [floor, "--floor=one-query", prod, str(last)]),
        ("10,000 absent ids", [tool, prod, absent], [floor, "--floor=one-query", prod, absent]),
        ("47-record export", [tool, "-m", prod, str(exported)], [floor, "--floor=query-only", "-m", prod, str(exported)]),
    ]
    commands = {}
    for cores in core_counts:
        held = ["taskset", "-c", f"0-{cores - 1}"]
        for name, tool_command, floor_command in cases:
            commands[(cores, name)] = (held + tool_command, held + floor_command)
    times = {key: ([], []) for key in commands}
    started = time.monotonic()
    load = os.getloadavg()[0]
    for command_pair in commands.values():  # warm-up: the store in the page cache
        one_run(command_pair[0])
        one_run(command_pair[1])
    for round_number in range(rounds):
        for key, (tool_command, floor_command) in commands.items():
            # Which side goes first changes each round.
            pair = [(0, tool_command), (1, floor_command)]
            for side, command in pair if round_number % 2 == 0 else reversed(pair):
                times[key][side].append(one_run(command))
    medians = {key: (statistics.median(t), statistics.median(f)) for key, (t, f) in times.items()}

    print(f"the tool held to {', '.join(map(str, core_counts))} cores beside the library's own query (the 47-record export: its query alone);"
          f" {rounds} rounds of fresh processes taking turns; load average {load:.2f} at the start,"
          f" {os.getloadavg()[0]:.2f} at the end, of {os.cpu_count()} cores")
    print(f"{'case':20} {'cores':>5} {'tool ms':>9} {'floor ms':>9} {'ratio':>7} {'target':>7}"
          f" {'cores used':>11} {'target':>7}  verdict")
    failed = 0
    for name, _, _ in cases:
        one_core = medians[(1, name)][0]
        for cores in core_counts:
            tool_median, floor_median = medians[(cores, name)]
            ratio = tool_median / floor_median
            used = one_core / (cores * tool_median)
            judged_used = name == "1 id" and cores > 1
            met = ratio <= ratio_target(cores) and (not judged_used or used >= CORES_USED_TARGET)
            failed += not met
            print(f"{name:20} {cores:>5} {tool_median * 1e3:>9.1f} {floor_median * 1e3:>9.1f} {ratio:>7.3f}"
                  f" {ratio_target(cores):>7.2f} {used:>11.2f} {CORES_USED_TARGET if judged_used else '':>7}"
                  f"  {'met' if met else 'NOT MET'}")
    print(f"the table took {time.monotonic() - started:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
