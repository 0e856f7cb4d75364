#pragma once
// Looks before the library opens anything: the library creates a missing directory, and a
// store opened in a folder without a data file would be a new, empty one, so a mistyped
// path would be answered as a database that holds nothing.
#include <string>

namespace results_reader {

// Fails, creating nothing, unless `directory` (UTF-8) is a directory, or a link to one,
// that holds data.mdb as a non-empty regular file, or a link to one. The failure names the
// directory and what is missing.
void checkStoreDirectory(const std::string& directory);

}  // namespace results_reader
