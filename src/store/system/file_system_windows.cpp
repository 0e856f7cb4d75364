#include <windows.h>

#include "store/system/file_system.h"
#include "text/platform_text.h"
#include "text/windows_error_text.h"

namespace results_reader {

namespace {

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
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }

  File openShared(const std::string& path, std::string& error) const override {
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = systemErrorText(GetLastError());
      return noFile;
    }
    return reinterpret_cast<File>(file);
  }

  void close(File file) const noexcept override {
    if (file != noFile) CloseHandle(reinterpret_cast<HANDLE>(file));
  }

  std::optional<std::string> readStart(File file, std::size_t length, std::string& error) const override {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(done);
      DWORD n = 0;
      if (!ReadFile(reinterpret_cast<HANDLE>(file), bytes.data() + done, static_cast<DWORD>(length - done), &n, &at)) {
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
