#include "store/path_status.h"

#include <sys/stat.h>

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

}  // namespace results_reader
