// The entry point: the command line in, one write of the run's output to standard output,
// exit status 0 after every run. Nothing goes to standard error.
#include <string>
#include <vector>

#include "run.h"
#include "tool_output.h"

#if defined(_WIN32)
#include "native/platform_text.h"
#endif

using namespace results_reader;

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  takeStandardOutput();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(narrow(argv[i]));
  writeOutput(runTool(arguments));
  return 0;
}
#else
int main(int argc, char** argv) {
  takeStandardOutput();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  writeOutput(runTool(arguments));
  return 0;
}
#endif
