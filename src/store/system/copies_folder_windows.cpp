#include "store/system/copies_folder.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "store/system/file_system.h"
#include "text/windows_error_text.h"
#include "text/windows_utf16.h"

namespace results_reader {

namespace {

[[noreturn]] void copyFailed(const std::string& subject, const std::string& step, DWORD error) {
  throw copyFailure(subject, step, systemErrorText(error));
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

// The locks are the files' sharing modes, which the system drops with the handles of a
// process that ends in any way: a shared holder lets others read and write the file but
// not delete it, and a holder alone, which may delete it, lets no one else open it.
constexpr DWORD sharedHolders = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Every entry is opened as itself: a reparse point (a junction, a symbolic link) is never
// followed.
constexpr DWORD asItself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// What the open handle is, a reparse point being neither a file nor a folder.
std::optional<EntryKind> kindOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Other;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Folder;
  return GetFileType(handle) == FILE_TYPE_DISK ? EntryKind::File : EntryKind::Other;
}

// Deletes the entry open at `handle`, which must have been opened with DELETE: it goes once
// its last handle is closed.
bool markDeleted(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Deletes the entry at `path` where it is of the kind given.
bool deleteEntry(const std::wstring& path, EntryKind kind) {
  const FileHandle entry(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     asItself, nullptr));
  return kindOf(entry.get()) == kind && markDeleted(entry.get());
}

// The security identifier of the user the process runs as (SYSTEM for a service).
std::vector<unsigned char> currentUser(const std::string& subject) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    copyFailed(subject, "finding the current user", GetLastError());
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const BOOL known = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!known) copyFailed(subject, "finding the current user", error);
  const PSID user = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  std::vector<unsigned char> sid(GetLengthSid(user));
  CopySid(static_cast<DWORD>(sid.size()), sid.data(), user);
  return sid;
}

