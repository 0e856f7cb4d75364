#pragma once
// The committed state of a store, as the start of its data file shows it. The engine commits
// by writing one of the two meta pages at the start of data.mdb, last, and each commit's meta
// page carries a transaction number higher than any before it (4 KiB each, the page size on
// the systems the tool is built for). So two readings of them that are equal show that no
// commit ended between the two.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace results_reader {

inline constexpr std::size_t metaPagesSize = 2 * 4096;

struct MetaPages {
  std::string bytes;  // the file's first metaPagesSize bytes, fewer where it is shorter
  std::uint64_t fileSize = 0;  // the file's size as they were read

  bool operator==(const MetaPages&) const = default;
};

// Reads them from the data file at `path` (UTF-8), which a writer may hold open and write
// meanwhile; nothing is written. Empty, with the system's reason in `error`, where the file
// cannot be read.
std::optional<MetaPages> readMetaPages(const std::string& path, std::string& error);

}  // namespace results_reader
