#include "store/snapshot/lock_file.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "store/system/shared_file.h"

namespace results_reader {

std::optional<std::string> readLockFileStart(const std::string& directory, std::size_t length) {
  static std::mutex opening;
  static std::map<std::string, std::intptr_t> files;  // never closed (see the header)
  std::intptr_t file = noSharedFile;
  std::string error;  // an unreadable lock file is told by the empty answer alone
  {
    const std::lock_guard lock(opening);
    auto [open, first] = files.try_emplace(directory, noSharedFile);
    if (first) open->second = openSharedFile(directory + "/lock.mdb", error);
    file = open->second;
  }
  if (file == noSharedFile) return std::nullopt;
  return readSharedFileStart(file, length, error);
}

}  // namespace results_reader
