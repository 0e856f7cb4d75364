#include "private_store_copy.h"

#include <windows.h>

#include <random>

#include "crash_handler.h"
#include "failure.h"
#include "native/platform_text.h"
#include "windows_error_text.h"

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
  throw Failure(FailureKind::Storage, "Could not make a private copy of the store in \"" + directory +
                                          "\", whose stored model is older than the tool's: " + step + " failed: " +
                                          systemErrorText(error));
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
  const std::wstring source = widen(directory + "/data.mdb");
  if (!CopyFileW(source.c_str(), crashData, TRUE)) {
    const DWORD error = GetLastError();
    removeFiles();
    forgetFiles();
    copyFailed(directory, "copying \"" + directory + "/data.mdb\" to \"" + folder_ + "\"", error);
  }
  // The copy takes the original's attributes, among them read-only, which the library, as it
  // opens the copy for writing, and the removal would meet.
  SetFileAttributesW(crashData, FILE_ATTRIBUTE_NORMAL);
}

PrivateStoreCopy::~PrivateStoreCopy() {
  if (crashFolder[0] == L'\0') return;
  removeFiles();
  forgetFiles();
}

// Windows keeps the files of an open store: they go with the owner, after the store closes.
void PrivateStoreCopy::storeOpened() noexcept {}

}  // namespace results_reader
