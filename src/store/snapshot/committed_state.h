#pragma once
// Which committed state of a store a read transaction that begins now sees. The engine
// publishes each commit by its transaction number in the header of the store's lock file,
// after it has written the commit to the data file, and a read transaction takes the number
// published when it begins. So two equal readings, one before some transactions began and
// one after the last of them, show that they all see one state. The data file's meta pages
// cannot show it: a commit writes them before it publishes its number, and a transaction
// that begins between the two sees the state before.
#include <cstdint>
#include <optional>
#include <string>

namespace results_reader {

// The number published in the lock file of the store in `directory`; empty when the file
// cannot be read or its header is not laid out as the tool knows it.
std::optional<std::uint64_t> publishedTransaction(const std::string& directory);

}  // namespace results_reader
