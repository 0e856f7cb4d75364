#pragma once
// What the header of a store's lock file shows: which committed state a read transaction
// that begins now sees, and how much of the reader table is taken.
//
// The engine publishes each commit by its transaction number in the header, after it has
// written the commit to the data file, and a read transaction takes the number published
// when it begins. So two equal readings, one before some transactions began and one after
// the last of them, show that they all see one state. The data file's meta pages cannot show
// it: a commit writes them before it publishes its number, and a transaction that begins
// between the two sees the state before.
//
// The reader table follows the header, one slot for each thread of any process that reads
// the store: a slot whose process id is not 0 is taken (by a live thread, or by a process
// that ended without closing the store, until some process opens the store again). The
// header counts the slots ever taken since the table was set up, not those taken now.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace results_reader {

struct LockFileState {
  std::uint64_t published = 0;  // the number of the last commit
  std::size_t readerSlots = 0;  // the table's slots
  std::size_t slotsTaken = 0;
};

// The state that `bytes`, the start of a lock file, show; empty when they are not laid out
// as the tool knows, or do not hold the whole table that the header counts.
std::optional<LockFileState> lockFileState(std::string_view bytes);

// The state of the lock file of the store in `directory`; empty when the file cannot be read
// or `lockFileState` finds nothing.
std::optional<LockFileState> readLockFileState(const std::string& directory);

}  // namespace results_reader
