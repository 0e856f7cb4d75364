/*
 * Does the shared reading with a Win32 handle, cast to an intptr_t and back. The caller owns the
 * handle until closeSharedFile, and errors are turned into text right after the call that failed.
 */
#include "store/system/shared_file.h"

#include <windows.h>

#include "text/platform_text.h"
#include "text/windows_error_text.h"

namespace results_reader {

std::intptr_t openSharedFile(const std::string& path, std::string& error) {
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = systemErrorText(GetLastError());
    return noSharedFile;
  }
  // INVALID_HANDLE_VALUE is -1 as well, the value of noSharedFile, so no valid handle can be
  // mistaken for it.
  return reinterpret_cast<std::intptr_t>(file);
}

void closeSharedFile(std::intptr_t file) noexcept {
  if (file != noSharedFile) CloseHandle(reinterpret_cast<HANDLE>(file));
}

std::optional<std::string> readSharedFileStart(std::intptr_t file, std::size_t length, std::string& error) {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    OVERLAPPED at{};
    // Each turn reads from where the last one stopped, so the handle's own file pointer does not
    // matter.
    at.Offset = static_cast<DWORD>(done);
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), bytes.data() + done, static_cast<DWORD>(length - done), &n, &at)) {
      // Reaching the end of the file is reported as a failure here, yet it only means that the
      // text is shorter than `length`.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      error = systemErrorText(GetLastError());
      return std::nullopt;
    }
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

std::optional<std::uint64_t> sharedFileSize(std::intptr_t file, std::string& error) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size)) return static_cast<std::uint64_t>(size.QuadPart);
  error = systemErrorText(GetLastError());
  return std::nullopt;
}

}  // namespace results_reader
