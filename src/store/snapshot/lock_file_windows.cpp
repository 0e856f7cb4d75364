/*
 * Keeps one handle per directory string, opened under the mutex, and reads outside it up to the
 * length or the file's end.
 */
#include "store/snapshot/lock_file.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "text/platform_text.h"

namespace results_reader {

std::optional<std::string> readLockFileStart(const std::string& directory, std::size_t length) {
  static std::mutex opening;
  static std::map<std::string, HANDLE> handles;  // never closed, as on Linux
  HANDLE file = INVALID_HANDLE_VALUE;
  {
    const std::lock_guard lock(opening);
    auto [open, first] = handles.try_emplace(directory, INVALID_HANDLE_VALUE);
    // The library holds the file open for reading and writing.
    if (first)
      open->second = CreateFileW(widen(directory + "/lock.mdb").c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    file = open->second;
  }
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    // The offset travels with each call, so threads sharing the handle do not depend on its file
    // pointer.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(done);
    DWORD n = 0;
    // Given an offset, a read at the end of the file fails instead of giving 0 bytes: if the file
    // holds 8192 of 65536 bytes asked for, the second pass returns those 8192 here.
    if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(length - done), &n, &at))
      return GetLastError() == ERROR_HANDLE_EOF ? std::optional<std::string>(bytes.substr(0, done)) : std::nullopt;
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace results_reader
