#include "store/private_store_copy.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "report/crash_report.h"
#include "report/failure.h"
#include "store/private_store_copy_rules.h"

namespace results_reader {

namespace {

// The copy's paths for the crash handler, written before the copy exists, as the handler
// may neither allocate nor format.
char crashData[PATH_MAX];
char crashLock[PATH_MAX];
char crashFolder[PATH_MAX];

void removeFiles() noexcept {
  unlink(crashData);
  unlink(crashLock);  // the library's reader table of the copy
  rmdir(crashFolder);
}

// Once removed, the names are forgotten: a later run may be given the same folder name.
void forgetFiles() noexcept {
  crashData[0] = crashLock[0] = crashFolder[0] = '\0';
  setCrashCleanup(nullptr);
}

void keepForCrash(char (&target)[PATH_MAX], const std::string& path) {
  std::memcpy(target, path.c_str(), path.size() + 1);
}

[[noreturn]] void copyFailed(const std::string& directory, const std::string& step, int error) {
  throw copyFailure(directory, step, std::generic_category().message(error));
}

std::string temporaryFolder() {
  const char* configured = std::getenv("TMPDIR");
  return configured != nullptr && *configured != '\0' ? configured : "/tmp";
}

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Up to `size` bytes from `offset`, resumed after a signal; fewer at the file's end.
ssize_t readAt(int fd, char* data, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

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

// One copy of the whole file into `to`, which it creates: 0600 whatever the original's
// mode, as the copy is the user's alone and the library opens it for writing. True when no
// commit ended while it was made.
bool copyOnce(const std::string& from, const std::string& to, const std::string& directory) {
  const Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) copyFailed(directory, "reading \"" + from + "\"", errno);
  const Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) copyFailed(directory, "creating \"" + to + "\"", errno);
  std::vector<char> buffer(1 << 20);
  std::string start;
  for (off_t offset = 0;;) {
    const ssize_t n = readAt(in.get(), buffer.data(), buffer.size(), offset);
    if (n < 0) copyFailed(directory, "reading \"" + from + "\"", errno);
    if (n == 0) break;
    if (offset == 0) start.assign(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), metaPagesSize));
    if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n)))
      copyFailed(directory, "writing \"" + to + "\"", errno);
    offset += n;
  }
  // A file that became shorter reads back short, and so differs.
  std::string now(start.size(), '\0');
  const ssize_t n = readAt(in.get(), now.data(), now.size(), 0);
  if (n < 0) copyFailed(directory, "reading \"" + from + "\"", errno);
  now.resize(static_cast<std::size_t>(n));
  return now == start;
}

}  // namespace

PrivateStoreCopy::PrivateStoreCopy(const std::string& directory) {
  const std::string base = temporaryFolder();
  std::string pattern = base + "/results-reader-XXXXXX";
  // The longest path the crash handler must hold.
  if (pattern.size() + sizeof "/lock.mdb" > PATH_MAX)
    copyFailed(directory, "naming a folder in \"" + base + "\"", ENAMETOOLONG);
  if (mkdtemp(pattern.data()) == nullptr) copyFailed(directory, "creating a folder in \"" + base + "\"", errno);
  folder_ = pattern;
  keepForCrash(crashFolder, folder_);
  keepForCrash(crashData, folder_ + "/data.mdb");
  keepForCrash(crashLock, folder_ + "/lock.mdb");
  setCrashCleanup(removeFiles);
  try {
    const std::string original = directory + "/data.mdb";
    for (int attempt = 1; !copyOnce(original, crashData, directory); ++attempt) {
      unlink(crashData);
      if (attempt == copyAttempts) throw copyFailure(directory, "copying \"" + original + "\"", storeKeptChanging());
    }
  } catch (...) {
    removeFiles();
    forgetFiles();
    throw;
  }
}

PrivateStoreCopy::~PrivateStoreCopy() { storeOpened(); }

void PrivateStoreCopy::storeOpened() noexcept {
  if (crashFolder[0] == '\0') return;
  removeFiles();
  forgetFiles();
}

}  // namespace results_reader
