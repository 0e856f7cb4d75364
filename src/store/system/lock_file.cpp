#include "store/system/lock_file.h"

#include <map>
#include <mutex>

#include "store/system/file_system.h"

namespace results_reader {

namespace {

std::mutex opening;
std::map<std::string, FileSystem::File> files;  // closed only with their stores (see the header)

}  // namespace

std::optional<std::string> readLockFileStart(const std::string& directory, std::size_t length) {
  const FileSystem& system = fileSystem();
  FileSystem::File file = FileSystem::noFile;
  std::string error;  // an unreadable lock file is told by the empty answer alone
  {
    const std::lock_guard lock(opening);
    auto [open, first] = files.try_emplace(directory, FileSystem::noFile);
    if (first) open->second = system.openShared(pathInFolder(directory, "lock.mdb"), error);
    file = open->second;
  }
  if (file == FileSystem::noFile) return std::nullopt;
  return system.readStart(file, length, error);
}

void closeLockFile(const std::string& directory) {
  const std::lock_guard lock(opening);
  if (const auto open = files.find(directory); open != files.end()) {
    fileSystem().close(open->second);
    files.erase(open);
  }
}

}  // namespace results_reader
