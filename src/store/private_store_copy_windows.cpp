#include "store/private_store_copy.h"

#include <windows.h>

#include <random>
#include <vector>

#include "report/crash_report.h"
#include "report/failure.h"
#include "store/private_store_copy_rules.h"
#include "text/platform_text.h"
#include "text/windows_error_text.h"

namespace results_reader {

namespace {

// The copy's paths for the crash handler, written before the copy exists, as the handler
// may neither allocate nor format. Windows keeps the files of a store that is still open,
// so after a crash with the store open these deletions fail and the copy stays.
constexpr std::size_t longestPath = 32768;
wchar_t crashData[longestPath];
wchar_t crashLock[longestPath];
wchar_t crashFolder[longestPath];

void removeFiles() noexcept {
  DeleteFileW(crashData);
  DeleteFileW(crashLock);  // the library's reader table of the copy
  RemoveDirectoryW(crashFolder);
}

// Once removed, the names are forgotten: a later run may be given the same folder name.
void forgetFiles() noexcept {
  crashData[0] = crashLock[0] = crashFolder[0] = L'\0';
  setCrashCleanup(nullptr);
}

void keepForCrash(wchar_t (&target)[longestPath], const std::wstring& path) {
  wmemcpy(target, path.c_str(), path.size() + 1);
}

[[noreturn]] void copyFailed(const std::string& directory, const std::string& step, DWORD error) {
  throw copyFailure(directory, step, systemErrorText(error));
}

// The user's temporary folder, with its trailing separator.
std::wstring temporaryFolder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD n = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  folder.resize(n <= folder.size() ? n : 0);
  return folder;
}

// A new folder under a name drawn at random; a name that exists is drawn again, so the
// folder is never one that another process prepared.
std::wstring makeFolder(const std::string& directory) {
  const std::wstring base = temporaryFolder();
  if (base.empty()) copyFailed(directory, "finding the temporary folder", GetLastError());
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    wchar_t name[32];
    swprintf(name, 32, L"results-reader-%08x%08x", random(), random());
    const std::wstring folder = base + name;
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS || attempt == 100)
      copyFailed(directory, "creating a folder in \"" + narrow(base) + "\"", error);
  }
}

class FileHandle {
public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

private:
  HANDLE handle_;
};

// Up to `size` bytes from the file's start; fewer at its end.
bool readStart(HANDLE file, std::string& bytes, std::size_t size) {
  bytes.assign(size, '\0');
  OVERLAPPED at{};
  DWORD n = 0;
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(size), &n, &at) && GetLastError() != ERROR_HANDLE_EOF)
    return false;
  bytes.resize(n);
  return true;
}

// One copy of the whole file into `to`, which it creates; true when no commit ended while
// it was made. The writer shares the file for reading and writing.
bool copyOnce(const std::wstring& from, const std::wstring& to, const std::string& directory) {
  const std::string fromText = narrow(from);
  const FileHandle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (in.get() == INVALID_HANDLE_VALUE) copyFailed(directory, "reading \"" + fromText + "\"", GetLastError());
  const FileHandle out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) copyFailed(directory, "creating \"" + narrow(to) + "\"", GetLastError());
  std::vector<char> buffer(1 << 20);
  std::string start;
  for (bool first = true;; first = false) {
    DWORD n = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
      copyFailed(directory, "reading \"" + fromText + "\"", GetLastError());
    if (n == 0) break;
    if (first) start.assign(buffer.data(), std::min<std::size_t>(n, metaPagesSize));
    for (DWORD done = 0; done < n;) {
      DWORD written = 0;
      if (!WriteFile(out.get(), buffer.data() + done, n - done, &written, nullptr))
        copyFailed(directory, "writing \"" + narrow(to) + "\"", GetLastError());
      done += written;
    }
  }
  std::string now;
  if (!readStart(in.get(), now, start.size())) copyFailed(directory, "reading \"" + fromText + "\"", GetLastError());
  return now == start;
}

}  // namespace

PrivateStoreCopy::PrivateStoreCopy(const std::string& directory) {
  const std::wstring folder = makeFolder(directory);
  if (folder.size() + 10 > longestPath) {
    RemoveDirectoryW(folder.c_str());
    copyFailed(directory, "naming a folder in the temporary folder", ERROR_FILENAME_EXCED_RANGE);
  }
  folder_ = narrow(folder);
  keepForCrash(crashFolder, folder);
  keepForCrash(crashData, folder + L"\\data.mdb");
  keepForCrash(crashLock, folder + L"\\lock.mdb");
  setCrashCleanup(removeFiles);
  try {
    const std::string original = directory + "/data.mdb";
    for (int attempt = 1; !copyOnce(widen(original), crashData, directory); ++attempt) {
      DeleteFileW(crashData);
      if (attempt == copyAttempts) throw copyFailure(directory, "copying \"" + original + "\"", storeKeptChanging());
    }
  } catch (...) {
    removeFiles();
    forgetFiles();
    throw;
  }
}

PrivateStoreCopy::~PrivateStoreCopy() {
  if (crashFolder[0] == L'\0') return;
  removeFiles();
  forgetFiles();
}

// Windows keeps the files of an open store: they go with the owner, after the store closes.
void PrivateStoreCopy::storeOpened() noexcept {}

}  // namespace results_reader
