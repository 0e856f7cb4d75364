/*
 * Reads a file's first bytes at explicit offsets, until `length` is reached or the file ends, and
 * returns them with the size taken before the reading.
 */
#include "store/copy/meta_pages.h"

#include <windows.h>

#include "text/platform_text.h"
#include "text/windows_error_text.h"

namespace results_reader {

std::optional<MetaPages> readFileStart(const std::string& path, std::size_t length, std::string& error) {
  // The writing software holds the file open for reading and writing.
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = systemErrorText(GetLastError());
    return std::nullopt;
  }
  MetaPages pages;
  pages.bytes.resize(length);
  LARGE_INTEGER size{};
  DWORD done = 0;
  bool read = GetFileSizeEx(file, &size) != 0;
  while (read && done < length) {
    OVERLAPPED at{};
    at.Offset = done;
    DWORD n = 0;
    if (!ReadFile(file, pages.bytes.data() + done, static_cast<DWORD>(length) - done, &n, &at)) {
      // With an offset given, a read that starts at the end of the file fails with this code: the
      // file is merely short, and the bytes so far are kept.
      read = GetLastError() == ERROR_HANDLE_EOF;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  // Asked before `CloseHandle`, which may replace the thread's last error.
  if (!read) error = systemErrorText(GetLastError());
  CloseHandle(file);
  if (!read) return std::nullopt;
  pages.bytes.resize(done);
  pages.fileSize = static_cast<std::uint64_t>(size.QuadPart);
  return pages;
}

}  // namespace results_reader
