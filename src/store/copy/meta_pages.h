#pragma once
// The committed state of a store, as the start of its data file shows it. The engine commits
// by writing one of the two meta pages at the start of data.mdb, last, and each commit's meta
// page carries a transaction number higher than any before it. So two readings of them that
// are equal show that no commit ended between the two. A page is as large as the store's
// page size, which the system's memory page size set when the store was made (4 KiB on
// x86-64, 16 or 64 KiB on some arm64 kernels) and meta page 0 records.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "store/system/file_system.h"

namespace results_reader {

struct MetaPages {
  std::string bytes;  // both meta pages, fewer bytes where the file is shorter
  std::uint64_t fileSize = 0;  // the file's size as they were read
  std::string version;  // the file's version (FileIdentity), where the reader tells it

  bool operator==(const MetaPages&) const = default;
};

// Reads them from the data file at `path` (UTF-8), which a writer may hold open and write
// meanwhile; nothing is written. Empty, with the reason in `error`, where the file cannot be
// read or does not begin with a meta page that records a page size.
std::optional<MetaPages> readMetaPages(const std::string& path, std::string& error);
// The same from the file held open at `file`, which stays open.
std::optional<MetaPages> readMetaPages(FileSystem::File file, std::string& error);

}  // namespace results_reader
