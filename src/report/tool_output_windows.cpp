#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "report/tool_output_system.h"

namespace results_reader::output_system {

namespace {

// Written with WriteFile, which leaves the bytes as they are (every line ends in "\n", as
// on Linux) and which the crash handler may call.
HANDLE toolOutput = GetStdHandle(STD_OUTPUT_HANDLE);

}  // namespace

// No signal comes of it here: the write fails.
void ignoreClosedPipes() {}

bool isOpen(int descriptor) { return _get_osfhandle(descriptor) != -1; }

int openNullDevice() { return _open("NUL", _O_WRONLY); }

int copyDescriptor(int descriptor) { return _dup(descriptor); }

bool keepAsToolOutput(int descriptor) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) return false;
  toolOutput = handle;
  return true;
}

void pointStandardStreamsAt(int null) {
  _dup2(null, 1);
  _dup2(null, 2);
  _close(null);
}

// A full pipe in non-blocking mode takes nothing and says so by success; a reader gone away
// makes WriteFile fail.
std::optional<std::size_t> writeSome(std::string_view text) noexcept {
  DWORD written = 0;
  if (!WriteFile(toolOutput, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return std::nullopt;
  return written;
}

// Nothing tells when the reader makes room: look again soon.
bool waitUntilWritable() noexcept {
  Sleep(1);
  return true;
}

}  // namespace results_reader::output_system
