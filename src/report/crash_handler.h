#pragma once
// A crash (a bad memory access inside the database library on a damaged store, say, an
// abort, or an exception that nothing catches) ends in the failure report and exit status
// 0, like any other failure, as long as nothing of the run's output is written
// (crash_report.h tells what it does after).

namespace results_reader {

// Installs the handlers, and prepares the calling thread as below; called once, first
// thing in main.
void installCrashHandler();

// Keeps back, for as long as the calling thread lives, what the handler needs to report a
// crash on that thread's used-up stack: a stack of its own on Linux, the last part of the
// thread's stack on Windows. Each thread of the tool's own calls it when it starts.
void prepareThreadForCrashes();

// Ends the process, status 0, once the output is out. The tool's own exit code (its static
// destructors) does not run, as it could only break what is done: on Linux nothing more
// runs at all, on Windows the libraries' detach code still does (a crash there adds
// nothing to the output either).
[[noreturn]] void endProcess();

}  // namespace results_reader
