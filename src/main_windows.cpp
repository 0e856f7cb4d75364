// The entry point: the command line in, as UTF-16 and made UTF-8; one write of the run's
// output to standard output, exit status 0 after every run. Nothing goes to standard error.
#include <string>
#include <vector>

#include "report/crash_handler.h"
#include "report/tool_output.h"
#include "run.h"
#include "text/platform_text.h"

using namespace results_reader;

int wmain(int argc, wchar_t** argv) {
  installCrashHandler();
  takeStandardOutput();
  try {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(narrow(argv[i]));
    writeOutput(runTool(arguments));
  } catch (...) {
    writeOutput(unreportableFailure);
  }
  return 0;
}
