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
  try {
    const JoinedText output = runTool(readArguments());
    for (std::string_view part : output.parts()) writeOutput(part);
  } catch (...) {
    writeOutput(unreportableFailure);
  }
  // The output is out, and nothing may follow it: a crash from here on ends the process
  // with status 0 and writes nothing.
  endCrashReports();
  // What the run still holds of the store is given back here, after the output: a crash
  // in that, too, adds nothing to it.
  releaseStore();
  endProcess();
}

}  // namespace results_reader
