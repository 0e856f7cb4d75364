/*
 * Takes the lock file's first bytes anew at each call and decodes them, keeping no earlier
 * reading.
 */
#include "store/snapshot/committed_state.h"

#include "store/system/lock_file.h"

namespace results_reader {

std::optional<LockFileState> readLockFileState(const std::string& directory) {
  const std::optional<std::string> bytes = readLockFileStart(directory, mostLockFileBytes);
  if (!bytes) return std::nullopt;
  return lockFileState(*bytes);
}

}  // namespace results_reader
