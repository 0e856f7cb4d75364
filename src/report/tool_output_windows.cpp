#include "report/tool_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

namespace results_reader {

namespace {

// Written with WriteFile, which leaves the bytes as they are (every line ends in "\n", as
// on Linux) and which the crash handler may call.
HANDLE toolOutput = GetStdHandle(STD_OUTPUT_HANDLE);

int openNullDevice() { return _open("NUL", _O_WRONLY); }

bool isOpen(int fd) { return _get_osfhandle(fd) != -1; }

}  // namespace

void takeStandardOutput() {
  // A standard descriptor the caller left closed would be handed to the next file opened,
  // the library's lock file for one, and the tool's output would land there: fill each
  // with the null device first. In order, as each open takes the lowest free descriptor.
  for (int fd = 0; fd <= 2; ++fd)
    if (!isOpen(fd) && openNullDevice() < 0) return;
  int own = _dup(1);
  int null = openNullDevice();
  if (own < 0 || null < 0) return;  // keep writing to standard output as it is
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(own));
  if (handle == INVALID_HANDLE_VALUE) return;
  toolOutput = handle;
  _dup2(null, 1);
  _dup2(null, 2);
  _close(null);
}

void writeOutput(std::string_view text) noexcept {
  constexpr std::size_t chunk = std::size_t{1} << 30;
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(toolOutput, text.data(), static_cast<DWORD>(std::min(text.size(), chunk)), &written, nullptr))
      return;  // the reader went away: nothing more can be told
    // A full pipe in non-blocking mode takes nothing and says so by success: wait for the
    // reader to make room.
    if (written == 0) Sleep(1);
    text.remove_prefix(written);
  }
}

}  // namespace results_reader
