#include "store/copy/meta_pages.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "store/system/file_system.h"

namespace results_reader {

namespace {

// Meta page 0 as the engine lays it out: a page header of 16 bytes, then the meta record,
// which begins with the engine's mark; the page size is the first field of the record of
// the free-page tree, 24 bytes further on.
constexpr std::size_t markOffset = 16;
constexpr std::uint32_t mark = 0xBEEFC0DE;
constexpr std::size_t pageSizeOffset = 40;

// The engine's page sizes are powers of two, up to 64 KiB.
bool isPageSize(std::uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

std::uint32_t wordAt(const std::string& bytes, std::size_t offset) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data() + offset, sizeof word);  // in the byte order of the machine that wrote it
  return word;
}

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
  const std::optional<MetaPages> head = readFileStart(file, pageSizeOffset + 4, error);
  if (!head) return std::nullopt;
  if (head->bytes.size() < pageSizeOffset + 4 || wordAt(head->bytes, markOffset) != mark) {
    error = "it does not begin with the engine's meta page";
    return std::nullopt;
  }
  const std::uint32_t pageSize = wordAt(head->bytes, pageSizeOffset);
  if (!isPageSize(pageSize)) {
    error = "its meta page records no page size (" + std::to_string(pageSize) + ")";
    return std::nullopt;
  }
  return readFileStart(file, 2 * std::size_t{pageSize}, error);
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
