#pragma once
// The entry point's steps, alike on every system: each system's main (main_linux.cpp,
// main_windows.cpp) gives only its command line, made UTF-8. The command line in, the
// run's output written to standard output, exit status 0 after every run. Nothing goes
// to standard error.
#include <string_view>

#include "report/crash_handler.h"
#include "report/crash_report.h"
#include "report/tool_output.h"
#include "run.h"

namespace results_reader {

// Runs the tool on the arguments that `readArguments()` returns, a container of
// std::string; what making them raises is reported like the run's own failures.
template <class ReadArguments>
[[noreturn]] void runAsProcess(ReadArguments readArguments) {
  installCrashHandler();
  takeStandardOutput();
  // Once the output is out, nothing may follow it: a crash from the last write on (the
  // output's own memory freed, among the rest) ends the process with status 0 and writes
  // nothing.
  try {
    const JoinedText output = runTool(readArguments());
    // The reads are done: their transactions end before the output is written, as a caller
    // may read it late, and their slots in the reader table are the writing software's
    // again meanwhile. The output lies in the run's own memory, not in the store's.
    releaseStore();
    for (std::string_view part : output.parts()) writeOutput(part);
    endCrashReports();
  } catch (...) {
    releaseStore();
    writeOutput(unreportableFailure);
    endCrashReports();
  }
  endProcess();
}

}  // namespace results_reader
