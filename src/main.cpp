// The entry point: the command line in, one write of the run's output to standard output,
// exit status 0 after every run. Nothing goes to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "run.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include "native/platform_text.h"
#endif

namespace {
void print(const std::string& output) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // every line ends in "\n", as on Linux
#endif
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::fflush(stdout);
}
}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(narrow(argv[i]));
  print(runTool(arguments));
  return 0;
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  print(runTool(arguments));
  return 0;
}
#endif
