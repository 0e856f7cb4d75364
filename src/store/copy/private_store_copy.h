#pragma once
// The upgraded copy of a store that the tool does not read where it is. The library opens a
// store whose stored model is older than the tool's (it lacks entities or properties that
// the tool declares) only to add them to its stored model, a write into the user's
// database, which the older software that wrote it could then no longer open; and it opens
// any store only with a lock file that it may write, creating one where there is none. So
// the tool reads a copy of such a store's data file instead, and the user's files stay as
// they were, with nothing created beside them.
//
// One copy of each such store serves every run, as long as the store's meta pages and size
// show that it has not changed since the copy was made. It stays in the folder of copies
// (store/system/copies_folder.h), where each run that reads it holds its lock. After a
// commit, one run at a time makes the copy anew, and the others wait for it, within a
// bound, or make one of their own. A run that can take the lock of a copy that no run holds
// and that no longer serves (a copy of an older state, or one that a killed run left half
// made) removes it, so at most one copy of each store stays; it removes a copy by first
// taking it out of its serving name, so that a removal cut short leaves a copy half made.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/copy/meta_pages.h"
#include "store/system/copies_folder.h"
#include "store/system/file_system.h"

namespace results_reader {

class PrivateStoreCopy {
public:
  // Adds to the stored model of the copy in `folder` what it lacks: the library's opening
  // for writing, with the size limit given (in KiB).
  using Upgrade = std::function<void(const std::string& folder, std::uint64_t maxSizeInKb)>;

  // Why a store is read from a copy.
  enum class Reason {
    OlderModel,
    // The library creates a lock file where there is none, and cannot open the store where
    // it may not write the lock file there is (on read-only media, say).
    NoWritableLockFile,
    // Someone other than the run's file-system identity could have put a link or a file in
    // the store's folder (StoreFolder).
    NotOpenedInPlace,
  };

  // Finds the copy of the store in `directory` (UTF-8), held as `store`, that shows its
  // present state, or makes it; fails with a report that names the store, why it is
  // copied, and the step.
  PrivateStoreCopy(const std::string& directory, Reason why, const StoreFolder& store, const Upgrade& upgrade);
  // Lets the copy go; a copy of this run's own is removed. Close the store opened on it
  // first: Windows keeps the files of an open store.
  ~PrivateStoreCopy();
  PrivateStoreCopy(const PrivateStoreCopy&) = delete;
  PrivateStoreCopy& operator=(const PrivateStoreCopy&) = delete;

  // The folder to open the store in, read-only, and the size limit to open it with.
  const std::string& directory() const noexcept { return path_; }
  std::uint64_t maxSizeInKb() const noexcept { return maxSizeInKb_; }

  // Called once the library holds the copy open: fails where the copy's files are no
  // longer the regular files of one link each that they were. A copy of this run's own goes
  // now where the system lets the files of an open store go, so that even a run killed from
  // outside leaves nothing of it.
  void storeOpened();

private:
  PrivateStoreCopy(const std::string& subject, const std::string& directory, const StoreFolder& store,
                   const Upgrade& upgrade);
  bool takeCopy(const std::string& subject, bool afterWaiting);
  void makeCopy(const std::string& subject, const Upgrade& upgrade, bool shared);
  void setFolder(const std::string& subject, std::string name);
  void removeOwnCopy() noexcept;
  MetaPages storeMetaPages(const std::string& subject) const;

  std::string subject_;
  std::unique_ptr<CopiesFolder> root_;
  std::string store_;  // the store's data file, as its identity names it in copies' names
  std::string dataPath_;  // the user's data.mdb
  FileSystem::File dataFile_ = FileSystem::noFile;  // and the file, held open while the copy is made
  std::string firstState_;  // the store's state when the run began, and when it came to look again
  std::string laterState_;
  std::vector<std::string> sharedBefore_;  // the copies of the store that served others when the run began
  std::string folder_;  // the copy's name in the folder of copies
  HeldFolder held_;  // the copy's folder, held
  std::string path_;  // and the path that reaches it
  std::uint64_t maxSizeInKb_ = 0;
  std::optional<FileLock> lock_;
  bool own_ = false;  // made for this run alone, and removed by it
};

}  // namespace results_reader
