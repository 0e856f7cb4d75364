#include "report/tool_output.h"

#include <cstddef>
#include <optional>

#include "report/tool_output_system.h"

namespace results_reader {

using namespace output_system;

void takeStandardOutput() {
  ignoreClosedPipes();  // a reader that goes away early must not change the exit status
  // A standard descriptor the caller left closed would be handed to the next file opened,
  // the library's lock file for one, and the tool's output would land there: fill each
  // with the null device first. In order, as each open takes the lowest free descriptor.
  for (int fd = 0; fd <= 2; ++fd)
    if (!isOpen(fd) && openNullDevice() < 0) return;
  int own = copyDescriptor(1);
  int null = openNullDevice();
  if (own < 0 || null < 0 || !keepAsToolOutput(own)) return;  // keep writing to standard output as it is
  pointStandardStreamsAt(null);
}

void writeOutput(std::string_view text) noexcept {
  constexpr std::size_t chunk = std::size_t{1} << 30;
  while (!text.empty()) {
    const std::optional<std::size_t> taken = writeSome(text.substr(0, chunk));
    if (!taken) return;  // the reader went away or the output failed: nothing more can be told
    if (*taken == 0 && !waitUntilWritable()) return;  // a full pipe takes nothing until its reader reads
    text.remove_prefix(*taken);
  }
}

}  // namespace results_reader
