#pragma once
// The files of the system, as the store layer reaches them: what a path names, the start of
// a file that others hold open and write (the store's data file and lock file), and the
// folder of copies (copies_folder.h). Each system has its own (file_system_linux.cpp,
// file_system_windows.cpp), taken for the whole process; a test may put in place one that
// wraps it and fails where the system might.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace results_reader {

class CopiesFolder;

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
  // cannot be opened.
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
