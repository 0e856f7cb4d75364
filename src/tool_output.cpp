#include "tool_output.h"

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

namespace {
int toolOutput = 1;
}

void takeStandardOutput() {
  int own = dup(1);
  if (own < 0) return;  // no standard output to protect
#if defined(_WIN32)
  _setmode(own, _O_BINARY);  // every line ends in "\n", as on Linux
  int null = _open(nullDevice, _O_WRONLY);
#else
  int null = open(nullDevice, O_WRONLY | O_CLOEXEC);
#endif
  if (null < 0) {
    close(own);
    return;
  }
  toolOutput = own;
#if !defined(_WIN32)
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away early must not change the exit status
#endif
  dup2(null, 1);
  dup2(null, 2);
  close(null);
}

void writeOutput(std::string_view text) {
  while (!text.empty()) {
    auto n = write(toolOutput, text.data(), static_cast<unsigned>(text.size()));
    if (n <= 0) return;  // the reader went away: nothing more can be told
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}
