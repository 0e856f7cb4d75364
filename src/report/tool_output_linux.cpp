#include "report/tool_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <algorithm>

namespace results_reader {

namespace {

int toolOutput = 1;

int openNullDevice() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A non-blocking pipe that is full takes nothing until its reader reads; poll waits for
// that without spinning. Waiting through an interruption keeps waiting.
bool waitUntilWritable(int fd) {
  pollfd target{fd, POLLOUT, 0};
  for (;;) {
    int ready = poll(&target, 1, -1);
    if (ready > 0) return (target.revents & POLLOUT) != 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

void takeStandardOutput() {
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away early must not change the exit status
  // A standard descriptor the caller left closed would be handed to the next file opened,
  // the library's lock file for one, and the tool's output would land there: fill each
  // with the null device first. In order, as each open takes the lowest free descriptor.
  for (int fd = 0; fd <= 2; ++fd)
    if (!isOpen(fd) && openNullDevice() < 0) return;
  int own = fcntl(1, F_DUPFD_CLOEXEC, 3);
  int null = openNullDevice();
  if (own < 0 || null < 0) return;  // keep writing to standard output as it is
  toolOutput = own;
  dup2(null, 1);
  dup2(null, 2);
  close(null);
}

void writeOutput(std::string_view text) noexcept {
  constexpr std::size_t chunk = std::size_t{1} << 30;
  while (!text.empty()) {
    ssize_t n = write(toolOutput, text.data(), std::min(text.size(), chunk));
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitUntilWritable(toolOutput)) return;
    } else {
      return;  // the reader went away (EPIPE) or the output failed: nothing more can be told
    }
  }
}

}  // namespace results_reader
