/*
 * Keeps one descriptor per directory string, opened under the mutex, and reads outside it with
 * pread, which leaves the shared file position alone, so calls may overlap.
 */
#include "store/snapshot/lock_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace results_reader {

std::optional<std::string> readLockFileStart(const std::string& directory, std::size_t length) {
  static std::mutex opening;
  static std::map<std::string, int> descriptors;  // never closed (see the header)
  int fd = -1;
  {
    const std::lock_guard lock(opening);
    auto [open, first] = descriptors.try_emplace(directory, -1);
    // Tried once: a failure stays in the map as -1, and later calls answer empty.
    if (first) open->second = ::open((directory + "/lock.mdb").c_str(), O_RDONLY | O_CLOEXEC);
    fd = open->second;
  }
  if (fd < 0) return std::nullopt;
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, bytes.data() + done, length - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // End of file: a shorter file gives just the bytes it has.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace results_reader
