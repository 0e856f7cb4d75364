#include "store/path_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace results_reader {

PathStatus pathStatus(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // ENOTDIR: a part of the path before the last is not a directory.
    if (errno == ENOENT || errno == ENOTDIR) return {PathStatus::Kind::Missing};
    return {PathStatus::Kind::Unknown, 0, std::generic_category().message(errno)};
  }
  if (S_ISDIR(info.st_mode)) return {PathStatus::Kind::Directory};
  if (S_ISREG(info.st_mode)) return {PathStatus::Kind::RegularFile, static_cast<std::uint64_t>(info.st_size)};
  return {PathStatus::Kind::Other};
}

bool mayWrite(const std::string& path) {
  // As the effective user, whom the library's opening is checked for.
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace results_reader
