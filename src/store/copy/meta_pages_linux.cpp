/*
 * Reads a file's first bytes with positioned reads and returns them with the size that fstat gave
 * before the reading.
 */
#include "store/copy/meta_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace results_reader {

std::optional<MetaPages> readFileStart(const std::string& path, std::size_t length, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::generic_category().message(errno);
    return std::nullopt;
  }
  MetaPages pages;
  pages.bytes.resize(length);
  std::size_t done = 0;
  struct stat info {};
  bool read = fstat(fd, &info) == 0;
  while (read && done < length) {
    const ssize_t n = pread(fd, pages.bytes.data() + done, length - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file, which leaves a shorter result and no error; a negative count is
    // a failure.
    if (n <= 0) {
      read = n == 0;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The message is taken before `close`, which may change errno.
  if (!read) error = std::generic_category().message(errno);
  close(fd);
  if (!read) return std::nullopt;
  pages.bytes.resize(done);
  pages.fileSize = static_cast<std::uint64_t>(info.st_size);
  return pages;
}

}  // namespace results_reader
