#!/usr/bin/env python3
"""The example caller's own checks, on stand-in tools that misbehave in each way a call can
fail (the caller against the real tools is run by scripts/test-package).

    python3 tests/example_caller/test_call_results_reader.py CALLER [unittest arguments]

CALLER is the call_results_reader.py under test: the packaged one, as integrators get it.
"""
import enum
import importlib.util
import os
import stat
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

CALLER = sys.argv.pop(1) if __name__ == "__main__" else os.environ["EXAMPLE_CALLER"]


def load_caller():
    spec = importlib.util.spec_from_file_location("call_results_reader", CALLER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


caller = load_caller()


class StandInTools(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def tool(self, script, mode=0o755):
        """A stand-in for the tool: a shell script."""
        path = os.path.join(self.folder.name, f"tool{len(os.listdir(self.folder.name))}")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, mode)
        return path

    def assertRaisesCallError(self, kind, call):
        with self.assertRaises(kind) as raised:
            call()
        self.assertIsInstance(raised.exception, caller.ResultsReaderError)
        return raised.exception

    def test_ids_must_be_integers(self):
        never_run = os.path.join(self.folder.name, "never-run")
        for id in (1.9, 1.0, "1", True, None):
            with self.subTest(id=id):
                with self.assertRaises(TypeError):
                    caller.exists(never_run, "db", [1, id])
                with self.assertRaises(TypeError):
                    caller.export(never_run, "db", id)

    def test_names_are_a_list_not_one_text(self):
        never_run = os.path.join(self.folder.name, "never-run")
        for names in ("Voltage", b"Voltage"):
            with self.subTest(names=names):
                with self.assertRaises(TypeError):
                    caller.export(never_run, "db", 1, names)

    def test_the_command_lines(self):
        """Ids go out as their integer values, names joined with ",", both after "--"."""
        class Color(enum.IntEnum):
            RED = 1

        class Id(int):
            def __str__(self):
                return "Id(-5)"

        arguments = os.path.join(self.folder.name, "arguments")
        for answer, call, expected in (
                ("true,false", lambda tool: caller.exists(tool, "db", [Color.RED, Id(-5)]), ["--", "db", "1,-5"]),
                ("{}", lambda tool: caller.export(tool, "-db", Color.RED, ["Voltage", " b"]),
                 ["--measurements", "--", "-db", "1", "Voltage, b"]),
                ("{}", lambda tool: caller.export(tool, "db", Id(-5)), ["--measurements", "--", "db", "-5"])):
            with self.subTest(expected=expected):
                call(self.tool(f'printf "%s\\n" "$@" >{arguments}; echo \'{answer}\''))
                with open(arguments) as f:
                    self.assertEqual(f.read().splitlines(), expected)

    def test_a_usage_line_without_arguments(self):
        for arguments in ([], ["tool"], ["tool", "db", "more"]):
            with self.subTest(arguments=arguments):
                completed = subprocess.run([sys.executable, CALLER, *arguments], capture_output=True, text=True)
                self.assertEqual((completed.returncode, completed.stdout), (2, ""))
                self.assertEqual(completed.stderr, "usage: call_results_reader.py TOOL DATABASE\n")

    def test_one_answer_per_id(self):
        for printed in ("true", "true,false,true"):
            with self.subTest(printed=printed):
                tool = self.tool(f"echo {printed}")
                error = self.assertRaisesCallError(caller.UnexpectedOutput, lambda: caller.exists(tool, "db", [1, 2]))
                self.assertIn("for 2 ids", str(error))
        self.assertEqual(caller.exists(self.tool("echo true,false"), "db", [1, 2]), [True, False])

    def test_the_failure_report(self):
        tool = self.tool('printf \'Invalid result id "x"\\nStacktrace: #0 main (tool+0x1)\\n\'')
        failure = self.assertRaisesCallError(caller.ToolFailure, lambda: caller.exists(tool, "db", [1]))
        self.assertEqual((failure.text, failure.stack), ('Invalid result id "x"', "#0 main (tool+0x1)\n"))

    def test_output_that_is_neither_answer_nor_report(self):
        for script in ("echo hello", "printf 'true\\ntrue\\n'", "echo '{not json'", "printf '\\377\\n'", "true"):
            with self.subTest(script=script):
                self.assertRaisesCallError(caller.UnexpectedOutput, lambda: caller.export(self.tool(script), "db", 1))

    def test_a_missing_tool(self):
        missing = os.path.join(self.folder.name, "no-such-tool")
        self.assertRaisesCallError(caller.ToolMissing, lambda: caller.exists(missing, "db", [1]))

    def test_a_tool_that_cannot_start(self):
        cases = {
            "not executable": self.tool("echo true", mode=0o644),
            "not a program": self.tool("", mode=0o755),
        }
        with open(cases["not a program"], "wb") as f:
            f.write(b"\x7fELF\x02\x01\x01 not a program for any machine")
        for name, tool in cases.items():
            with self.subTest(name):
                self.assertRaisesCallError(caller.ToolNotStarted, lambda: caller.exists(tool, "db", [1]))

    def test_the_loaders_message_is_kept(self):
        # As the dynamic linker ends a program whose library is missing.
        tool = self.tool("echo 'error while loading shared libraries: libc++.so.1' >&2; exit 127")
        error = self.assertRaisesCallError(caller.ToolNotStarted, lambda: caller.exists(tool, "db", [1]))
        self.assertIn("libc++.so.1", error.stderr)
        self.assertIn("libc++.so.1", str(error))
        tool = self.tool("echo true; echo 'a warning' >&2")
        self.assertEqual(caller.exists(tool, "db", [1]), [True])

    def test_a_time_out(self):
        tool = self.tool("echo waiting >&2; exec sleep 30")
        for call in (lambda: caller.exists(tool, "db", [1], timeout=0.5),
                     lambda: caller.export(tool, "db", 1, timeout=0.5)):
            error = self.assertRaisesCallError(caller.ToolTimedOut, call)
            self.assertIn("did not end within 0.5 s", str(error))
            self.assertIn("waiting", error.stderr)

    def test_a_kill(self):
        for script in ("kill -KILL $$", "echo true; exit 3"):
            with self.subTest(script=script):
                self.assertRaisesCallError(caller.ToolKilled, lambda: caller.exists(self.tool(script), "db", [1]))

    def test_no_console_window_on_windows(self):
        with mock.patch.object(sys, "platform", "win32"), \
             mock.patch.object(subprocess, "CREATE_NO_WINDOW", 0x08000000, create=True):
            on_windows = load_caller()
        completed = subprocess.CompletedProcess([], 0, b"true\n", b"")
        with mock.patch.object(subprocess, "run", return_value=completed) as run:
            self.assertEqual(on_windows.exists("results-reader.exe", "db", [1]), [True])
        self.assertEqual(run.call_args.kwargs["creationflags"], 0x08000000)
        self.assertEqual(caller.CREATION_FLAGS, 0)


if __name__ == "__main__":
    unittest.main()
