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
  // From the first byte of the output on, a crash adds nothing to it: while the output is
  // being written, the process ends as the crash would end it by itself, so the caller
  // sees a run that did not end; from the last write on (the output's own memory freed,
  // among the rest), with status 0.
  try {
    const JoinedText output = runTool(readArguments());
    // The reads are done: their transactions end before the output is written, as a caller
    // may read it late, and their slots in the reader table are the writing software's
    // again meanwhile. The output lies in the run's own memory, not in the store's.
    releaseStore();
    beginOutput();
    for (std::string_view part : output.parts()) writeOutput(part);
    endOutput();
  } catch (...) {
    releaseStore();
    beginOutput();
    writeOutput(unreportableFailure);
    endOutput();
  }
  endProcess();
}

}  // namespace results_reader
