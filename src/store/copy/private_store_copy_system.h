#pragma once
// What each system gives the private copies of older stores (private_store_copy.cpp): the
// folder they live in, the locks that tell which of them a live run holds, and the copying
// of a file. Every failure is raised as the copy's report, naming the step.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/failure.h"

namespace results_reader {

inline Failure copyFailure(const std::string& directory, const std::string& step, const std::string& reason) {
  return Failure(FailureKind::Storage, "Could not make a private copy of the store in \"" + directory +
                                           "\", whose stored model is older than the tool's: " + step +
                                           " failed: " + reason);
}

// The folder of this user's copies in the system's temporary folder (TMPDIR, else /tmp, on
// Linux: results-reader-UID, which only the user may enter; on Windows results-reader in
// the user's temporary folder), made where it is missing. `directory` names the store in
// a report.
std::string copiesFolder(const std::string& directory);

// A name for the data file that stays the same through every path to it, for as long as
// it exists: its device and file number.
std::string fileIdentity(const std::string& directory, const std::string& dataFile);

// A lock on a file, held until the owner goes: shared by every run that uses a copy, held
// alone by a run that makes one or removes one. A lock is given only on a file that is still
// in its folder, so a run never holds the lock of a file that another run removed.
class FileLock {
public:
  enum class Kind { Shared, Alone };

  // Creates the file, which must not exist yet, and holds it shared; empty when the name is taken.
  static std::optional<FileLock> create(const std::string& directory, const std::string& path);
  // Takes the lock, if no other run holds it in a way that keeps this one out; empty else, and
  // when the file is missing. With `orCreate`, a missing file is made (one that stays).
  static std::optional<FileLock> take(const std::string& directory, const std::string& path, Kind kind,
                                      bool orCreate = false);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Removes the locked file, then lets the lock go. Another run that comes upon the name
  // finds no file, or no lock to take.
  void removeFile() noexcept;

private:
  FileLock(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void release() noexcept;

  std::intptr_t handle_;
  std::string path_;
};

// The names in a folder; none where it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);

// False when the name is taken; fails on any other refusal.
bool makeFolder(const std::string& directory, const std::string& folder);

// Removes the folder and every file in it; false when some are left, as a file that a
// process holds open stays on Windows.
bool removeFolder(const std::string& folder) noexcept;

// Gives the folder another name, in the same folder; false where it cannot.
bool renameFolder(const std::string& from, const std::string& to) noexcept;

// The ways of copying a file, fastest first: a clone that shares the original's blocks
// until either is written (FICLONE), a copy within the kernel (copy_file_range), and the
// copy through the tool's own buffer. Only the last exists on Windows.
enum class CopyWay { Clone, WithinTheKernel, ThroughABuffer };

// Copies `from` into the new file `to`, readable and writable by this user alone where the
// system lets the tool say so, by the first way from `first` on that both folders' file
// systems offer; returns the way taken.
CopyWay copyFile(const std::string& directory, const std::string& from, const std::string& to,
                 CopyWay first = CopyWay::Clone);

// Readies a copy to be opened for writing with a size limit of `bytes`. The Windows library
// maps the whole limit of a store opened for writing, and Wine maps no view past a file's
// end, so there the file grows to the limit first; elsewhere nothing is done.
void prepareForWriting(const std::string& directory, const std::string& dataFile, std::uint64_t bytes);

// Whether the files of an open store may be removed while it stays open (Linux), or only
// after it is closed (Windows).
extern const bool filesOfAnOpenStoreMayGo;

}  // namespace results_reader
