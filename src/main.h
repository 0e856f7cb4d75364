#pragma once
// The entry point's steps, alike on every system: each system's main (main_linux.cpp,
// main_windows.cpp) gives only its command line, made UTF-8. The command line in, the
// run's output written to standard output, exit status 0 after every run. Nothing goes
// to standard error.
#include <string_view>

#include "report/crash_handler.h"
#include "report/tool_output.h"
#include "run.h"

namespace results_reader {

// What is printed when even the failure report cannot be made (no memory left for it, say):
// a report of its own that needs nothing to be made.
inline constexpr std::string_view unreportableFailure =
    "The tool failed, and the report of the failure could not be made\nStacktrace: \n";

// Runs the tool on the arguments that `readArguments()` returns, a container of
// std::string; what making them raises is reported like the run's own failures.
template <class ReadArguments>
int runAsProcess(ReadArguments readArguments) {
  installCrashHandler();
  takeStandardOutput();
  try {
    const JoinedText output = runTool(readArguments());
    for (std::string_view part : output.parts()) writeOutput(part);
  } catch (...) {
    writeOutput(unreportableFailure);
  }
  releaseStore();
  return 0;
}

}  // namespace results_reader
