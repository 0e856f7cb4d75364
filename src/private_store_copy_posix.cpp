#include "private_store_copy.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "crash_handler.h"
#include "failure.h"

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
  throw Failure(FailureKind::Storage, "Could not make a private copy of the store in \"" + directory +
                                          "\", whose stored model is older than the tool's: " + step + " failed: " +
                                          std::generic_category().message(error));
}

std::string temporaryFolder() {
  const char* configured = std::getenv("TMPDIR");
  return configured != nullptr && *configured != '\0' ? configured : "/tmp";
}

// The whole file, with reads and writes resumed after a signal. The copy is the user's
// alone: 0600 whatever the original's mode, which the library must open for writing.
void copyFile(const std::string& from, const std::string& to, const std::string& directory) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) copyFailed(directory, "reading \"" + from + "\"", errno);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    close(in);
    copyFailed(directory, "creating \"" + to + "\"", error);
  }
  std::vector<char> buffer(1 << 20);
  int error = 0;
  std::string step;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      step = "reading \"" + from + "\"";
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && error == 0;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = errno;
        step = "writing \"" + to + "\"";
      } else {
        done += w;
      }
    }
    if (error != 0) break;
  }
  close(in);
  if (close(out) != 0 && error == 0) {
    error = errno;
    step = "writing \"" + to + "\"";
  }
  if (error != 0) copyFailed(directory, step, error);
}

}  // namespace

PrivateStoreCopy::PrivateStoreCopy(const std::string& directory) {
  std::string pattern = temporaryFolder() + "/results-reader-XXXXXX";
  // The longest path the crash handler must hold.
  if (pattern.size() + sizeof "/lock.mdb" > PATH_MAX) copyFailed(directory, "naming a folder in \"" + temporaryFolder() + "\"", ENAMETOOLONG);
  if (mkdtemp(pattern.data()) == nullptr) copyFailed(directory, "creating a folder in \"" + temporaryFolder() + "\"", errno);
  folder_ = pattern;
  keepForCrash(crashFolder, folder_);
  keepForCrash(crashData, folder_ + "/data.mdb");
  keepForCrash(crashLock, folder_ + "/lock.mdb");
  setCrashCleanup(removeFiles);
  try {
    copyFile(directory + "/data.mdb", crashData, directory);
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
