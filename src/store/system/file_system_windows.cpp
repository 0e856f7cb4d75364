#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/failure.h"
#include "store/system/file_system.h"
#include "store/system/windows_handles.h"
#include "text/windows_error_text.h"
#include "text/windows_utf16.h"

namespace results_reader {

namespace {

constexpr DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A store's folder, held. A service run as SYSTEM cannot take the identity of the folder's
// owner (that needs the owner's logon), so the library opens the store where it is only
// where no one but the run's user, SYSTEM and the administrators could have put a link or a
// file there: the folder owned by one of them and no one else granted a right to write in
// it, to change its access or to rename it; data.mdb and lock.mdb, where they are, regular
// files of one link, not reparse points, owned and granted likewise.
class WindowsStoreFolder final : public StoreFolder {
public:
  explicit WindowsStoreFolder(const std::string& directory)
      : directory_(directory),
        folder_(CreateFileW(widen(directory).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, everyone, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {
    if (folder_.get() == INVALID_HANDLE_VALUE)
      throw Failure(FailureKind::Storage, "No database in \"" + directory + "\": the directory cannot be examined: " +
                                              systemErrorText(GetLastError()));
    DWORD error = 0;
    const std::vector<unsigned char> user = processUser(error);
    othersMayPlant_ = user.empty() || othersMay(folder_.get(), user, plantingRights, false);
    inPlace_ = !othersMayPlant_;
    for (const char* name : {"data.mdb", "lock.mdb"}) {
      if (!inPlace_) break;
      const FileHandle file(CreateFileW(widen(pathInFolder(directory, name)).c_str(),
                                        FILE_READ_ATTRIBUTES | READ_CONTROL, everyone, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (file.get() == INVALID_HANDLE_VALUE) continue;  // a missing lock file is copied
      inPlace_ = storeFileProblem(folder_.get(), file.get(), widen(name), "it").empty() &&
                 !othersMay(file.get(), user, plantingRights, false);
    }
  }

  bool opensInPlace() const noexcept override { return inPlace_; }
  const std::string& libraryPath() const noexcept override { return directory_; }
  void asOwner(const std::function<void()>& step) const override { step(); }

  FileSystem::File openDataFile(std::string& error) const override {
    // A link is followed only where no one but the run's user could have put it there.
    const HANDLE file =
        CreateFileW(widen(pathInFolder(directory_, "data.mdb")).c_str(), GENERIC_READ, everyone, nullptr, OPEN_EXISTING,
                    othersMayPlant_ ? FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = systemErrorText(GetLastError());
      return FileSystem::noFile;
    }
    error = othersMayPlant_ ? storeFileProblem(folder_.get(), file, L"data.mdb", "it") : fileProblem(file, "it");
    if (error.empty()) return reinterpret_cast<FileSystem::File>(file);
    CloseHandle(file);
    return FileSystem::noFile;
  }

private:
  std::string directory_;
  FileHandle folder_;
  bool othersMayPlant_ = true;
  bool inPlace_ = false;
};

class WindowsFileSystem final : public FileSystem {
public:
  PathStatus status(const std::string& path) const override {
    // Opening the path itself, for its attributes only, follows symbolic links and
    // junctions, which the attributes of the name would not; backup semantics admit a
    // directory.
    HANDLE file =
        CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {PathStatus::Kind::Missing};
      // No file can have a name that the system refuses (a tab in it, say).
      if (error == ERROR_INVALID_NAME) return {PathStatus::Kind::Missing, 0, systemErrorText(error)};
      return {PathStatus::Kind::Unknown, 0, systemErrorText(error)};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(file, &info);
    const DWORD error = GetLastError();
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    if (!known) return {PathStatus::Kind::Unknown, 0, systemErrorText(error)};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {PathStatus::Kind::Directory};
    if (type != FILE_TYPE_DISK) return {PathStatus::Kind::Other};
    return {PathStatus::Kind::RegularFile, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
  }

  bool mayWrite(const std::string& path) const override {
    // FILE_WRITE_DATA of a file is FILE_ADD_FILE of a folder; opening asks for the right,
    // and a read-only medium refuses it, without writing anything.
    HANDLE file =
        CreateFileW(widen(path).c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Every refusal answers false, so a path that does not exist is not writable either.
    // OPEN_EXISTING keeps the question from creating it.
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }

  File openShared(const std::string& path, std::string& error) const override {
    // As itself: a reparse point is not followed, and not read.
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, everyone, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = systemErrorText(GetLastError());
      return noFile;
    }
    error = fileProblem(file, "it");
    if (error.empty()) return reinterpret_cast<File>(file);
    CloseHandle(file);
    return noFile;
  }

  std::unique_ptr<StoreFolder> openStoreFolder(const std::string& directory) const override {
    return std::make_unique<WindowsStoreFolder>(directory);
  }

  void close(File file) const noexcept override {
    if (file != noFile) CloseHandle(reinterpret_cast<HANDLE>(file));
  }

  std::optional<std::string> readStart(File file, std::size_t length, std::string& error) const override {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      // The handle was opened without FILE_FLAG_OVERLAPPED, so ReadFile still waits for its bytes,
      // but it starts at the offset given here and not at the handle's file pointer.
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(done);
      DWORD n = 0;
      if (!ReadFile(reinterpret_cast<HANDLE>(file), bytes.data() + done, static_cast<DWORD>(length - done), &n, &at)) {
        // With an OVERLAPPED given, a read that begins at the end of the file fails with this
        // code, so it must end the loop like a read of zero bytes.
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        error = systemErrorText(GetLastError());
        return std::nullopt;
      }
      if (n == 0) break;
      done += n;
    }
    bytes.resize(done);
    return bytes;
  }

  std::optional<std::uint64_t> size(File file, std::string& error) const override {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size)) return static_cast<std::uint64_t>(size.QuadPart);
    error = systemErrorText(GetLastError());
    return std::nullopt;
  }
};

}  // namespace

const FileSystem& systemFileSystem() {
  static const WindowsFileSystem system;
  return system;
}

}  // namespace results_reader
