/*
 * Reads a file's size and then its leading bytes through one handle that shares everything, so a
 * writer is not disturbed.
 */
#include "store/file_start.h"

#include <windows.h>

#include "text/platform_text.h"
#include "text/windows_error_text.h"

namespace results_reader {

std::optional<FileStart> readFileStart(const std::string& path, std::size_t length, std::string& error) {
  // The writing software holds the file open for reading and writing.
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = systemErrorText(GetLastError());
    return std::nullopt;
  }
  FileStart start;
  start.bytes.resize(length);
  LARGE_INTEGER size{};
  std::size_t done = 0;
  bool read = GetFileSizeEx(file, &size) != 0;
  while (read && done < length) {
    // Gives each read its own offset. Only the low 32 bits are set, so offsets stay below 4 GiB.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done);
    DWORD n = 0;
    if (!ReadFile(file, start.bytes.data() + done, static_cast<DWORD>(length - done), &n, &at)) {
      // A read at an offset past the last byte fails with this code, which here means a short
      // file, not an error.
      read = GetLastError() == ERROR_HANDLE_EOF;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  // Taken before CloseHandle, which may change the last error.
  if (!read) error = systemErrorText(GetLastError());
  CloseHandle(file);
  if (!read) return std::nullopt;
  start.bytes.resize(done);
  start.fileSize = static_cast<std::uint64_t>(size.QuadPart);
  return start;
}

}  // namespace results_reader
