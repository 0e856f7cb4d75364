#pragma once
// What a path names, with symbolic links followed, as the system reports it. Looking does
// not open, create or change anything.
#include <cstdint>
#include <string>
#include <utility>

namespace results_reader {

struct PathStatus {
  enum class Kind { Missing, Directory, RegularFile, Other, Unknown };

  PathStatus(Kind k, std::uint64_t bytes = 0, std::string why = {}) : kind(k), size(bytes), error(std::move(why)) {}

  Kind kind;
  std::uint64_t size;  // of a regular file
  std::string error;  // why the system could not tell, for Unknown
};

// `path` is UTF-8.
PathStatus pathStatus(const std::string& path);

// Whether this process may write the file at `path`, or create entries in the folder at
// `path`, as the permissions and the file system (one mounted read-only, say) tell; false
// where it is missing.
bool mayWrite(const std::string& path);

}  // namespace results_reader
