#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "report/tool_output_system.h"

namespace results_reader::output_system {

namespace {

int toolOutput = 1;

}  // namespace

void ignoreClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

bool isOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

int openNullDevice() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

int copyDescriptor(int descriptor) { return fcntl(descriptor, F_DUPFD_CLOEXEC, 3); }

bool keepAsToolOutput(int descriptor) {
  toolOutput = descriptor;
  return true;
}

void pointStandardStreamsAt(int null) {
  dup2(null, 1);
  dup2(null, 2);
  close(null);
}

// A full non-blocking pipe says EAGAIN; a reader gone away, EPIPE.
std::optional<std::size_t> writeSome(std::string_view text) noexcept {
  for (;;) {
    ssize_t n = write(toolOutput, text.data(), text.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return std::nullopt;
  }
}

// poll waits for the reader to make room without spinning. Waiting through an interruption
// keeps waiting.
bool waitUntilWritable() noexcept {
  pollfd target{toolOutput, POLLOUT, 0};
  for (;;) {
    int ready = poll(&target, 1, -1);
    if (ready > 0) return (target.revents & POLLOUT) != 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace results_reader::output_system
