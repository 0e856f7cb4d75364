#pragma once
// What each system gives the private copies of stores (store/copy/private_store_copy.cpp): the
// folder they live in, the locks that tell which of them a live run holds, and the copying
// of a file. Every failure is raised as the copy's report, naming the step.
//
// The folder of copies lies in a temporary folder that other users share, so the tool
// trusts it only where it is this user's alone, and then works on the entries in it by
// their names, relative to the folder it opened, without following a link (on Windows a
// reparse point) at any step. Of the entries, only those the tool makes are ever removed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/failure.h"
#include "store/system/file_system.h"

namespace results_reader {

// Each step below that can fail takes `subject`, the store as the report names it: its
// directory, and why the tool copies it (copySubject).
inline Failure copyFailure(const std::string& subject, const std::string& step, const std::string& reason) {
  return Failure(FailureKind::Storage,
                 "Could not make a private copy of " + subject + ": " + step + " failed: " + reason);
}

class CopiesFolder;

// A lock on a file in the folder of copies, held until the owner goes: shared by every run
// that uses a copy, held alone by a run that makes one or removes one. A lock is given only
// on a regular file that is still in the folder under its name, so a run never holds the
// lock of a file that another run removed.
class FileLock {
public:
  enum class Kind { Shared, Alone };

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Removes the locked file, then lets the lock go. Another run that comes upon the name
  // finds no file, or no lock to take.
  void removeFile() noexcept;

private:
  friend class CopiesFolder;
  FileLock(std::intptr_t handle, const CopiesFolder& folder, std::string name)
      : handle_(handle), folder_(&folder), name_(std::move(name)) {}
  void release() noexcept;

  std::intptr_t handle_;
  const CopiesFolder* folder_;
  std::string name_;
};

// The kinds of entries in the folder of copies: those the tool makes, and any other (a
// link, a reparse point, a device).
enum class EntryKind { File, Folder, Other };

struct FolderEntry {
  std::string name;
  EntryKind kind;
};

// Who a data file is, as the system tells it through a handle held open. `store` stays the
// same through every path to the file for as long as it exists, and names its copies;
// `version` is what a file made anew in its place (a reset, a restore that reuses the file
// number) or written to without a commit cannot share with it, and is part of the state a
// copy shows.
struct FileIdentity {
  std::string store;
  std::string version;
};

// A folder in the folder of copies, held open, and the directory to give the library for
// it: one that reaches the folder held whatever is renamed or linked meanwhile
// (/proc/self/fd/N on Linux, where /proc is there), else its path. The folder stays held
// until the process ends, as the store opened in it stays open: the library and the lock
// file's reader (store/system/lock_file.h) know the store by that path, which must never
// come to name another folder.
class HeldFolder {
public:
  HeldFolder() = default;
  HeldFolder(FileSystem::File handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  FileSystem::File handle() const noexcept { return handle_; }
  const std::string& path() const noexcept { return path_; }

private:
  FileSystem::File handle_ = FileSystem::noFile;
  std::string path_;
};

// The ways of copying a file, fastest first: a clone that shares the original's blocks
// until either is written (FICLONE), a copy within the kernel (copy_file_range), and the
// copy through the tool's own buffer. Only the last exists on Windows.
enum class CopyWay { Clone, WithinTheKernel, ThroughABuffer };

// The folder of this user's copies, held open for as long as the owner lives; the file
// system in use opens it (FileSystem::openCopiesFolder). Its steps are virtual, so that a
// test's file system can hand out one that fails as the system might (a full disk, a
// refused file, a link where a file should be).
class CopiesFolder {
public:
  // The folder shared by this user's runs in the system's temporary folder (TMPDIR, else
  // /tmp, on Linux: results-reader-UID; on Windows results-reader in the user's temporary
  // folder), made where it is missing, with a folder that only this user may enter. Where
  // the folder of that name is not one (another user's, a link, open to others), a new
  // folder of this run's own instead, removed by `removeIfPrivate`.
  explicit CopiesFolder(const std::string& subject);
  virtual ~CopiesFolder();
  CopiesFolder(const CopiesFolder&) = delete;
  CopiesFolder& operator=(const CopiesFolder&) = delete;

