#!/usr/bin/env python3
"""Calling results-reader from a program: both modes, and the three kinds of output told apart.

    python3 examples/call_results_reader.py TOOL DATABASE

TOOL is the path of results-reader (or results-reader.exe), DATABASE the database folder.
The test command runs this on the sample database (examples/make_sample_database.cpp).
"""
import json
import re
import subprocess
import sys

# One line of truth values, one per id: the existence check's answer.
TRUTH_VALUES = re.compile(r"(true|false)(,(true|false))*")

# Windows takes at most 32,767 characters for a whole command line, the program's path
# included; Linux at most 131,071 bytes for one argument. One run's ids stay well below both.
IDS_PER_RUN_CHARACTERS = 30000


class ToolFailure(Exception):
    """The tool's failure report: the failure's text, then the call stack where it arose."""

    def __init__(self, text, stack):
        super().__init__(text)
        self.text = text
        self.stack = stack


def run(tool, arguments):
    """Runs the tool once; gives its one line of output, or raises ToolFailure."""
    # The output is UTF-8 on every system, so it is decoded as such, never in the locale's
    # code page; the exit status is 0 after every run, a failed one too.
    completed = subprocess.run([tool, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=300)
    if completed.returncode != 0:
        raise RuntimeError(f"{tool} did not run to its end (exit status {completed.returncode})")
    output = completed.stdout.decode("utf-8")
    first, _, rest = output.partition("\n")
    if rest == "" and (TRUTH_VALUES.fullmatch(first) or first.startswith("{")):
        return first
    # Anything else is a failure report: its text (one line as a rule; the report that the
    # library cannot be loaded has two) up to the line that begins "Stacktrace: ".
    text, _, stack = output.partition("\nStacktrace: ")
    raise ToolFailure(text, stack)


def exists(tool, database, ids):
    """Whether the database holds a sub-measurement of each result id, in the order given."""
    answers, batch, length = [], [], 0
    for id in ids:
        text = str(int(id))
        if batch and length + 1 + len(text) > IDS_PER_RUN_CHARACTERS:
            answers += exists_in_one_run(tool, database, batch)
            batch, length = [], 0
        length += len(text) + (1 if batch else 0)
        batch.append(text)
    return answers + (exists_in_one_run(tool, database, batch) if batch else [])


def exists_in_one_run(tool, database, ids):
    # "--" first: a negative id, or a folder whose name begins with "-", is then no option.
    # An id is a number, so it never holds the "," that separates the ids.
    line = run(tool, ["--", database, ",".join(ids)])
    if not TRUTH_VALUES.fullmatch(line):
        raise RuntimeError(f"not an existence check's answer: {line[:80]}")
    return [answer == "true" for answer in line.split(",")]


def export(tool, database, result_id, names=None):
    """The export document of one result, with the sub-measurements of the names given (all
    of those stored when names is None)."""
    arguments = ["--measurements", "--", database, str(int(result_id))]
    if names is not None:
        # The names travel joined with ",", so a name that holds one cannot be asked for;
        # without names, the export holds every name stored for the result.
        if not names or any("," in name for name in names):
            raise ValueError("names must be given, none with a ','")
        arguments.append(",".join(names))
    line = run(tool, arguments)
    if not line.startswith("{"):
        raise RuntimeError(f"not an export document: {line[:80]}")
    return json.loads(line)


def main():
    tool, database = sys.argv[1:3]
    print("results 1, 2, 3 have sub-measurements:", exists(tool, database, [1, 2, 3]))
    many = exists(tool, database, range(100000, 110000))
    print(f"results 100000 to 109999: {many.count(True)} of {len(many)} have sub-measurements")

    document = export(tool, database, 1, ["Temperature", "Current"])
    for data in document["measurementData"]:
        for submeasure in data["submeasure"]:
            values = [value["value"] for value in submeasure["flawedValues"]]
            print(f"result 1, {submeasure['name']} in {submeasure['unit']}: {values}")
    print("result 1 discharging:", document["dischargingData"])
    print("result -5:", export(tool, database, -5))

    try:
        exists(tool, database, [1, 2**63])  # beyond the 64-bit range
    except ToolFailure as failure:
        print("failure:", failure.text)
        print("with a call stack:", failure.stack.startswith("#0 "))


if __name__ == "__main__":
    main()