// The system's temporary folder for this user, with its trailing separator: GetTempPath2W
// where the system has it (for SYSTEM a folder that ordinary users may not enter), else
// GetTempPathW.
std::wstring temporaryFolder(const std::string& subject) {
  using TempPath = DWORD(WINAPI*)(DWORD, LPWSTR);
  TempPath tempPath = GetTempPathW;
  if (const FARPROC second = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W"))
    tempPath = reinterpret_cast<TempPath>(reinterpret_cast<void*>(second));
  std::wstring base(MAX_PATH + 1, L'\0');
  const DWORD n = tempPath(static_cast<DWORD>(base.size()), base.data());
  if (n == 0 || n > base.size()) copyFailed(subject, "finding the temporary folder", GetLastError());
  base.resize(n);
  return base;
}

// Makes a folder that only `user` may enter, owned by it, whose access list its entries
// inherit; false when the name is taken.
bool makeOwnFolder(const std::string& subject, const std::wstring& path, std::vector<unsigned char>& user) {
  const PSID sid = user.data();
  std::vector<unsigned char> list(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
  const PACL acl = reinterpret_cast<PACL>(list.data());
  SECURITY_DESCRIPTOR descriptor{};
  if (!InitializeAcl(acl, static_cast<DWORD>(list.size()), ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&descriptor, sid, FALSE) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    copyFailed(subject, "describing the access to \"" + narrow(path) + "\"", GetLastError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  if (CreateDirectoryW(path.c_str(), &attributes)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  copyFailed(subject, "creating a folder in \"" + narrow(path.substr(0, path.rfind(L'\\') + 1)) + "\"", GetLastError());
}

// Opens the folder as itself, shared for reading and writing but not for deleting, so that
// no one renames or removes it while the run holds it.
HANDLE openFolder(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, asItself, nullptr);
}

// Whether `sid` is the user's, or of those who may take any file anyway: SYSTEM and the
// administrators.
bool mayEnter(PSID sid, std::vector<unsigned char>& user) {
  if (EqualSid(sid, user.data())) return true;
  for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    unsigned char known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    if (CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known)) return true;
  }
  return false;
}

// Whether the folder open at `folder` is `user`'s alone: a folder, not a reparse point,
// owned by the user, whose access list lets in no other user.
bool onlyThisUsers(HANDLE folder, std::vector<unsigned char>& user) {
  if (kindOf(folder) != EntryKind::Folder) return false;
  PSID owner = nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &acl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  // No access list at all lets in everyone.
  bool alone = owner != nullptr && EqualSid(owner, user.data()) && acl != nullptr;
  for (DWORD i = 0; alone && i < acl->AceCount; ++i) {
    void* entry = nullptr;
    alone = GetAce(acl, i, &entry) != 0;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (!alone || header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    alone = header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
            mayEnter(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, user);
  }
  LocalFree(descriptor);
  return alone;
}

// The files of a store in a copy's folder, as the tool and the library make them.
constexpr const wchar_t* storeFiles[] = {L"data.mdb", L"lock.mdb"};

CopyWay copyHandles(const std::string& subject, const std::string& from, HANDLE in, const std::string& to, HANDLE out) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
      copyFailed(subject, "reading \"" + from + "\"", GetLastError());
    if (n == 0) return CopyWay::ThroughABuffer;
    for (DWORD done = 0; done < n;) {
      DWORD written = 0;
      if (!WriteFile(out, buffer.data() + done, n - done, &written, nullptr))
        copyFailed(subject, "writing \"" + to + "\"", GetLastError());
      done += written;
    }
  }
}

// The writer shares the data file for reading and writing.
HANDLE openToCopy(const std::string& from) {
  return CreateFileW(widen(from).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

const bool filesOfAnOpenStoreMayGo = false;

// Windows: FileIdInfo and the last write time as the version, done in copies_folder_windows.cpp.
FileIdentity CopiesFolder::fileIdentity(const std::string& subject, FileSystem::File dataFile,
                                        const std::string& path) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(dataFile), &info))
    copyFailed(subject, "examining \"" + path + "\"", GetLastError());
  char name[40];
  std::snprintf(name, sizeof name, "%lx-%llx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  return {name, {}};
}

// Windows: the private folders of killed runs, done in copies_folder_windows.cpp.
std::vector<std::unique_ptr<CopiesFolder>> CopiesFolder::abandonedPrivateFolders() const { return {}; }

// Windows: a handle held on the folder, and a path past 260 characters, done in
// copies_folder_windows.cpp.
HeldFolder CopiesFolder::holdFolder(const std::string&, const std::string& name) const {
  return HeldFolder(FileSystem::noFile, path_ + "\\" + name);
}

// Windows: not following a reparse point, done in copies_folder_windows.cpp.
FileSystem::File CopiesFolder::openStoreFile(const std::string& name, const std::string& file,
                                             std::string& error) const {
  const std::string path = path_ + "\\" + name + "\\" + file;
  const FileSystem::File opened = fileSystem().openShared(path, error);
  if (opened == FileSystem::noFile && GetFileAttributesW(widen(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() == ERROR_FILE_NOT_FOUND)
    error.clear();
  return opened;
}

CopiesFolder::CopiesFolder(const std::string& subject) {
  std::vector<unsigned char> user = currentUser(subject);
  const std::wstring base = temporaryFolder(subject);
  std::wstring path = base + L"results-reader";
  makeOwnFolder(subject, path, user);
  HANDLE folder = openFolder(path);
  if (!onlyThisUsers(folder, user)) {
    // Another user may have made the name first, or put a reparse point there: the run
    // keeps its copy in a folder of its own.
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      wchar_t run[17];
      std::swprintf(run, 17, L"%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
      path = base + L"results-reader-" + run;
      if (makeOwnFolder(subject, path, user)) break;
      if (attempt == 100) copyFailed(subject, "creating a folder in \"" + narrow(base) + "\"", ERROR_ALREADY_EXISTS);
    }
    private_ = true;
    folder = openFolder(path);
    if (!onlyThisUsers(folder, user)) {
      if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
      RemoveDirectoryW(path.c_str());
      throw copyFailure(subject, "examining \"" + narrow(path) + "\"",
                        "it is not a folder that only this user may enter");
    }
  }
  handle_ = reinterpret_cast<std::intptr_t>(folder);
  path_ = narrow(path);
}

CopiesFolder::~CopiesFolder() {
  if (reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void CopiesFolder::removeIfPrivate() noexcept {
  if (!private_) return;
  // The folder is held so that it cannot be removed, by this run too.
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  deleteEntry(widen(path_), EntryKind::Folder);
  private_ = false;
}

std::vector<FolderEntry> CopiesFolder::entries() const {
  std::vector<FolderEntry> found;
  WIN32_FIND_DATAW entry{};
  HANDLE listing = FindFirstFileW(widen(path_ + "\\*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L".." || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found.push_back({narrow(name), folder ? EntryKind::Folder : EntryKind::File});
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return found;
}

std::optional<EntryKind> CopiesFolder::entryKind(const std::string& name) const noexcept {
  const DWORD attributes = GetFileAttributesW(widen(path_ + "\\" + name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return EntryKind::Other;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Other;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
}

bool CopiesFolder::makeFolder(const std::string& subject, const std::string& name) const {
  // Its entries inherit the folder of copies' access list.
  if (CreateDirectoryW(widen(path_ + "\\" + name).c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  copyFailed(subject, "creating \"" + path_ + "\\" + name + "\"", GetLastError());
}

bool CopiesFolder::removeFolder(const std::string& name) const noexcept {
  const std::wstring path = widen(path_ + "\\" + name);
  const FileHandle folder(CreateFileW(path.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      asItself, nullptr));
  if (folder.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (kindOf(folder.get()) != EntryKind::Folder) return false;
  for (const wchar_t* file : storeFiles) deleteEntry(path + L"\\" + file, EntryKind::File);
  // Refused while an entry is left.
  return markDeleted(folder.get());
}

bool CopiesFolder::renameFolder(const std::string& from, const std::string& to) const noexcept {
  return MoveFileExW(widen(path_ + "\\" + from).c_str(), widen(path_ + "\\" + to).c_str(), 0) != 0;
}

std::optional<FileLock> CopiesFolder::createLock(const std::string& subject, const std::string& name) const {
  const std::string path = path_ + "\\" + name;
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, sharedHolders, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) return std::nullopt;
  if (file == INVALID_HANDLE_VALUE) copyFailed(subject, "creating \"" + path + "\"", GetLastError());
  return FileLock(reinterpret_cast<std::intptr_t>(file), *this, name);
}

std::optional<FileLock> CopiesFolder::takeLock(const std::string& subject, const std::string& name, FileLock::Kind kind,
                                               bool orCreate) const {
  const std::string path = path_ + "\\" + name;
  const bool shared = kind == FileLock::Kind::Shared;
  HANDLE file = CreateFileW(widen(path).c_str(), shared ? GENERIC_READ : GENERIC_READ | DELETE,
                            shared ? sharedHolders : 0, nullptr, orCreate ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    if (kindOf(file) == EntryKind::File) return FileLock(reinterpret_cast<std::intptr_t>(file), *this, name);
    CloseHandle(file);
    return std::nullopt;
  }
  const DWORD error = GetLastError();
  // A file being deleted refuses to be opened at all, and so does a folder.
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED)
    return std::nullopt;
  copyFailed(subject, "opening \"" + path + "\"", error);
}

void CopiesFolder::copyInto(const std::string& subject, FileSystem::File from, const std::string& fromPath,
                            const std::string& name) const {
  const std::string to = path_ + "\\" + name + "\\data.mdb";
  // Windows: the copy read through the handle held (`from`), done in copies_folder_windows.cpp;
  // until then the file is opened again by its name, as before.
  static_cast<void>(from);
  const FileHandle in(openToCopy(fromPath));
  if (in.get() == INVALID_HANDLE_VALUE) copyFailed(subject, "reading \"" + fromPath + "\"", GetLastError());
  // Held as itself, and kept from being renamed, while the copy is made in it.
  const FileHandle folder(openFolder(widen(path_ + "\\" + name)));
  if (kindOf(folder.get()) != EntryKind::Folder)
    copyFailed(subject, "creating \"" + to + "\"",
               folder.get() == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_INVALID_NAME);
  const FileHandle out(CreateFileW(widen(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) copyFailed(subject, "creating \"" + to + "\"", GetLastError());
  copyHandles(subject, fromPath, in.get(), to, out.get());
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))),
      folder_(other.folder_),
      name_(std::move(other.name_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
    folder_ = other.folder_;
    name_ = std::move(other.name_);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

void FileLock::removeFile() noexcept {
  // A holder alone deletes the file through its handle, so that no other run opens it
  // between; a shared holder may not, and deletes it once its handle is closed.
  const bool deleted = markDeleted(reinterpret_cast<HANDLE>(handle_));
  release();
  if (!deleted) deleteEntry(widen(folder_->path() + "\\" + name_), EntryKind::File);
}

CopyWay copyFile(const std::string& subject, const std::string& from, const std::string& to, CopyWay) {
  const FileHandle in(openToCopy(from));
  if (in.get() == INVALID_HANDLE_VALUE) copyFailed(subject, "reading \"" + from + "\"", GetLastError());
  const FileHandle out(CreateFileW(widen(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) copyFailed(subject, "creating \"" + to + "\"", GetLastError());
  return copyHandles(subject, from, in.get(), to, out.get());
}

void CopiesFolder::prepareForWriting(const std::string& subject, const std::string& dataFile,
                                     std::uint64_t bytes) const {
  const FileHandle file(
      CreateFileW(widen(dataFile).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  if (file.get() == INVALID_HANDLE_VALUE ||
      !SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end))
    copyFailed(subject, "growing \"" + dataFile + "\"", GetLastError());
}

}  // namespace results_reader
