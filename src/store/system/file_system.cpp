/*
 * Sends file access through one process-wide pointer, which a scoped replacement swaps and then
 * restores, and shapes Windows extended paths.
 */
#include "store/system/file_system.h"

#include "store/system/copies_folder.h"

namespace results_reader {

namespace {

const FileSystem* inUse = nullptr;

}  // namespace

const FileSystem& fileSystem() { return inUse != nullptr ? *inUse : systemFileSystem(); }

std::unique_ptr<CopiesFolder> FileSystem::openCopiesFolder(const std::string& subject) const {
  return std::make_unique<CopiesFolder>(subject);
}

std::unique_ptr<StoreFolder> FileSystem::openStoreFolder(const std::string& directory) const {
  // The system's own class must override this, or the call would return here without end.
  return systemFileSystem().openStoreFolder(directory);
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
#if defined(_WIN32)
  if (folder.starts_with(R"(\\?\)")) return folder + (folder.ends_with('\\') ? "" : "\\") + name;
#endif
  return folder + "/" + name;
}

std::string libraryDirectory(const std::string& directory) {
#if defined(_WIN32)
  // Tested before the shorter prefix it begins with: \\?\UNC\host\share loses 8 characters and
  // becomes \\host\share.
  if (directory.starts_with(R"(\\?\UNC\)")) return R"(\\)" + directory.substr(8);
  if (directory.starts_with(R"(\\?\)")) return directory.substr(4);
#endif
  return directory;
}

// Only the address is kept, so `replacement` must outlive this object; nested replacements must
// end in reverse order.
FileSystemReplaced::FileSystemReplaced(const FileSystem& replacement) : earlier_(inUse) { inUse = &replacement; }

FileSystemReplaced::~FileSystemReplaced() { inUse = earlier_; }

}  // namespace results_reader
