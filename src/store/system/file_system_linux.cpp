/*
 * Answers questions about paths and reads open files through plain POSIX calls. Nothing throws on
 * a failed call: status puts the reason in its result, mayWrite answers false, and the others fill
 * `error` from errno. A descriptor from openShared goes on to readStart and size, and must come
 * back to close, since nothing here closes it by itself. The class holds no data, so one constant
 * object serves every caller.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "store/system/file_system.h"

namespace results_reader {

namespace {

class LinuxFileSystem final : public FileSystem {
public:
  PathStatus status(const std::string& path) const override {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      // ENOTDIR: a part of the path before the last is not a directory.
      if (errno == ENOENT || errno == ENOTDIR) return {PathStatus::Kind::Missing};
      // Any other failure, such as EACCES on a parent folder, does not tell whether the path
      // exists, so it must not pass for Missing.
      return {PathStatus::Kind::Unknown, 0, std::generic_category().message(errno)};
    }
    // stat follows symbolic links, so the kind and size are those of the link's target.
    if (S_ISDIR(info.st_mode)) return {PathStatus::Kind::Directory};
    if (S_ISREG(info.st_mode)) return {PathStatus::Kind::RegularFile, static_cast<std::uint64_t>(info.st_size)};
    return {PathStatus::Kind::Other};
  }

  bool mayWrite(const std::string& path) const override {
    // As the effective user, whom the library's opening is checked for.
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  }

  File openShared(const std::string& path, std::string& error) const override {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) error = std::generic_category().message(errno);
    return fd < 0 ? noFile : fd;
  }

  void close(File file) const noexcept override {
    if (file != noFile) ::close(static_cast<int>(file));
  }

  std::optional<std::string> readStart(File file, std::size_t length, std::string& error) const override {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      // pread takes its own offset and leaves the descriptor's position alone, so each call starts
      // at byte 0 again. A short read is continued: if 60 of 100 bytes come, the next asks for 40
      // at offset 60.
      const ssize_t n = pread(static_cast<int>(file), bytes.data() + done, length - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::generic_category().message(errno);
        return std::nullopt;
      }
      // Zero bytes mean the end of the file, which is no error; the resize below then cuts off the
      // unfilled zeros.
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
  }

  std::optional<std::uint64_t> size(File file, std::string& error) const override {
    struct stat info {};
    if (fstat(static_cast<int>(file), &info) == 0) return static_cast<std::uint64_t>(info.st_size);
    error = std::generic_category().message(errno);
    return std::nullopt;
  }
};

}  // namespace

const FileSystem& systemFileSystem() {
  static const LinuxFileSystem system;
  return system;
}

}  // namespace results_reader
