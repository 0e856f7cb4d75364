#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "report/failure.h"
#include "store/system/file_system.h"

namespace results_reader {

namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

// Only a regular file of one link is read as a store's file: a device or a pipe under its
// name is not opened for long (O_NONBLOCK), and a second link may lie outside the folder.
int checkedFile(int fd, std::string& error) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    error = errorText(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = "it is not a regular file";
  } else if (info.st_nlink != 1) {
    error = "it has " + std::to_string(info.st_nlink) + " links";
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

int openedShared(int folder, const char* name, bool followLink, std::string& error) {
  const int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    error = errno == ELOOP ? "it is a symbolic link" : errorText(errno);
    return -1;
  }
  return checkedFile(fd, error);
}

// The calling thread's file-system identity, made `uid` and `gid` with no supplementary
// groups while it lives: the system calls themselves, as the C library's setgroups changes
// every thread. Taking a user's identity drops the capabilities that let root past the
// permissions of files (CAP_DAC_OVERRIDE and the others of the file system).
class IdentityTaken {
public:
  IdentityTaken(uid_t uid, gid_t gid) {
    const int count = getgroups(0, nullptr);
    if (count < 0) return;
    groups_.resize(static_cast<std::size_t>(count));
    if (getgroups(count, groups_.data()) != count || syscall(SYS_setgroups, 0, nullptr) != 0) return;
    changed_ = true;
    syscall(SYS_setfsgid, gid);
    syscall(SYS_setfsuid, uid);
    // Each answers with the identity before it: asked for one it may not take, the present.
    taken_ =
        static_cast<uid_t>(syscall(SYS_setfsuid, -1)) == uid && static_cast<gid_t>(syscall(SYS_setfsgid, -1)) == gid;
  }
  ~IdentityTaken() {
    if (!changed_) return;
    syscall(SYS_setfsuid, geteuid());
    syscall(SYS_setfsgid, getegid());
    syscall(SYS_setgroups, groups_.size(), groups_.data());
  }
  IdentityTaken(const IdentityTaken&) = delete;
  IdentityTaken& operator=(const IdentityTaken&) = delete;

  bool taken() const noexcept { return taken_; }

private:
  std::vector<gid_t> groups_;
  bool changed_ = false;
  bool taken_ = false;
};

// The directory for the library that reaches the folder held open at `fd`, whatever is
// renamed or linked in the path meanwhile.
std::string heldPath(int fd, const std::string& path) {
  const std::string held = "/proc/self/fd/" + std::to_string(fd);
  struct stat named {
  }, opened{};
  if (stat(held.c_str(), &named) == 0 && fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino)
    return held;
  return path;
}

class LinuxStoreFolder final : public StoreFolder {
public:
  explicit LinuxStoreFolder(const std::string& directory)
      // Held without reading it: a folder that its user may enter but not list is a store too.
      : fd_(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    struct stat folder {};
    if (fd_ < 0 || fstat(fd_, &folder) != 0)
      throw Failure(FailureKind::Storage,
                    "No database in \"" + directory + "\": the directory cannot be examined: " + errorText(errno));
    path_ = heldPath(fd_, directory);
    owner_ = folder.st_uid;
    group_ = folder.st_gid;
    // Root may take the identity of another user; no one else may.
    if (owner_ != geteuid()) takesOwners_ = geteuid() == 0 && IdentityTaken(owner_, group_).taken();
    othersMayPlant_ = (owner_ != geteuid() && !takesOwners_) || (folder.st_mode & 022) != 0;
    inPlace_ = !othersMayPlant_;
    for (const char* name : {"data.mdb", "lock.mdb"}) {
      struct stat file {};
      if (fstatat(fd_, name, &file, AT_SYMLINK_NOFOLLOW) != 0) continue;  // a missing lock file is copied
      if (!S_ISREG(file.st_mode) || file.st_nlink != 1 || (file.st_mode & 022) != 0 || file.st_uid != owner_)
        inPlace_ = false;
    }
  }
  // The folder stays held, as the store opened in it stays open: the library and the lock
  // file's reader know the store by libraryPath, which must never come to name another.
  ~LinuxStoreFolder() override = default;
  LinuxStoreFolder(const LinuxStoreFolder&) = delete;
  LinuxStoreFolder& operator=(const LinuxStoreFolder&) = delete;

  bool opensInPlace() const noexcept override { return inPlace_; }
  const std::string& libraryPath() const noexcept override { return path_; }

  void asOwner(const std::function<void()>& step) const override {
    if (!takesOwners_) return step();
    const IdentityTaken owner(owner_, group_);
    if (!owner.taken())
      throw Failure(FailureKind::Storage, "Could not take the file-system identity of user " + std::to_string(owner_) +
                                              ", the owner of the store's folder");
    step();
  }

  FileSystem::File openDataFile(std::string& error) const override {
    int fd = -1;
    // A link is followed only as the one user who could have put it there.
    asOwner([&] { fd = openedShared(fd_, "data.mdb", !othersMayPlant_, error); });
    return fd < 0 ? FileSystem::noFile : fd;
  }

private:
  int fd_;
  std::string path_;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  bool takesOwners_ = false;
  bool othersMayPlant_ = true;
  bool inPlace_ = false;
};

class LinuxFileSystem final : public FileSystem {
public:
  PathStatus status(const std::string& path) const override {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      // ENOTDIR: a part of the path before the last is not a directory.
      if (errno == ENOENT || errno == ENOTDIR) return {PathStatus::Kind::Missing};
      // Any other failure, such as EACCES on a parent folder, does not tell whether the path
      // exists, so it must not pass for Missing.
      return {PathStatus::Kind::Unknown, 0, std::generic_category().message(errno)};
    }
    // stat follows symbolic links, so the kind and size are those of the link's target.
    if (S_ISDIR(info.st_mode)) return {PathStatus::Kind::Directory};
    if (S_ISREG(info.st_mode)) return {PathStatus::Kind::RegularFile, static_cast<std::uint64_t>(info.st_size)};
    return {PathStatus::Kind::Other};
  }

  bool mayWrite(const std::string& path) const override {
    // As the effective user, whom the library's opening is checked for.
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  }

  File openShared(const std::string& path, std::string& error) const override {
    const int fd = openedShared(AT_FDCWD, path.c_str(), false, error);
    return fd < 0 ? noFile : fd;
  }

  std::unique_ptr<StoreFolder> openStoreFolder(const std::string& directory) const override {
    return std::make_unique<LinuxStoreFolder>(directory);
  }

  void close(File file) const noexcept override {
    if (file != noFile) ::close(static_cast<int>(file));
  }

  std::optional<std::string> readStart(File file, std::size_t length, std::string& error) const override {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      // pread takes its own offset and leaves the descriptor's position alone, so each call starts
      // at byte 0 again. A short read is continued: if 60 of 100 bytes come, the next asks for 40
      // at offset 60.
      const ssize_t n = pread(static_cast<int>(file), bytes.data() + done, length - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::generic_category().message(errno);
        return std::nullopt;
      }
      // Zero bytes mean the end of the file, which is no error; the resize below then cuts off the
      // unfilled zeros.
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
  }

  std::optional<std::uint64_t> size(File file, std::string& error) const override {
    struct stat info {};
    if (fstat(static_cast<int>(file), &info) == 0) return static_cast<std::uint64_t>(info.st_size);
    error = std::generic_category().message(errno);
    return std::nullopt;
  }
};

}  // namespace

const FileSystem& systemFileSystem() {
  static const LinuxFileSystem system;
  return system;
}

}  // namespace results_reader
