#pragma once
// The files of the system, as the store layer reaches them: what a path names, the start of
// a file that others hold open and write (the store's data file and lock file), and the
// folder of copies (copies_folder.h). Each system has its own (file_system_linux.cpp,
// file_system_windows.cpp), taken for the whole process; a test may put in place one that
// wraps it and fails where the system might.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace results_reader {

class CopiesFolder;
class StoreFolder;

// What a path names, with symbolic links followed, as the system reports it.
struct PathStatus {
  enum class Kind { Missing, Directory, RegularFile, Other, Unknown };

  PathStatus(Kind k, std::uint64_t bytes = 0, std::string why = {}) : kind(k), size(bytes), error(std::move(why)) {}

  Kind kind;
  std::uint64_t size;  // of a regular file
  std::string error;  // why the system could not tell, for Unknown; for Missing, why it refused the name
};

// Every path is UTF-8. Nothing here writes, creates or locks anything outside the folder
// of copies.
class FileSystem {
public:
  // The system's own handle of an open file (a descriptor on Linux, a HANDLE on Windows).
  using File = std::intptr_t;
  static constexpr File noFile = -1;

  virtual ~FileSystem() = default;

  // Looking does not open, create or change anything.
  virtual PathStatus status(const std::string& path) const = 0;
  // Whether this process may write the file at `path`, or create entries in the folder at
  // `path`, as the permissions and the file system (one mounted read-only, say) tell; false
  // where it is missing.
  virtual bool mayWrite(const std::string& path) const = 0;

  // Opens a file that other processes hold open and write meanwhile, for reading only,
  // sharing every access with them; noFile, with the system's reason in `error`, where it
  // cannot be opened, and where the last step of the path is a link (on Windows a reparse
  // point) or the file is not a regular file of one link.
  virtual File openShared(const std::string& path, std::string& error) const = 0;
  virtual void close(File file) const noexcept = 0;
  // Up to `length` bytes from the file's start, fewer where it is shorter; empty, with the
  // system's reason in `error`, where it cannot be read.
  virtual std::optional<std::string> readStart(File file, std::size_t length, std::string& error) const = 0;
  // The file's size; empty, with the system's reason in `error`, where it cannot be told.
  virtual std::optional<std::uint64_t> size(File file, std::string& error) const = 0;

  // The folder of this user's copies of stores (CopiesFolder's constructor, unless a test
  // puts its own in its place), held open for as long as the answer lives; it lists,
  // removes, copies and locks the entries in it.
  virtual std::unique_ptr<CopiesFolder> openCopiesFolder(const std::string& subject) const;

  // The store's folder at `directory`, which the caller has checked (checkStoreDirectory),
  // held open for as long as the answer lives. Fails as the library's opening would where
  // it cannot be opened. By default the system's own.
  virtual std::unique_ptr<StoreFolder> openStoreFolder(const std::string& directory) const;
};

// A store's folder as the run found it. The library opens a store by its path, and writes
// its reader table into lock.mdb on every opening, a read-only one too; so where someone
// other than the run's own file-system identity could have put a link or a file there (a
// folder of another user, or one that others may write, lock.mdb or data.mdb a link or a
// file of several links), neither the library nor the tool opens the store's files in it as
// they are named: the store is read from a copy of data.mdb, opened as `openDataFile` says.
// Root on another user's folder takes that user's identity for every opening of a file in
// it (on Linux, the opening thread's file-system identity), so a link reaches only what the
// user who could plant it may reach.
class StoreFolder {
public:
  virtual ~StoreFolder() = default;

  // Whether the library may open the store where it is.
  virtual bool opensInPlace() const noexcept = 0;
  // The directory to give the library: one that reaches the folder held, whatever is
  // renamed meanwhile (on Linux /proc/self/fd/N, where /proc is there), else `directory`.
  virtual const std::string& libraryPath() const noexcept = 0;
  // Runs `step` with the identity of the folder's owner where the run takes it, else as it
  // is; the identity is the run's own again before it returns or raises.
  virtual void asOwner(const std::function<void()>& step) const = 0;
  // data.mdb, opened for reading and sharing as openShared does, as the owner's identity
  // where the run takes it: through a link only where no one but that identity could have
  // put it there, and then only a regular file. noFile, with the reason in `error`, else.
  virtual FileSystem::File openDataFile(std::string& error) const = 0;
};

// The path of the entry `name` in `folder` (UTF-8): joined by '/', which both systems take,
// but for a Windows folder given as \\?\... by '\' (none after a '\' that ends it): the
// system takes the rest of such a path as it is, and '/' there is part of a name.
std::string pathInFolder(const std::string& folder, const std::string& name);
// The directory as the library takes it: on Windows without the \\?\ of such a path, to
// whose rest the library joins its files with '/' (it refuses it: error 123).
std::string libraryDirectory(const std::string& directory);

// The one in use: the system's own unless a test put another in its place.
const FileSystem& fileSystem();
const FileSystem& systemFileSystem();

// Puts `replacement` in place for as long as it lives, on a process that reads nothing
// meanwhile on other threads.
class FileSystemReplaced {
public:
  explicit FileSystemReplaced(const FileSystem& replacement);
  ~FileSystemReplaced();
  FileSystemReplaced(const FileSystemReplaced&) = delete;
  FileSystemReplaced& operator=(const FileSystemReplaced&) = delete;

private:
  const FileSystem* earlier_;
};

}  // namespace results_reader
