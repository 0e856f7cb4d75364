// The entry point on Linux: the command line is UTF-8 as it comes.
#include <malloc.h>

#include <string>
#include <vector>

#include "main.h"

int main(int argc, char** argv) {
  // A large export's threads each take and free blocks of megabytes, name after name: kept
  // for the next rather than given back to the system, they are not faulted in anew each
  // time, which costs more than the work done in them. Blocks beyond the largest the
  // allocator keeps in its heaps are mapped and given back as before.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  results_reader::runAsProcess([&] { return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc); });
}
