#include "store/path_status.h"

#include <windows.h>

#include "text/platform_text.h"
#include "text/windows_error_text.h"

namespace results_reader {

PathStatus pathStatus(const std::string& path) {
  // Opening the path itself, for its attributes only, follows symbolic links and junctions,
  // which the attributes of the name would not; backup semantics admit a directory.
  HANDLE file =
      CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
      return {PathStatus::Kind::Missing};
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

bool mayWrite(const std::string& path) {
  // FILE_WRITE_DATA of a file is FILE_ADD_FILE of a folder; opening asks for the right,
  // and a read-only medium refuses it, without writing anything.
  HANDLE file =
      CreateFileW(widen(path).c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace results_reader
