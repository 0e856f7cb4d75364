#pragma once
// The two files of the storage engine under the library, as far as the tool reads them
// itself: the header of the lock file (lock.mdb) with the reader table after it, and meta
// page 0 at the start of the data file (data.mdb). Each begins its record with the engine's
// mark. The engine writes them in the byte order of its machine, little-endian on every
// system the library is built for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace results_reader {

// The lock file's header publishes each commit by its transaction number. The reader table
// follows it, one slot for each thread of any process that reads the store: a slot whose
// process id is not 0 is taken (by a live thread, or by a process that ended without closing
// the store, until some process opens the store again). The header counts the slots ever
// taken since the table was set up, not those taken now.
struct LockFileState {
  std::uint64_t published = 0;  // the number of the last commit
  std::size_t readerSlots = 0;  // the table's slots
  std::size_t slotsTaken = 0;
};

// How much of a lock file to read: far more than the header and a table of 126 slots (the
// number unless the store's software sets another).
inline constexpr std::size_t mostLockFileBytes = 64 * 1024;

// The state that `bytes`, the start of a lock file, show; empty when they are not laid out
// as the tool knows, or do not hold the whole table that the header counts.
std::optional<LockFileState> lockFileState(std::string_view bytes);

// How much of the data file tells its page size.
inline constexpr std::size_t metaPageStart = 44;

// The page size that meta page 0 records, from at least the first `metaPageStart` bytes of
// the data file; empty, with the reason in `error`, where they are not the start of a meta
// page that records one.
std::optional<std::uint32_t> recordedPageSize(std::string_view bytes, std::string& error);

}  // namespace results_reader
