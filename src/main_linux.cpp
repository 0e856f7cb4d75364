// The entry point: the command line in, one write of the run's output to standard output,
// exit status 0 after every run. Nothing goes to standard error.
#include <malloc.h>

#include <string>
#include <vector>

#include "report/crash_handler.h"
#include "report/tool_output.h"
#include "run.h"

using namespace results_reader;

int main(int argc, char** argv) {
  // A large export's threads each take and free blocks of megabytes, group after group:
  // kept for the next rather than given back to the system, they are not faulted in anew
  // each time, a cost that outweighs their work. Blocks beyond the largest the allocator
  // keeps in its heaps are mapped and given back as before.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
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
