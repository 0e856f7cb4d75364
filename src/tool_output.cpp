#include "tool_output.h"

#include <algorithm>
#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define write _write
#define close _close
constexpr const char* nullDevice = "NUL";
#else
#include <csignal>
#include <unistd.h>
constexpr const char* nullDevice = "/dev/null";
#endif

namespace results_reader {

namespace {

int toolOutput = 1;

int openNullDevice() {
#if defined(_WIN32)
  return _open(nullDevice, _O_WRONLY);
#else
  return open(nullDevice, O_WRONLY | O_CLOEXEC);
#endif
}

bool isOpen(int fd) {
#if defined(_WIN32)
  return _get_osfhandle(fd) != -1;
#else
  return fcntl(fd, F_GETFD) != -1;
#endif
}

}  // namespace

void takeStandardOutput() {
  // A standard descriptor the caller left closed would be handed to the next file opened,
  // the library's lock file for one, and the tool's output would land there: fill each
  // with the null device first. In order, as each open takes the lowest free descriptor.
  for (int fd = 0; fd <= 2; ++fd)
    if (!isOpen(fd) && openNullDevice() < 0) return;
  int own = dup(1);  // above 2, as those are all open
  int null = openNullDevice();
  if (own < 0 || null < 0) return;  // keep writing to standard output as it is
#if defined(_WIN32)
  _setmode(own, _O_BINARY);  // every line ends in "\n", as on Linux
#else
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away early must not change the exit status
#endif
  toolOutput = own;
  dup2(null, 1);
  dup2(null, 2);
  close(null);
}

void writeOutput(std::string_view text) {
  constexpr std::size_t chunk = std::size_t{1} << 30;
  while (!text.empty()) {
    auto n = write(toolOutput, text.data(), static_cast<unsigned>(std::min(text.size(), chunk)));
    if (n <= 0) return;  // the reader went away: nothing more can be told
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace results_reader
