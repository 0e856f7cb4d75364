/*
 * Opens, reads, measures and closes a file by its descriptor, carried as an intptr_t. Each
 * function stands alone and keeps nothing, so the caller holds the descriptor from opening to
 * closing.
 */
#include "store/system/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace results_reader {

std::intptr_t openSharedFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = std::generic_category().message(errno);
  return fd < 0 ? noSharedFile : fd;
}

void closeSharedFile(std::intptr_t file) noexcept {
  if (file != noSharedFile) close(static_cast<int>(file));
}

std::optional<std::string> readSharedFileStart(std::intptr_t file, std::size_t length, std::string& error) {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    // The offset is passed each time, so repeated calls see the start of the file as it is now,
    // whatever was read before.
    const ssize_t n = pread(static_cast<int>(file), bytes.data() + done, length - done, static_cast<off_t>(done));
    // A signal arrived before any byte was read; the same read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::generic_category().message(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A file of 10 bytes read with a length of 16 leaves six zeros of filling, which are dropped
  // here.
  bytes.resize(done);
  return bytes;
}

std::optional<std::uint64_t> sharedFileSize(std::intptr_t file, std::string& error) {
  struct stat info {};
  if (fstat(static_cast<int>(file), &info) == 0) return static_cast<std::uint64_t>(info.st_size);
  error = std::generic_category().message(errno);
  return std::nullopt;
}

}  // namespace results_reader
