/*
 * Carries out on Linux what the private copies need from the system: a folder of the user's own,
 * locks by flock, and copying that falls from a clone to a kernel copy to plain reads and writes.
 * A lock is an open descriptor, which passes from Descriptor through locked() into a FileLock and
 * frees the lock when closed. Steps that cannot be done throw a report with errno's text, while
 * listing, removing and renaming answer by their return value.
 */
#include "store/copy/private_store_copy_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

namespace results_reader {

namespace {

[[noreturn]] void copyFailed(const std::string& directory, const std::string& step, int error) {
  throw copyFailure(directory, step, std::generic_category().message(error));
}

// Closes the descriptor on every way out, a throw included, unless release() has handed it on and
// left -1 behind.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A write may take fewer bytes than asked, so the rest is offered again: of 1000 bytes with
    // 600 taken, 400 remain. On failure errno is left for the caller's report.
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The errors of a clone or a copy within the kernel that say that the file systems do not
// offer it (for these two files), rather than that it failed.
bool notOffered(int error) {
  // An error outside this list, such as ENOSPC or EIO, ends the copy with a report instead of a
  // try by the next way.
  return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS ||
         error == EBADF || error == ETXTBSY || error == EPERM;
}

// The lock, once taken, is of the file that the name still gives: a run that removed the
// file removed it while it held the lock alone, so a lock taken after that one went is of
// a file that no name gives any more.
bool stillNamed(int fd, const std::string& path) {
  struct stat held {
  }, named{};
  // The link count shows a file already removed; the inode and device show a new file made since
  // under the same name.
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

// The descriptor, locked, or -1 where another run's lock keeps this one out.
int locked(const std::string& directory, int fd, const std::string& path, int operation) {
  // Owns the descriptor from here on, so a refusal or a throw closes it and drops any lock it got.
  Descriptor file(fd);
  // LOCK_NB makes a refusal return at once; nothing here waits for another run.
  while (flock(file.get(), operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return -1;
    copyFailed(directory, "locking \"" + path + "\"", errno);
  }
  return stillNamed(file.get(), path) ? file.release() : -1;
}

}  // namespace

const bool filesOfAnOpenStoreMayGo = true;

std::string copiesFolder(const std::string& directory) {
  const char* configured = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset: for user 1000 the folder is then /tmp/results-reader-1000.
  const std::string base = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  const std::string folder = base + "/results-reader-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    copyFailed(directory, "creating a folder in \"" + base + "\"", errno);
  // A folder of that name that another user made, or that others may enter, is not used:
  // the copies are this user's alone.
  struct stat info {};
  // lstat looks at a symbolic link itself, so a link to a folder fails the S_ISDIR test below.
  if (lstat(folder.c_str(), &info) != 0) copyFailed(directory, "examining \"" + folder + "\"", errno);
  // The mask picks the bits of group and others: 0755 leaves 055 and is refused, 0700 leaves 0.
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
    throw copyFailure(directory, "examining \"" + folder + "\"", "it is not a folder that only this user may enter");
  return folder;
}

std::string fileIdentity(const std::string& directory, const std::string& dataFile) {
  struct stat info {};
  if (stat(dataFile.c_str(), &info) != 0) copyFailed(directory, "examining \"" + dataFile + "\"", errno);
  // Two numbers of up to 16 hex digits, the dash and the end take 34 characters at most. Device
  // 2049 and inode 255 give "801-ff".
  char name[40];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return name;
}

std::optional<FileLock> FileLock::create(const std::string& directory, const std::string& path) {
  // O_EXCL lets just one of several runs create the name. O_CLOEXEC keeps the descriptor from a
  // program started later, which would otherwise hold the lock on.
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) return std::nullopt;
  if (fd < 0) copyFailed(directory, "creating \"" + path + "\"", errno);
  // Between creation and locking another run may lock the file alone or remove it, and then the
  // result is empty too.
  const int held = locked(directory, fd, path, LOCK_SH);
  if (held < 0) return std::nullopt;
  return FileLock(held, path);
}

std::optional<FileLock> FileLock::take(const std::string& directory, const std::string& path, Kind kind,
                                       bool orCreate) {
  // The mode counts only where O_CREAT makes the file. A symbolic link under this name is refused
  // and raises the report.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (orCreate ? O_CREAT : 0), 0600);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) copyFailed(directory, "opening \"" + path + "\"", errno);
  const int held = locked(directory, fd, path, kind == Kind::Shared ? LOCK_SH : LOCK_EX);
  if (held < 0) return std::nullopt;
  return FileLock(held, path);
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  // Without this test, assigning a lock to itself would close its own descriptor. The lock held
  // before is dropped before the other is taken over.
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

void FileLock::removeFile() noexcept {
  // The name goes while the lock is still held, so a run that opened the file earlier and locks it
  // next is turned away by stillNamed.
  unlink(path_.c_str());
  release();
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

bool makeFolder(const std::string& directory, const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  copyFailed(directory, "creating \"" + folder + "\"", errno);
}

bool removeFolder(const std::string& folder) noexcept {
  // Results of the single removals are not looked at, as rmdir fails if anything is left, a
  // subfolder included. A folder already gone counts as removed.
  for (const std::string& name : folderEntries(folder)) unlink((folder + "/" + name).c_str());
  return rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

bool renameFolder(const std::string& from, const std::string& to) noexcept {
  // An existing empty folder at `to` is replaced; one with entries makes the call fail.
  return rename(from.c_str(), to.c_str()) == 0;
}

// Each way is tried only while nothing has been written, so the next starts at the first byte. A
// throw leaves `to` in place as far as it was written.
CopyWay copyFile(const std::string& directory, const std::string& from, const std::string& to, CopyWay first) {
  const Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) copyFailed(directory, "reading \"" + from + "\"", errno);
  // 0600 whatever the original's mode, as the copy is the user's alone and the library
  // opens it for writing.
  const Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) copyFailed(directory, "creating \"" + to + "\"", errno);
  if (first == CopyWay::Clone) {
    if (ioctl(out.get(), FICLONE, in.get()) == 0) return CopyWay::Clone;
    if (!notOffered(errno)) copyFailed(directory, "copying \"" + from + "\"", errno);
    first = CopyWay::WithinTheKernel;
  }
  if (first == CopyWay::WithinTheKernel) {
    for (ssize_t copied = 0;;) {
      // Null offsets make the call use and advance both files' own positions. It moves up to 1 GiB
      // at a time, so a 2.5 GiB file takes at least three calls and one more that returns 0.
      const ssize_t n = copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30, 0);
      if (n == 0) return CopyWay::WithinTheKernel;
      if (n > 0) copied += n;
      if (n > 0 || errno == EINTR) continue;
      // Once bytes have moved, the way is plainly offered, so even a listed error is then a
      // failure.
      if (copied > 0 || !notOffered(errno)) copyFailed(directory, "copying \"" + from + "\"", errno);
      break;
    }
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) copyFailed(directory, "reading \"" + from + "\"", errno);
    if (n == 0) return CopyWay::ThroughABuffer;
    if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n)))
      copyFailed(directory, "writing \"" + to + "\"", errno);
  }
}

void prepareForWriting(const std::string&, const std::string&, std::uint64_t) {}

}  // namespace results_reader
