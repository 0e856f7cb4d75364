/*
 * Carries out on Windows what the private copies need from the system, with locks made of open
 * handles and their sharing modes. Opening a lock file is thus taking its lock, in one step, and
 * closing the handle gives it up. Paths are widened for each system call and names found are
 * narrowed again. Steps that cannot be done throw a report with the system's error text, while
 * listing, removing and renaming answer by their return value.
 */
#include "store/copy/private_store_copy_system.h"

#include <windows.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "text/platform_text.h"
#include "text/windows_error_text.h"

namespace results_reader {

namespace {

[[noreturn]] void copyFailed(const std::string& directory, const std::string& step, DWORD error) {
  throw copyFailure(directory, step, systemErrorText(error));
}

// CreateFileW fails with INVALID_HANDLE_VALUE, not null, so that is the value that must not be
// closed.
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

// The locks are the files' sharing modes, which the system drops with the handles of a
// process that ends in any way: a shared holder lets others read and write the file but
// not delete it, and a holder alone, which may delete it, lets no one else open it.
constexpr DWORD sharedHolders = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

const bool filesOfAnOpenStoreMayGo = false;

std::string copiesFolder(const std::string& directory) {
  std::wstring base(MAX_PATH + 1, L'\0');
  const DWORD n = GetTempPathW(static_cast<DWORD>(base.size()), base.data());
  // GetTempPathW returns 0 on failure and the size it needs where the buffer is too small.
  // Otherwise n is the length without the ending zero.
  if (n == 0 || n > base.size()) copyFailed(directory, "finding the temporary folder", GetLastError());
  base.resize(n);  // with its trailing separator
  // No separator is added: "C:\Temp\" becomes "C:\Temp\results-reader".
  const std::wstring folder = base + L"results-reader";
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    copyFailed(directory, "creating a folder in \"" + narrow(base) + "\"", GetLastError());
  return narrow(folder);
}

std::string fileIdentity(const std::string& directory, const std::string& dataFile) {
  // Asking for attributes alone, and sharing everything, lets this open succeed while other
  // software has the file open for writing.
  const FileHandle file(CreateFileW(widen(dataFile).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (file.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.get(), &info))
    copyFailed(directory, "examining \"" + dataFile + "\"", GetLastError());
  char name[40];
  // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32: high
  // 1 and low 2 give 100000002 in hex. Both numbers, the dash and the end take at most 26
  // characters.
  std::snprintf(name, sizeof name, "%lx-%llx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  return name;
}

std::optional<FileLock> FileLock::create(const std::string& directory, const std::string& path) {
  // CREATE_NEW makes the file and holds it in one call, so no other run can come between creation
  // and lock.
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, sharedHolders, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) return std::nullopt;
  if (file == INVALID_HANDLE_VALUE) copyFailed(directory, "creating \"" + path + "\"", GetLastError());
  return FileLock(reinterpret_cast<std::intptr_t>(file), path);
}

std::optional<FileLock> FileLock::take(const std::string& directory, const std::string& path, Kind kind,
                                       bool orCreate) {
  const bool shared = kind == Kind::Shared;
  // Asking for DELETE clashes with every shared holder, as none shares deletion, and sharing
  // nothing keeps out later openers. Two shared requests agree with each other, so both succeed.
  HANDLE file =
      CreateFileW(widen(path).c_str(), shared ? GENERIC_READ : GENERIC_READ | DELETE, shared ? sharedHolders : 0,
                  nullptr, orCreate ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Success is judged by the handle alone, because OPEN_ALWAYS sets an error code even when it
  // opens an existing file.
  if (file != INVALID_HANDLE_VALUE) return FileLock(reinterpret_cast<std::intptr_t>(file), path);
  const DWORD error = GetLastError();
  // A file being deleted refuses to be opened at all.
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED)
    return std::nullopt;
  // A missing folder gives ERROR_PATH_NOT_FOUND, which is not among the empty results and so ends
  // in the report.
  copyFailed(directory, "opening \"" + path + "\"", error);
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))),
      path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  // Assigning a lock to itself must not reach release(), which would close the handle it is to
  // keep.
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
    path_ = std::move(other.path_);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // Resetting the handle makes a second call harmless, as when the destructor follows
  // removeFile().
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

void FileLock::removeFile() noexcept {
  // A holder alone deletes the file through its handle, so that no other run opens it
  // between; a shared holder may not, and deletes it once its handle is closed.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  // This only marks the file, which goes when release() closes the handle. It needs the DELETE
  // access that take() asks for with Kind::Alone.
  const bool deleted = SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileDispositionInfo, &disposition,
                                                  sizeof disposition);
  release();
  // Comes after release(), since this run's own shared handle would block the deletion. While
  // another run still holds the file shared, the call fails and the file stays.
  if (!deleted) DeleteFileW(widen(path_).c_str());
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  // The search wants a pattern, hence the added "\*". The first call already yields an entry, so
  // the loop handles one before asking for the next.
  HANDLE listing = FindFirstFileW(widen(folder + "\\*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
  return names;
}

bool makeFolder(const std::string& directory, const std::string& folder) {
  if (CreateDirectoryW(widen(folder).c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  copyFailed(directory, "creating \"" + folder + "\"", GetLastError());
}

bool removeFolder(const std::string& folder) noexcept {
  for (const std::string& name : folderEntries(folder)) DeleteFileW(widen(folder + "\\" + name).c_str());
  // Fails while anything is left in the folder, so the single deletions need no check of their
  // own.
  if (RemoveDirectoryW(widen(folder).c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool renameFolder(const std::string& from, const std::string& to) noexcept {
  // With no flags, an existing name at `to` is not replaced and the result is false.
  return MoveFileExW(widen(from).c_str(), widen(to).c_str(), 0) != 0;
}

// The last argument is ignored, as a single way exists here. A throw leaves `to` in place as far
// as it was written.
CopyWay copyFile(const std::string& directory, const std::string& from, const std::string& to, CopyWay) {
  // The writer shares the file for reading and writing.
  const FileHandle in(CreateFileW(widen(from).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (in.get() == INVALID_HANDLE_VALUE) copyFailed(directory, "reading \"" + from + "\"", GetLastError());
  // Sharing nothing keeps others from opening the copy while it is being filled, and CREATE_NEW
  // refuses a name already in use.
  const FileHandle out(
      CreateFileW(widen(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) copyFailed(directory, "creating \"" + to + "\"", GetLastError());
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
      copyFailed(directory, "reading \"" + from + "\"", GetLastError());
    // A read that succeeds with no bytes marks the end of the file, so an empty original gives an
    // empty copy.
    if (n == 0) return CopyWay::ThroughABuffer;
    // Repeats until the whole block is out: with n at 1000 and 600 written, the next call starts
    // at 600 and offers 400.
    for (DWORD done = 0; done < n;) {
      DWORD written = 0;
      if (!WriteFile(out.get(), buffer.data() + done, n - done, &written, nullptr))
        copyFailed(directory, "writing \"" + to + "\"", GetLastError());
      done += written;
    }
  }
}

void prepareForWriting(const std::string& directory, const std::string& dataFile, std::uint64_t bytes) {
  const FileHandle file(
      CreateFileW(widen(dataFile).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  FILE_END_OF_FILE_INFO end{};
  // The end is set, not merely raised, so `bytes` must be no less than the file's present size or
  // its tail is cut off.
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  if (file.get() == INVALID_HANDLE_VALUE ||
      !SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end))
    copyFailed(directory, "growing \"" + dataFile + "\"", GetLastError());
}

}  // namespace results_reader
