#!/usr/bin/env python3
"""Calling results-reader from a program: both modes, the three kinds of output told apart,
and every way a call can fail raised as one kind of exception.

    python3 examples/call_results_reader.py TOOL DATABASE

TOOL is the path of results-reader (or results-reader.exe), DATABASE the database folder.
Copy what serves you: exists() and export() are the calls, ResultsReaderError the one
exception they raise for the tool's failure report or a run that went wrong.
"""
USAGE = "usage: call_results_reader.py TOOL DATABASE"
import json
import re
import subprocess
import sys

# One line of truth values, one per id: the existence check's answer.
TRUTH_VALUES = re.compile(r"(true|false)(,(true|false))*")

# Windows takes at most 32,767 characters for a whole command line, the program's path
# included; Linux at most 131,071 bytes for one argument. One run's ids stay well below both.
IDS_PER_RUN_CHARACTERS = 30000

# The time a run may take unless the call says otherwise (timeout=SECONDS). A run takes well
# below a second as a rule; a store on a slow disk or a very large export may take longer.
TIMEOUT_SECONDS = 300

# No console window opens for the tool when a program without a console calls it.
CREATION_FLAGS = subprocess.CREATE_NO_WINDOW if sys.platform == "win32" else 0


class ResultsReaderError(Exception):
    """Every way a call can fail. stderr holds what the tool's process wrote there, as a
    rule nothing; when the tool could not start, the system's loader says why there."""

    def __init__(self, message, stderr=""):
        super().__init__(message + (f"; its standard error: {stderr.strip()}" if stderr.strip() else ""))
        self.stderr = stderr


class ToolFailure(ResultsReaderError):
    """The tool's failure report: the failure's text, then the call stack where it arose."""

    def __init__(self, text, stack, stderr=""):
        super().__init__(text, stderr)
        self.text = text
        self.stack = stack


class ToolMissing(ResultsReaderError):
    """There is no program at the tool's path."""


class ToolNotStarted(ResultsReaderError):
    """The tool could not be started, or ended at once without output: not a program for
    this system, not executable, or a library it needs missing (stderr tells which)."""


class ToolTimedOut(ResultsReaderError):
    """The tool did not end within the time allowed, and was killed."""


class ToolKilled(ResultsReaderError):
    """The tool did not run to its end: it was killed, or ended with a status other than 0."""


class UnexpectedOutput(ResultsReaderError):
    """The tool's output is not the answer asked for, or not one answer per id."""


def run(tool, arguments, timeout):
    """Runs the tool once, for at most timeout seconds; gives its one line of output, or
    raises ResultsReaderError."""
    # The output is UTF-8 on every system, so it is decoded as such, never in the locale's
    # code page; the exit status is 0 after every run, a failed one too.
    try:
        completed = subprocess.run([tool, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=timeout,
                                   creationflags=CREATION_FLAGS)
    except FileNotFoundError as error:
        raise ToolMissing(f"{tool}: no such program ({error.strerror})") from error
    except subprocess.TimeoutExpired as error:
        raise ToolTimedOut(f"{tool} did not end within {timeout} s",
                           (error.stderr or b"").decode("utf-8", "replace")) from error
    except OSError as error:
        raise ToolNotStarted(f"{tool} could not be started ({error.strerror})") from error
    stderr = completed.stderr.decode("utf-8", "replace")
    if completed.returncode < 0:
        raise ToolKilled(f"{tool} was killed by signal {-completed.returncode}", stderr)
    if completed.returncode != 0:
        # The tool itself ends with status 0 after every run: a dynamic linker or loader
        # that refuses to start it ends it otherwise, having printed nothing on stdout.
        kind = ToolNotStarted if not completed.stdout else ToolKilled
        raise kind(f"{tool} did not run to its end (exit status {completed.returncode})", stderr)
    try:
        output = completed.stdout.decode("utf-8")
    except UnicodeDecodeError as error:
        raise UnexpectedOutput(f"{tool} printed what is not UTF-8", stderr) from error
    first, _, rest = output.partition("\n")
    if rest == "" and (TRUTH_VALUES.fullmatch(first) or first.startswith("{")):
        return first
    if "\nStacktrace: " not in output:
        raise UnexpectedOutput(f"{tool} printed neither an answer nor a failure report: {output[:80]!r}", stderr)
    # Anything else is a failure report: its text (one line as a rule; the report that the
    # library cannot be loaded has two) up to the line that begins "Stacktrace: ".
    text, _, stack = output.partition("\nStacktrace: ")
    raise ToolFailure(text, stack, stderr)


def exists(tool, database, ids, timeout=TIMEOUT_SECONDS):
    """Whether the database holds a sub-measurement of each result id, in the order given.
    The ids must be integers: 1.9 or "1" is refused, not read as 1. Each run of the tool
    may take timeout seconds."""
    answers, batch, length = [], [], 0
    for id in ids:
        text = id_text(id)
        if batch and length + 1 + len(text) > IDS_PER_RUN_CHARACTERS:
            answers += exists_in_one_run(tool, database, batch, timeout)
            batch, length = [], 0
        length += len(text) + (1 if batch else 0)
        batch.append(text)
    return answers + (exists_in_one_run(tool, database, batch, timeout) if batch else [])


def id_text(id):
    # bool is an int in Python, but True is no result id. An int subclass (an IntEnum, say)
    # goes out as its number: str() of one may give its name.
    if not isinstance(id, int) or isinstance(id, bool):
        raise TypeError(f"a result id is an integer, not {id!r}")
    return format(id, "d")


def exists_in_one_run(tool, database, ids, timeout):
    # "--" first: a negative id, or a folder whose name begins with "-", is then no option.
    # An id is a number, so it never holds the "," that separates the ids.
    line = run(tool, ["--", database, ",".join(ids)], timeout)
    if not TRUTH_VALUES.fullmatch(line):
        raise UnexpectedOutput(f"not an existence check's answer: {line[:80]}")
    answers = [answer == "true" for answer in line.split(",")]
    if len(answers) != len(ids):
        raise UnexpectedOutput(f"{len(answers)} answers for {len(ids)} ids")
    return answers


def export(tool, database, result_id, names=None, timeout=TIMEOUT_SECONDS):
    """The export document of one result, with the sub-measurements of the names given, a
    list of texts (all of those stored when names is None). The run may take timeout
    seconds."""
    arguments = ["--measurements", "--", database, id_text(result_id)]
    # A text is a sequence of its characters: "Voltage" would ask for V, o, l, ...
    if isinstance(names, (str, bytes)):
        raise TypeError(f"names is a list of names, not one text: [{names!r}] asks for that name")
    if names is not None:
        # The names travel joined with ",", so a name that holds one cannot be asked for;
        # without names, the export holds every name stored for the result.
        if not names or any("," in name for name in names):
            raise ValueError("names must be given, none with a ','")
        arguments.append(",".join(names))
    line = run(tool, arguments, timeout)
    if not line.startswith("{"):
        raise UnexpectedOutput(f"not an export document: {line[:80]}")
    try:
        return json.loads(line)
    except ValueError as error:
        raise UnexpectedOutput(f"not an export document: {line[:80]}") from error


def main():
    if len(sys.argv) != 3:
        print(USAGE, file=sys.stderr)
        sys.exit(2)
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