  const std::string& path() const noexcept { return path_; }
  // True where the folder is this run's own: its copies serve no other run.
  bool isPrivate() const noexcept { return private_; }
  // Removes the folder of this run's own, once it is empty.
  virtual void removeIfPrivate() noexcept;
  // This user's folders of its own beside it (`isPrivate`) that no live run holds, left by
  // runs that were killed, each held so that no run takes it meanwhile; their entries are
  // removed as any other copies are, and then the folders, by `removeIfPrivate`.
  virtual std::vector<std::unique_ptr<CopiesFolder>> abandonedPrivateFolders() const;

  // The files and folders in it; links, and entries of any other kind, are left out.
  virtual std::vector<FolderEntry> entries() const;
  // What the name is in it, not followed; empty where it is missing.
  virtual std::optional<EntryKind> entryKind(const std::string& name) const noexcept;

  // False when the name is taken; fails on any other refusal.
  virtual bool makeFolder(const std::string& subject, const std::string& name) const;
  // Removes the folder `name` and the store's files in it (data.mdb, lock.mdb); false when
  // some entry is left, as a file that a process holds open stays on Windows. An entry of
  // another kind than its name says is neither followed nor removed.
  virtual bool removeFolder(const std::string& name) const noexcept;
  // Gives the folder `from` the name `to`; false where it cannot.
  virtual bool renameFolder(const std::string& from, const std::string& to) const noexcept;

  // Creates the file `name`, which must not exist yet, and holds it shared; empty when the
  // name is taken.
  virtual std::optional<FileLock> createLock(const std::string& subject, const std::string& name) const;
  // Takes the lock of the file `name`, if no other run holds it in a way that keeps this
  // one out; empty else, when the file is missing, and when the name is not a regular
  // file's. With `orCreate`, a missing file is made (one that stays).
  virtual std::optional<FileLock> takeLock(const std::string& subject, const std::string& name, FileLock::Kind kind,
                                           bool orCreate = false) const;

  // Copies the file held open at `from` (named `fromPath` in reports) from its start into
  // the new file data.mdb in the folder `name`, readable and writable by this user alone
  // where the system lets the tool say so.
  virtual void copyInto(const std::string& subject, FileSystem::File from, const std::string& fromPath,
                        const std::string& name) const;
  // Opens the file `file` (data.mdb, lock.mdb) in the folder `name` as openShared does,
  // following no link at either step; noFile, with the reason in `error`, where it cannot,
  // and with no reason where the name is missing.
  virtual FileSystem::File openStoreFile(const std::string& name, const std::string& file, std::string& error) const;
  // Holds the folder `name` open, following no link, for the library to open the store in.
  virtual HeldFolder holdFolder(const std::string& subject, const std::string& name) const;
  // Readies the copy `dataFile` to be opened for writing with a size limit of `bytes`. The
  // Windows library maps the whole limit of a store opened for writing, and Wine maps no
  // view past a file's end, so there the file grows to the limit first; elsewhere nothing is
  // done.
  virtual void prepareForWriting(const std::string& subject, const std::string& dataFile, std::uint64_t bytes) const;

  // The identity of the data file held open at `dataFile` (named `path` in reports): on
  // Linux its device and file number, and its birth time where the file system keeps one
  // and its times of change and of modification, in nanoseconds; on Windows its volume's
  // serial and file id (FileIdInfo), and its times of creation, last write and change.
  virtual FileIdentity fileIdentity(const std::string& subject, FileSystem::File dataFile,
                                    const std::string& path) const;

protected:
  // A folder already held, at `handle`, as the system opened it.
  CopiesFolder(std::intptr_t handle, std::string path, bool isPrivate, std::intptr_t parent, std::string name)
      : handle_(handle), path_(std::move(path)), private_(isPrivate), parent_(parent), name_(std::move(name)) {}

private:
  friend class FileLock;
  std::intptr_t handle_;
  std::string path_;
  bool private_ = false;
  // The temporary folder it lies in, held, and its name there: a folder of the run's own
  // is removed relative to them (Linux).
  std::intptr_t parent_ = -1;
  std::string name_;
};

// Copies `from` into the new file `to`, by the first way from `first` on that both
// folders' file systems offer; returns the way taken.
CopyWay copyFile(const std::string& subject, const std::string& from, const std::string& to,
                 CopyWay first = CopyWay::Clone);

// Whether the files of an open store may be removed while it stays open (Linux), or only
// after it is closed (Windows).
extern const bool filesOfAnOpenStoreMayGo;

}  // namespace results_reader
