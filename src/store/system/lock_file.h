#pragma once
// The start of a store's lock file, read as the library writes it there: nothing is written
// or locked. The file is opened once and stays open while the store does, because closing
// any descriptor of a file drops every POSIX lock that the process holds on it, and the
// library's locks on the lock file tell other processes that this one has the store open:
// without them, another process takes this one's slots in the reader table for those of a
// reader that has gone, and frees them.
#include <cstddef>
#include <optional>
#include <string>

namespace results_reader {

// Up to `length` bytes from the start of the lock file of the store in `directory` (UTF-8);
// empty where the file cannot be opened or read.
std::optional<std::string> readLockFileStart(const std::string& directory, std::size_t length);

// Lets the lock file of a store that the process has closed go, the library's locks with
// it: Windows removes no folder that holds a file still open, so the private copy's folder
// stays while it is held.
void closeLockFile(const std::string& directory);

}  // namespace results_reader
