#pragma once
// A private copy of a store's data file, for a store whose stored model is older than the
// tool's (it lacks entities or properties that the tool declares). The library opens such
// a store only to add them to its stored model, a write into the user's database, which
// the older software that wrote it could then no longer open; so the tool opens the copy
// for that, and the user's files stay as they were.
//
// The copy lives in a new folder of the system's temporary folder (TMPDIR, else /tmp, on
// Linux; the user's temporary folder on Windows), under a name no other process can
// foresee; on Linux only this user may enter it, on Windows it has the permissions of the
// temporary folder, which are the user's own where that is the profile's. It goes with its owner, and, should the run
// crash, with the crash handler's clean-up. One copy at most exists in a process.
#include <string>

namespace results_reader {

class PrivateStoreCopy {
public:
  // Copies data.mdb of `directory` (UTF-8); fails with a report that names the step.
  explicit PrivateStoreCopy(const std::string& directory);
  // Removes the copy. Close the store opened on it first: Windows keeps the files of an
  // open store.
  ~PrivateStoreCopy();
  PrivateStoreCopy(const PrivateStoreCopy&) = delete;
  PrivateStoreCopy& operator=(const PrivateStoreCopy&) = delete;

  // The folder to open the store in.
  const std::string& directory() const noexcept { return folder_; }

  // Called once the library holds the copy open. Where the system lets the files of an open
  // store go (Linux), they go now, so that even a run killed from outside leaves nothing.
  void storeOpened() noexcept;

private:
  std::string folder_;
};

}  // namespace results_reader
