#include "store/system/copies_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

namespace results_reader {

namespace {

[[noreturn]] void copyFailed(const std::string& subject, const std::string& step, int error) {
  throw copyFailure(subject, step, std::generic_category().message(error));
}

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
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
  return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS ||
         error == EBADF || error == ETXTBSY || error == EPERM;
}

// The lock, once taken, is of the file that the name still gives: a run that removed the
// file removed it while it held the lock alone, so a lock taken after that one went is of
// a file that no name gives any more.
bool stillNamed(int folder, int fd, const std::string& name) {
  struct stat held {
  }, named{};
  return fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink > 0 &&
         fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

// The descriptor, locked, or -1 where another run's lock keeps this one out.
int locked(const std::string& subject, int folder, int fd, const std::string& name, int operation) {
  Descriptor file(fd);
  while (flock(file.get(), operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return -1;
    copyFailed(subject, "locking \"" + name + "\"", errno);
  }
  return stillNamed(folder, file.get(), name) ? file.release() : -1;
}

// Errors of an opening with O_NOFOLLOW that say the name is a link, or not of the kind asked.
bool notOfItsKind(int error) { return error == ELOOP || error == ENOTDIR || error == EISDIR || error == ENXIO; }

// Non-blocking, so that a pipe planted under a lock's name does not hold the run.
constexpr int entryOpening = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int folderOpening = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether the folder open at `fd` is this user's alone: a folder, its own, that others may
// not enter.
bool onlyThisUsers(int fd) {
  struct stat info {};
  return fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

// The files of a store in a copy's folder, as the tool and the library make them.
constexpr const char* storeFiles[] = {"data.mdb", "lock.mdb"};

CopyWay copyDescriptor(const std::string& subject, const std::string& from, int in, const std::string& to, int out,
                       CopyWay first);

}  // namespace

const bool filesOfAnOpenStoreMayGo = true;

std::string CopiesFolder::fileIdentity(const std::string& subject, const std::string& dataFile) const {
  struct stat info {};
  if (stat(dataFile.c_str(), &info) != 0) copyFailed(subject, "examining \"" + dataFile + "\"", errno);
  char name[40];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return name;
}

CopiesFolder::CopiesFolder(const std::string& subject) : handle_(-1) {
  const char* configured = std::getenv("TMPDIR");
  const std::string base = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  const Descriptor parent(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) copyFailed(subject, "creating a folder in \"" + base + "\"", errno);
  const std::string name = "results-reader-" + std::to_string(geteuid());
  if (mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
    copyFailed(subject, "creating a folder in \"" + base + "\"", errno);
  Descriptor folder(openat(parent.get(), name.c_str(), folderOpening));
  path_ = base + "/" + name;
  if (!onlyThisUsers(folder.get())) {
    // Another user may have made the name first, or put a link there: the run keeps its
    // copy in a folder of its own, which mkdtemp makes for this user alone.
    std::string own = path_ + "-XXXXXX";
    if (mkdtemp(own.data()) == nullptr) copyFailed(subject, "creating a folder in \"" + base + "\"", errno);
    path_ = own;
    private_ = true;
    folder = Descriptor(openat(parent.get(), own.substr(base.size() + 1).c_str(), folderOpening));
    if (!onlyThisUsers(folder.get()))
      throw copyFailure(subject, "examining \"" + own + "\"", "it is not a folder that only this user may enter");
  }
  handle_ = folder.release();
}

CopiesFolder::~CopiesFolder() { close(static_cast<int>(handle_)); }

void CopiesFolder::removeIfPrivate() noexcept {
  if (private_) rmdir(path_.c_str());
  private_ = false;
}

std::vector<FolderEntry> CopiesFolder::entries() const {
  std::vector<FolderEntry> found;
  // A listing of its own, as reading one moves the descriptor's place.
  DIR* listing = fdopendir(openat(static_cast<int>(handle_), ".", folderOpening));
  if (listing == nullptr) return found;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::optional<EntryKind> kind = entryKind(name);
    if (kind && kind != EntryKind::Other) found.push_back({name, *kind});
  }
  closedir(listing);
  return found;
}

std::optional<EntryKind> CopiesFolder::entryKind(const std::string& name) const noexcept {
  struct stat info {};
  if (fstatat(static_cast<int>(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return S_ISREG(info.st_mode) ? EntryKind::File : S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool CopiesFolder::makeFolder(const std::string& subject, const std::string& name) const {
  if (mkdirat(static_cast<int>(handle_), name.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  copyFailed(subject, "creating \"" + path_ + "/" + name + "\"", errno);
}

bool CopiesFolder::removeFolder(const std::string& name) const noexcept {
  const Descriptor folder(openat(static_cast<int>(handle_), name.c_str(), folderOpening));
  if (folder.get() < 0) return errno == ENOENT;
  for (const char* file : storeFiles) {
    struct stat info {};
    if (fstatat(folder.get(), file, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      unlinkat(folder.get(), file, 0);
  }
  return unlinkat(static_cast<int>(handle_), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool CopiesFolder::renameFolder(const std::string& from, const std::string& to) const noexcept {
  // Never onto an entry of that name, not even an empty folder, which a rename would replace.
  // Through the system call, which glibc wraps only from 2.28 on; a kernel without it
  // (before 3.15) refuses, and the copy serves its run alone.
  const int folder = static_cast<int>(handle_);
  return syscall(SYS_renameat2, folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::optional<FileLock> CopiesFolder::createLock(const std::string& subject, const std::string& name) const {
  const int folder = static_cast<int>(handle_);
  const int fd = openat(folder, name.c_str(), entryOpening | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) return std::nullopt;
  if (fd < 0) copyFailed(subject, "creating \"" + path_ + "/" + name + "\"", errno);
  const int held = locked(subject, folder, fd, name, LOCK_SH);
  if (held < 0) return std::nullopt;
  return FileLock(held, *this, name);
}

std::optional<FileLock> CopiesFolder::takeLock(const std::string& subject, const std::string& name, FileLock::Kind kind,
                                               bool orCreate) const {
  const int folder = static_cast<int>(handle_);
  const int fd = openat(folder, name.c_str(), entryOpening | (orCreate ? O_CREAT : 0), 0600);
  if (fd < 0 && (errno == ENOENT || notOfItsKind(errno))) return std::nullopt;
  if (fd < 0) copyFailed(subject, "opening \"" + path_ + "/" + name + "\"", errno);
  const int held = locked(subject, folder, fd, name, kind == FileLock::Kind::Shared ? LOCK_SH : LOCK_EX);
  if (held < 0) return std::nullopt;
  return FileLock(held, *this, name);
}

void CopiesFolder::copyInto(const std::string& subject, const std::string& from, const std::string& name) const {
  const std::string to = path_ + "/" + name + "/data.mdb";
  const Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) copyFailed(subject, "reading \"" + from + "\"", errno);
  const Descriptor folder(openat(static_cast<int>(handle_), name.c_str(), folderOpening));
  if (folder.get() < 0) copyFailed(subject, "creating \"" + to + "\"", errno);
  // 0600 whatever the original's mode, as the copy is the user's alone and the library
  // opens it for writing.
  const Descriptor out(openat(folder.get(), "data.mdb", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) copyFailed(subject, "creating \"" + to + "\"", errno);
  copyDescriptor(subject, from, in.get(), to, out.get(), CopyWay::Clone);
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), folder_(other.folder_), name_(std::move(other.name_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
    folder_ = other.folder_;
    name_ = std::move(other.name_);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

void FileLock::removeFile() noexcept {
  const int folder = static_cast<int>(folder_->handle_);
  if (handle_ >= 0 && stillNamed(folder, static_cast<int>(handle_), name_)) unlinkat(folder, name_.c_str(), 0);
  release();
}

CopyWay copyFile(const std::string& subject, const std::string& from, const std::string& to, CopyWay first) {
  const Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) copyFailed(subject, "reading \"" + from + "\"", errno);
  const Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) copyFailed(subject, "creating \"" + to + "\"", errno);
  return copyDescriptor(subject, from, in.get(), to, out.get(), first);
}

namespace {

CopyWay copyDescriptor(const std::string& subject, const std::string& from, int in, const std::string& to, int out,
                       CopyWay first) {
  if (first == CopyWay::Clone) {
    if (ioctl(out, FICLONE, in) == 0) return CopyWay::Clone;
    if (!notOffered(errno)) copyFailed(subject, "copying \"" + from + "\"", errno);
    first = CopyWay::WithinTheKernel;
  }
  if (first == CopyWay::WithinTheKernel) {
    for (ssize_t copied = 0;;) {
      const ssize_t n = copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n == 0) return CopyWay::WithinTheKernel;
      if (n > 0) copied += n;
      if (n > 0 || errno == EINTR) continue;
      if (copied > 0 || !notOffered(errno)) copyFailed(subject, "copying \"" + from + "\"", errno);
      break;
    }
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) copyFailed(subject, "reading \"" + from + "\"", errno);
    if (n == 0) return CopyWay::ThroughABuffer;
    if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
      copyFailed(subject, "writing \"" + to + "\"", errno);
  }
}

}  // namespace

void CopiesFolder::prepareForWriting(const std::string&, const std::string&, std::uint64_t) const {}

}  // namespace results_reader
