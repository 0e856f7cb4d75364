#include "store/system/copies_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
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

FileIdentity CopiesFolder::fileIdentity(const std::string& subject, FileSystem::File dataFile,
                                        const std::string& path) const {
  struct statx info {};
  if (statx(static_cast<int>(dataFile), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    copyFailed(subject, "examining \"" + path + "\"", errno);
  char store[40];
  std::snprintf(store, sizeof store, "%llx-%llx",
                static_cast<unsigned long long>(makedev(info.stx_dev_major, info.stx_dev_minor)),
                static_cast<unsigned long long>(info.stx_ino));
  // A file made anew has a later birth time where the file system keeps one, and always a
  // later change time, which no one but the kernel sets; a write changes both other times.
  auto time = [](const statx_timestamp& at) { return std::to_string(at.tv_sec) + "." + std::to_string(at.tv_nsec); };
  const bool born = (info.stx_mask & STATX_BTIME) != 0;
  return {store, (born ? time(info.stx_btime) : "-") + " " + time(info.stx_mtime) + " " + time(info.stx_ctime)};
}

namespace {

// Why the folder open at `fd` may not hold the folder of copies, empty where it may: it is
// this user's or root's, and where others may write it, it has the sticky bit, so that no
// one else may remove or rename the entries in it.
std::string unfitForCopies(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::generic_category().message(errno);
  if (info.st_uid != geteuid() && info.st_uid != 0) return "it belongs to another user";
  if ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0)
    return "others may write it, and it has no sticky bit";
  return {};
}

// A folder of this run's own: a name drawn beside the shared folder's.
bool isPrivateName(const std::string& name, const std::string& shared) {
  if (name.size() < shared.size() + 7 || name.compare(0, shared.size() + 1, shared + "-") != 0) return false;
  return name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", shared.size() + 1) ==
         std::string::npos;
}

// The folder `name` in `parent`, held and locked as `operation` says; -1 where another
// run's lock keeps this one out, or where it is not this user's alone or no longer named so.
int lockedFolder(int parent, const std::string& name, int operation) {
  Descriptor folder(openat(parent, name.c_str(), folderOpening));
  if (!onlyThisUsers(folder.get())) return -1;
  while (flock(folder.get(), operation | LOCK_NB) != 0)
    if (errno != EINTR) return -1;
  struct stat held {
  }, named{};
  if (fstat(folder.get(), &held) != 0 || held.st_nlink == 0 ||
      fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev)
    return -1;
  return folder.release();
}

}  // namespace

CopiesFolder::CopiesFolder(const std::string& subject) : handle_(-1) {
  const char* configured = std::getenv("TMPDIR");
  std::string base = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  Descriptor parent(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) copyFailed(subject, "creating a folder in \"" + base + "\"", errno);
  // Where another user could rename the folder of copies, or put a link in its place,
  // every step in it would be that user's to turn.
  if (const std::string unfit = unfitForCopies(parent.get()); !unfit.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    Descriptor own(runtime != nullptr && *runtime == '/' ? open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (own.get() < 0 || !unfitForCopies(own.get()).empty())
      throw copyFailure(subject, "using \"" + base + "\" as the temporary folder",
                        unfit + "; set TMPDIR to a folder that no other user but root may write");
    base = runtime;
    parent = std::move(own);
  }
  const std::string name = "results-reader-" + std::to_string(geteuid());
  if (mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
    copyFailed(subject, "creating a folder in \"" + base + "\"", errno);
  Descriptor folder(openat(parent.get(), name.c_str(), folderOpening));
  name_ = name;
  if (!onlyThisUsers(folder.get())) {
    // Another user may have made the name first, or put a link there: the run keeps its
    // copy in a folder of its own, made for this user alone and locked while the run lives,
    // so that a later run removes it only once this one is gone.
    std::random_device random;
    static constexpr char letters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int attempt = 0;; ++attempt) {
      std::string own = name + "-";
      for (int i = 0; i < 6; ++i) own += letters[random() % (sizeof letters - 1)];
      if (mkdirat(parent.get(), own.c_str(), 0700) != 0) {
        if (errno != EEXIST || attempt == 100) copyFailed(subject, "creating a folder in \"" + base + "\"", errno);
        continue;
      }
      folder = Descriptor(lockedFolder(parent.get(), own, LOCK_SH));
      name_ = own;
      if (folder.get() >= 0) break;
      if (attempt == 100)
        throw copyFailure(subject, "examining \"" + base + "/" + own + "\"",
                          "it is not a folder that only this user may enter");
    }
    private_ = true;
  }
  path_ = base + "/" + name_;
  handle_ = folder.release();
  parent_ = parent.release();
}

CopiesFolder::~CopiesFolder() {
  close(static_cast<int>(handle_));
  if (parent_ >= 0) close(static_cast<int>(parent_));
}

void CopiesFolder::removeIfPrivate() noexcept {
  if (private_) unlinkat(static_cast<int>(parent_), name_.c_str(), AT_REMOVEDIR);
  private_ = false;
}

std::vector<std::unique_ptr<CopiesFolder>> CopiesFolder::abandonedPrivateFolders() const {
  std::vector<std::unique_ptr<CopiesFolder>> left;
  const std::string shared = "results-reader-" + std::to_string(geteuid());
  const std::string base = path_.substr(0, path_.size() - name_.size() - 1);
  DIR* listing = fdopendir(openat(static_cast<int>(parent_), ".", folderOpening));
  if (listing == nullptr) return left;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == name_ || !isPrivateName(name, shared)) continue;
    // A live run holds its folder's lock; a folder just made, not yet locked, holds nothing.
    const int folder = lockedFolder(static_cast<int>(parent_), name, LOCK_EX);
    if (folder < 0) continue;
    const int parent = fcntl(static_cast<int>(parent_), F_DUPFD_CLOEXEC, 0);
    if (parent < 0) {
      close(folder);
      continue;
    }
    left.push_back(std::unique_ptr<CopiesFolder>(new CopiesFolder(folder, base + "/" + name, true, parent, name)));
  }
  closedir(listing);
  return left;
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

void CopiesFolder::copyInto(const std::string& subject, FileSystem::File from, const std::string& fromPath,
                            const std::string& name) const {
  const std::string to = path_ + "/" + name + "/data.mdb";
  const Descriptor folder(openat(static_cast<int>(handle_), name.c_str(), folderOpening));
  if (folder.get() < 0) copyFailed(subject, "creating \"" + to + "\"", errno);
  // 0600 whatever the original's mode, as the copy is the user's alone and the library
  // opens it for writing.
  const Descriptor out(openat(folder.get(), "data.mdb", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) copyFailed(subject, "creating \"" + to + "\"", errno);
  copyDescriptor(subject, fromPath, static_cast<int>(from), to, out.get(), CopyWay::Clone);
}

FileSystem::File CopiesFolder::openStoreFile(const std::string& name, const std::string& file,
                                             std::string& error) const {
  const Descriptor folder(openat(static_cast<int>(handle_), name.c_str(), folderOpening));
  if (folder.get() < 0) {
    error = std::generic_category().message(errno);
    return FileSystem::noFile;
  }
  const int fd = openat(folder.get(), file.c_str(), entryOpening);
  if (fd < 0) {
    error = errno == ENOENT  ? ""
            : errno == ELOOP ? "its " + file + " is a symbolic link"
                             : std::generic_category().message(errno);
    return FileSystem::noFile;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1) return fd;
  close(fd);
  error = "its " + file + " is not a regular file of one link";
  return FileSystem::noFile;
}

HeldFolder CopiesFolder::holdFolder(const std::string& subject, const std::string& name) const {
  const int fd = openat(static_cast<int>(handle_), name.c_str(), folderOpening);
  if (fd < 0) copyFailed(subject, "opening \"" + path_ + "/" + name + "\"", errno);
  const std::string held = "/proc/self/fd/" + std::to_string(fd);
  struct stat named {
  }, opened{};
  const bool reached = stat(held.c_str(), &named) == 0 && fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
                       named.st_ino == opened.st_ino;
  return HeldFolder(fd, reached ? held : path_ + "/" + name);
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

// From the start of `in`, whatever its offset, which is left as it was.
CopyWay copyDescriptor(const std::string& subject, const std::string& from, int in, const std::string& to, int out,
                       CopyWay first) {
  if (first == CopyWay::Clone) {
    if (ioctl(out, FICLONE, in) == 0) return CopyWay::Clone;
    if (!notOffered(errno)) copyFailed(subject, "copying \"" + from + "\"", errno);
    first = CopyWay::WithinTheKernel;
  }
  if (first == CopyWay::WithinTheKernel) {
    for (loff_t at = 0;;) {
      const ssize_t n = copy_file_range(in, &at, out, nullptr, std::size_t{1} << 30, 0);
      if (n == 0) return CopyWay::WithinTheKernel;
      if (n > 0 || errno == EINTR) continue;
      if (at > 0 || !notOffered(errno)) copyFailed(subject, "copying \"" + from + "\"", errno);
      break;
    }
  }
  std::vector<char> buffer(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t n = pread(in, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) copyFailed(subject, "reading \"" + from + "\"", errno);
    if (n == 0) return CopyWay::ThroughABuffer;
    at += n;
    if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
      copyFailed(subject, "writing \"" + to + "\"", errno);
  }
}

}  // namespace

void CopiesFolder::prepareForWriting(const std::string&, const std::string&, std::uint64_t) const {}

}  // namespace results_reader
