#pragma once
// What both Windows files of the store layer ask of an open handle (copies_folder_windows.cpp,
// file_system_windows.cpp): where it leads, who may change what it names, and the path forms
// that reach a file past MAX_PATH characters.
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace results_reader {

class FileHandle {
public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

private:
  HANDLE handle_;
};

// The path (UTF-8) as the system takes it past MAX_PATH characters, whatever its settings:
// full, as \\?\... (\\?\UNC\... for a share), the form whose rest the system takes as it is.
std::wstring verbatim(const std::string& path);
// The full path of `path`, as the system makes it; empty where it cannot.
std::wstring fullPath(const std::wstring& path);

// Where the entry open at `handle` lies, every link on the way resolved: its volume and its
// path from the volume's root. Not GetFinalPathNameByHandleW, which Wine refuses past
// MAX_PATH characters.
struct Location {
  DWORD volume = 0;
  std::wstring path;
};
std::optional<Location> locationOf(HANDLE handle);
bool sameLocation(const Location& a, const Location& b);

// Whether the entry open at `entry` is the one named `name` (steps joined by '\') in the
// folder open at `folder`, and not one that a link of that name leads to. The tool opens
// names as themselves, but Wine shows a Unix symbolic link as what it points at, a file or
// a folder anywhere: only where the handle leads tells it.
bool isEntryOf(HANDLE folder, HANDLE entry, const std::wstring& name);

// Why the file open at `file` is not read as a store's file, told of `what` ("it", "its
// data.mdb"): a reparse point, or not a regular file of one link, as a second link may lie
// outside its folder; empty where it is read.
std::string fileProblem(HANDLE file, const std::string& what);
// The same, and a link that Wine shows as what it points at: where the file lies elsewhere
// than as `name` (steps joined by '\') in the folder open at `folder`.
std::string storeFileProblem(HANDLE folder, HANDLE file, const std::wstring& name, const std::string& what);

// The security identifier of the user the process runs as (SYSTEM for a service); empty,
// with the system's error in `error`, where it cannot be told.
std::vector<unsigned char> processUser(DWORD& error);
// Whether `sid` is the user's, or of those who may change any file anyway: SYSTEM and the
// administrators.
bool isTrusted(PSID sid, const std::vector<unsigned char>& user);
// Whether someone else than `user`, SYSTEM and the administrators may do any of `rights` to
// the entry open at `handle` (opened with READ_CONTROL), by its access list or as its owner;
// true where the system cannot tell. With `ownedByUser`, an owner other than `user` counts
// as someone else, and so do the list's entries that apply only to what the folder will
// hold (CREATOR OWNER's, say), which otherwise do not.
bool othersMay(HANDLE handle, const std::vector<unsigned char>& user, ACCESS_MASK rights, bool ownedByUser);

// The rights that let a holder put something in a folder or into a file, or another in its
// place.
constexpr ACCESS_MASK plantingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                       WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

}  // namespace results_reader
