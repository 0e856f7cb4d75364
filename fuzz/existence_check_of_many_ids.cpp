// The existence check of ids 1 to COUNT given in one argument, run in this process through
// the tool's own run: one argument of 100,000 ids (588,895 bytes) is more than an operating
// system passes to a new process (Linux takes at most 128 KiB in one argument, Windows 32 KiB
// in the whole command line), so only a caller in the same process can hand it over.
// Prints what the tool would print.
//   existence-check-of-many-ids DIRECTORY COUNT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"

using namespace results_reader;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: existence-check-of-many-ids DIRECTORY COUNT\n", stdout);
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  std::string ids;
  for (long id = 1; id <= count; ++id) {
    if (id > 1) ids += ',';
    ids += std::to_string(id);
  }
  const std::vector<std::string> arguments = {argv[1], std::move(ids)};
  // The parts are views into the output, which must outlive the loop.
  const JoinedText output = runTool(arguments);
  for (std::string_view part : output.parts()) std::fwrite(part.data(), 1, part.size(), stdout);
  return 0;
}
