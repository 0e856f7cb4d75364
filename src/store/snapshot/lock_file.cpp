#include "store/snapshot/lock_file.h"

#include <map>
#include <mutex>

#include "store/system/file_system.h"

namespace results_reader {

std::optional<std::string> readLockFileStart(const std::string& directory, std::size_t length) {
  static std::mutex opening;
  static std::map<std::string, FileSystem::File> files;  // never closed (see the header)
  const FileSystem& system = fileSystem();
  FileSystem::File file = FileSystem::noFile;
  std::string error;  // an unreadable lock file is told by the empty answer alone
  {
    const std::lock_guard lock(opening);
    auto [open, first] = files.try_emplace(directory, FileSystem::noFile);
    if (first) open->second = system.openShared(directory + "/lock.mdb", error);
    file = open->second;
  }
  if (file == FileSystem::noFile) return std::nullopt;
  return system.readStart(file, length, error);
}

}  // namespace results_reader
