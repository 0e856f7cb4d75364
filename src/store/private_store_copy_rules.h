#pragma once
// What both platforms' private copies share: when a copy is whole, and the report of one
// that could not be made.
#include <cstddef>
#include <string>

#include "report/failure.h"

namespace results_reader {

// The engine commits by writing one of the two meta pages at the start of data.mdb, last
// (4 KiB each, the page size on the systems the tool is built for). When those pages read
// the same after a copy as the copy holds, no commit ended while it was made, and every
// page that the copy's newest meta page refers to is whole: a writer overwrites only pages
// that its last commit no longer uses. A copy that a commit crossed is made again.
inline constexpr std::size_t metaPagesSize = 2 * 4096;
inline constexpr int copyAttempts = 5;
inline std::string storeKeptChanging() {
  return "the store was written to during each of " + std::to_string(copyAttempts) + " copies";
}

inline Failure copyFailure(const std::string& directory, const std::string& step, const std::string& reason) {
  return Failure(FailureKind::Storage, "Could not make a private copy of the store in \"" + directory +
                                           "\", whose stored model is older than the tool's: " + step +
                                           " failed: " + reason);
}

}  // namespace results_reader
