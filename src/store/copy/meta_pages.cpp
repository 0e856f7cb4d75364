#include "store/copy/meta_pages.h"

#include <algorithm>
#include <utility>

#include "store/format/engine_files.h"
#include "store/system/file_system.h"

namespace results_reader {

namespace {

// Up to `length` bytes from the start of the file open at `file`, and the file's size as
// they were read. The file only grows while it is read, so fewer bytes than its size holds
// are a read cut short.
std::optional<MetaPages> readFileStart(FileSystem::File file, std::size_t length, std::string& error) {
  const FileSystem& system = fileSystem();
  const std::optional<std::uint64_t> size = system.size(file, error);
  std::optional<std::string> bytes = size ? system.readStart(file, length, error) : std::nullopt;
  if (!bytes) return std::nullopt;
  const std::uint64_t expected = std::min<std::uint64_t>(length, *size);
  if (bytes->size() < expected) {
    error = "read " + std::to_string(bytes->size()) + " of its first " + std::to_string(expected) + " bytes";
    return std::nullopt;
  }
  return MetaPages{std::move(*bytes), *size, {}};
}

}  // namespace

std::optional<MetaPages> readMetaPages(FileSystem::File file, std::string& error) {
  const std::optional<MetaPages> head = readFileStart(file, metaPageStart, error);
  if (!head) return std::nullopt;
  const std::optional<std::uint32_t> pageSize = recordedPageSize(head->bytes, error);
  if (!pageSize) return std::nullopt;
  return readFileStart(file, 2 * std::size_t{*pageSize}, error);
}

std::optional<MetaPages> readMetaPages(const std::string& path, std::string& error) {
  const FileSystem& system = fileSystem();
  const FileSystem::File file = system.openShared(path, error);
  if (file == FileSystem::noFile) return std::nullopt;
  std::optional<MetaPages> pages = readMetaPages(file, error);
  system.close(file);
  return pages;
}

}  // namespace results_reader
