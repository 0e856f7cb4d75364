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
// How the header and the reader table are laid out: store/format/engine_files.h.
#include <optional>
#include <string>

#include "store/format/engine_files.h"

namespace results_reader {

// The state of the lock file of the store in `directory`; empty when the file cannot be read
// or `lockFileState` finds nothing.
std::optional<LockFileState> readLockFileState(const std::string& directory);

}  // namespace results_reader
