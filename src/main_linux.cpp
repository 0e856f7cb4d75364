// The entry point: the command line in, one write of the run's output to standard output,
// exit status 0 after every run. Nothing goes to standard error.
#include <string>
#include <vector>

#include "report/crash_handler.h"
#include "report/tool_output.h"
#include "run.h"

using namespace results_reader;

int main(int argc, char** argv) {
  installCrashHandler();
  takeStandardOutput();
  try {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    writeOutput(runTool(arguments));
  } catch (...) {
    writeOutput(unreportableFailure);
  }
  return 0;
}
