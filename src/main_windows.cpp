// The entry point on Windows: the command line comes as UTF-16 and is made UTF-8.
#include <string>
#include <vector>

#include "main.h"
#include "text/windows_utf16.h"

int wmain(int argc, wchar_t** argv) {
  results_reader::runAsProcess([&] {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(results_reader::narrow(argv[i]));
    return arguments;
  });
}
