#include "store/system/copies_folder.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "store/system/file_system.h"
#include "store/system/windows_handles.h"
#include "text/windows_error_text.h"
#include "text/windows_utf16.h"

namespace results_reader {

namespace {

[[noreturn]] void copyFailed(const std::string& subject, const std::string& step, DWORD error) {
  throw copyFailure(subject, step, systemErrorText(error));
}

// The locks are the files' sharing modes, which the system drops with the handles of a
// process that ends in any way: a shared holder lets others read and write the file but
// not delete it, and a holder alone, which may delete it, lets no one else open it.
constexpr DWORD sharedHolders = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Every entry is opened as itself: a reparse point (a junction, a symbolic link) is never
// followed.
constexpr DWORD asItself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
constexpr DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entry `name` (UTF-8, steps joined by '\') of the folder at `folder`, as verbatim gives it.
std::wstring entryPath(const std::string& folder, const std::string& name) {
  return verbatim(folder) + L"\\" + widen(name);
}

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

// Deletes the entry `name` of the folder open at `folder`, whose path is `path`, where it is
// of the kind given and there under that name.
bool deleteEntry(HANDLE folder, const std::wstring& path, const std::wstring& name, EntryKind kind) {
  const FileHandle entry(CreateFileW((path + L"\\" + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, everyone, nullptr,
                                     OPEN_EXISTING, asItself, nullptr));
  return kindOf(entry.get()) == kind && isEntryOf(folder, entry.get(), name) && markDeleted(entry.get());
}

std::vector<unsigned char> currentUser(const std::string& subject) {
  DWORD error = 0;
  std::vector<unsigned char> user = processUser(error);
  if (user.empty()) copyFailed(subject, "finding the current user", error);
  return user;
}

// Whether `user` is SYSTEM.
bool isSystem(const std::vector<unsigned char>& user) {
  unsigned char system[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof system;
  return CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size) &&
         EqualSid(const_cast<unsigned char*>(user.data()), system);
}

// Makes a folder that only `user` may enter, owned by it, whose access list its entries
// inherit; false when the name is taken.
bool makeOwnFolder(const std::string& subject, const std::string& path, const std::vector<unsigned char>& user) {
  const PSID sid = const_cast<unsigned char*>(user.data());
  std::vector<unsigned char> list(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
  const PACL acl = reinterpret_cast<PACL>(list.data());
  SECURITY_DESCRIPTOR descriptor{};
  if (!InitializeAcl(acl, static_cast<DWORD>(list.size()), ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&descriptor, sid, FALSE) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    copyFailed(subject, "describing the access to \"" + path + "\"", GetLastError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  if (CreateDirectoryW(verbatim(path).c_str(), &attributes)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  copyFailed(subject, "creating a folder in \"" + path.substr(0, path.rfind('\\') + 1) + "\"", GetLastError());
}

// The system's temporary folder for this user, with its trailing separator, as GetTempPath2W
// finds it, for a path of any length: for SYSTEM %SystemRoot%\SystemTemp, a folder that no
// other user may enter, made where it is missing; else the first of TMP, TEMP and
// USERPROFILE that is set, made full, else the Windows folder. Not by GetTempPath2W or
// GetTempPathW themselves: they give no path past MAX_PATH (Wine fails with
// ERROR_FILENAME_EXCED_RANGE), and where the system lacks GetTempPath2W, GetTempPathW gives
// a service run as SYSTEM %SystemRoot%\Temp, where every user may make a folder, and so may
// take the tool's name there first (each run would then copy into a folder of its own, and
// no copy would serve another run). In %SystemRoot% only administrators may make entries.
std::string temporaryFolder(const std::string& subject, const std::vector<unsigned char>& user) {
  wchar_t windows[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) copyFailed(subject, "finding the temporary folder", GetLastError());
  auto withSeparator = [](std::wstring folder) { return narrow(folder.ends_with(L'\\') ? folder : folder + L'\\'); };
  if (isSystem(user)) {
    const std::string folder = withSeparator(std::wstring(windows, length)) + "SystemTemp";
    makeOwnFolder(subject, folder, user);
    return folder + "\\";
  }
  for (const wchar_t* variable : {L"TMP", L"TEMP", L"USERPROFILE"}) {
    std::wstring value(GetEnvironmentVariableW(variable, nullptr, 0), L'\0');
    const DWORD n = GetEnvironmentVariableW(variable, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 || n >= value.size()) continue;
    value.resize(n);
    const std::wstring full = fullPath(value);
    if (full.empty()) copyFailed(subject, "finding the temporary folder", GetLastError());
    return withSeparator(full);
  }
  return withSeparator(std::wstring(windows, length));
}

// Opens the folder as itself, shared for reading and writing but not for deleting, so that
// no one renames or removes it while the run holds it.
HANDLE openFolder(const std::wstring& path, DWORD access = 0) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | access, sharedHolders,
                     nullptr, OPEN_EXISTING, asItself, nullptr);
}

// A folder of a run's own: a name drawn beside the shared folder's.
bool isPrivateName(const std::wstring& name) {
  constexpr std::wstring_view shared = L"results-reader-";
  return name.size() == shared.size() + 16 && name.starts_with(shared) &&
         name.find_first_not_of(L"0123456789abcdef", shared.size()) == std::wstring::npos;
}

// Whether the folder open at `folder` is `user`'s alone: a folder, not a reparse point,
// owned by the user, whose access list lets in no other user than SYSTEM and the
// administrators.
bool onlyThisUsers(HANDLE folder, const std::vector<unsigned char>& user) {
  return kindOf(folder) == EntryKind::Folder && !othersMay(folder, user, ~ACCESS_MASK{0}, true);
}

// The files of a store in a copy's folder, as the tool and the library make them.
constexpr const wchar_t* storeFiles[] = {L"data.mdb", L"lock.mdb"};

// Reads `in` from its start, at each block's place, whatever the handle's own place is.
CopyWay copyHandles(const std::string& subject, const std::string& from, HANDLE in, const std::string& to, HANDLE out) {
  std::vector<char> buffer(1 << 20);
  for (std::uint64_t at = 0;;) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, &place) &&
        GetLastError() != ERROR_HANDLE_EOF)
      copyFailed(subject, "reading \"" + from + "\"", GetLastError());
    if (n == 0) return CopyWay::ThroughABuffer;
    at += n;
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
  return CreateFileW(verbatim(from).c_str(), GENERIC_READ, everyone, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                     nullptr);
}

}  // namespace

const bool filesOfAnOpenStoreMayGo = false;

FileIdentity CopiesFolder::fileIdentity(const std::string& subject, FileSystem::File dataFile,
                                        const std::string& path) const {
  const HANDLE file = reinterpret_cast<HANDLE>(dataFile);
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!GetFileInformationByHandle(file, &info) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times))
    copyFailed(subject, "examining \"" + path + "\"", GetLastError());
  char text[72];
  // The volume's 64-bit serial and the 128-bit file id, which on ReFS the 32-bit serial and
  // the 64-bit file index cut short; those where the system gives no file id (before
  // Windows 8 and Server 2012).
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    int n = std::snprintf(text, sizeof text, "%llx-", static_cast<unsigned long long>(id.VolumeSerialNumber));
    for (int byte = sizeof id.FileId.Identifier - 1; byte >= 0; --byte)
      n += std::snprintf(text + n, sizeof text - n, "%02x", static_cast<unsigned>(id.FileId.Identifier[byte]));
  } else {
    std::snprintf(text, sizeof text, "%lx-%llx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  }
  FileIdentity identity{text, {}};
  // What a file made anew in its place, or written to, cannot share with it: its creation,
  // its last write and its last change (Wine: the Unix change time), in 100 ns.
  std::snprintf(text, sizeof text, "%llx-%llx-%llx", static_cast<unsigned long long>(times.CreationTime.QuadPart),
                static_cast<unsigned long long>(times.LastWriteTime.QuadPart),
                static_cast<unsigned long long>(times.ChangeTime.QuadPart));
  identity.version = text;
  return identity;
}

CopiesFolder::CopiesFolder(const std::string& subject) {
  const std::vector<unsigned char> user = currentUser(subject);
  const std::string base = temporaryFolder(subject, user);
  // Held, so that where each folder in it lies is told by handles (isEntryOf).
  FileHandle parent(CreateFileW(verbatim(base).c_str(), FILE_READ_ATTRIBUTES, everyone, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!locationOf(parent.get()))
    copyFailed(subject, "examining \"" + base + "\"",
               parent.get() == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_NOT_SUPPORTED);
  name_ = "results-reader";
  makeOwnFolder(subject, base + name_, user);
  HANDLE folder = openFolder(verbatim(base + name_));
  if (!onlyThisUsers(folder, user) || !isEntryOf(parent.get(), folder, widen(name_))) {
    // Another user may have made the name first, or put a reparse point or a link there:
    // the run keeps its copy in a folder of its own, held for deleting too, which tells
    // other runs that a live run has it (abandonedPrivateFolders). One that another run
    // took for a killed run's before this one held it is left to that run.
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      char run[17];
      std::snprintf(run, sizeof run, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
      name_ = std::string("results-reader-") + run;
      const bool made = makeOwnFolder(subject, base + name_, user);
      folder = made ? openFolder(verbatim(base + name_), DELETE) : INVALID_HANDLE_VALUE;
      if (made && onlyThisUsers(folder, user) && isEntryOf(parent.get(), folder, widen(name_))) break;
      if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
      if (made) RemoveDirectoryW(verbatim(base + name_).c_str());
      if (attempt < 100) continue;
      if (!made) copyFailed(subject, "creating a folder in \"" + base + "\"", ERROR_ALREADY_EXISTS);
      throw copyFailure(subject, "examining \"" + base + name_ + "\"",
                        "it is not a folder that only this user may enter");
    }
    private_ = true;
  }
  handle_ = reinterpret_cast<std::intptr_t>(folder);
  parent_ = reinterpret_cast<std::intptr_t>(parent.release());
  path_ = base + name_;
}

CopiesFolder::~CopiesFolder() {
  for (const std::intptr_t held : {handle_, parent_})
    if (reinterpret_cast<HANDLE>(held) != INVALID_HANDLE_VALUE) CloseHandle(reinterpret_cast<HANDLE>(held));
}

void CopiesFolder::removeIfPrivate() noexcept {
  // Through the handle it is held by, for deleting: it goes once the handle is let go.
  if (private_) markDeleted(reinterpret_cast<HANDLE>(handle_));
  private_ = false;
}

std::vector<std::unique_ptr<CopiesFolder>> CopiesFolder::abandonedPrivateFolders() const {
  std::vector<std::unique_ptr<CopiesFolder>> left;
  DWORD error = 0;
  const std::vector<unsigned char> user = processUser(error);
  const std::string base = path_.substr(0, path_.size() - name_.size());
  WIN32_FIND_DATAW entry{};
  HANDLE listing =
      user.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW((verbatim(base) + L"results-reader-*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return left;
  do {
    const std::wstring name = entry.cFileName;
    if (!isPrivateName(name) || narrow(name) == name_) continue;
    // A live run holds its folder, shared for all but deleting: only a folder that no run
    // holds opens for deleting, and then no run opens it meanwhile.
    HANDLE folder = openFolder(verbatim(base) + name, DELETE);
    HANDLE parent = nullptr;
    if (onlyThisUsers(folder, user) && isEntryOf(reinterpret_cast<HANDLE>(parent_), folder, name) &&
        DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(parent_), GetCurrentProcess(), &parent, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      left.push_back(
          std::unique_ptr<CopiesFolder>(new CopiesFolder(reinterpret_cast<std::intptr_t>(folder), base + narrow(name),
                                                         true, reinterpret_cast<std::intptr_t>(parent), narrow(name))));
    } else if (folder != INVALID_HANDLE_VALUE) {
      CloseHandle(folder);
    }
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return left;
}

HeldFolder CopiesFolder::holdFolder(const std::string& subject, const std::string& name) const {
  // Checked, but not held: Windows removes no folder while a handle of it is open, and a
  // copy made for one run goes as that run ends. No other user may enter the folder of
  // copies. The library opens the store by this path, and takes no \\?\ path: past
  // MAX_PATH characters only where the system has long paths on.
  const std::string path = path_ + "\\" + name;
  const FileHandle folder(CreateFileW(entryPath(path_, name).c_str(), FILE_READ_ATTRIBUTES, everyone, nullptr,
                                      OPEN_EXISTING, asItself, nullptr));
  if (folder.get() == INVALID_HANDLE_VALUE) copyFailed(subject, "opening \"" + path + "\"", GetLastError());
  if (kindOf(folder.get()) != EntryKind::Folder ||
      !isEntryOf(reinterpret_cast<HANDLE>(handle_), folder.get(), widen(name)))
    throw copyFailure(subject, "opening \"" + path + "\"", "it is a link or a reparse point");
  return HeldFolder(FileSystem::noFile, path);
}

FileSystem::File CopiesFolder::openStoreFile(const std::string& name, const std::string& file,
                                             std::string& error) const {
  const std::string relative = name + "\\" + file;
  const HANDLE opened = CreateFileW(entryPath(path_, relative).c_str(), GENERIC_READ, everyone, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = code == ERROR_FILE_NOT_FOUND ? "" : systemErrorText(code);
    return FileSystem::noFile;
  }
  error = storeFileProblem(reinterpret_cast<HANDLE>(handle_), opened, widen(relative), "its " + file);
  if (error.empty()) return reinterpret_cast<FileSystem::File>(opened);
  CloseHandle(opened);
  return FileSystem::noFile;
}

std::vector<FolderEntry> CopiesFolder::entries() const {
  std::vector<FolderEntry> found;
  // A handle of its own, which Wine lists anew (it lists a handle's folder as it was at
  // its first listing), sharing all with the one held: a folder of a run's own is held for
  // deleting, which keeps out any other opening that does not share that, a search by
  // FindFirstFileW too. It is the folder held, wherever its name leads.
  const FileHandle listing(CreateFileW(verbatim(path_).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, everyone,
                                       nullptr, OPEN_EXISTING, asItself, nullptr));
  const std::optional<Location> held = locationOf(reinterpret_cast<HANDLE>(handle_)),
                                listed = locationOf(listing.get());
  if (!held || !listed || !sameLocation(*held, *listed)) return found;
  std::vector<unsigned char> buffer(64 * 1024);
  for (FILE_INFO_BY_HANDLE_CLASS part = FileIdBothDirectoryRestartInfo;
       GetFileInformationByHandleEx(listing.get(), part, buffer.data(), static_cast<DWORD>(buffer.size()));
       part = FileIdBothDirectoryInfo) {
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::string name = narrow(std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
      if (name != "." && name != "..") {
        const std::optional<EntryKind> kind = entryKind(name);
        if (kind && kind != EntryKind::Other) found.push_back({name, *kind});
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return found;
}

std::optional<EntryKind> CopiesFolder::entryKind(const std::string& name) const noexcept {
  // Opening for the attributes alone is kept out by no run's lock.
  const FileHandle entry(CreateFileW(entryPath(path_, name).c_str(), FILE_READ_ATTRIBUTES, everyone, nullptr,
                                     OPEN_EXISTING, asItself, nullptr));
  if (entry.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return EntryKind::Other;
  }
  if (!isEntryOf(reinterpret_cast<HANDLE>(handle_), entry.get(), widen(name))) return EntryKind::Other;
  return kindOf(entry.get()).value_or(EntryKind::Other);
}

bool CopiesFolder::makeFolder(const std::string& subject, const std::string& name) const {
  // Its entries inherit the folder of copies' access list.
  if (CreateDirectoryW(entryPath(path_, name).c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  copyFailed(subject, "creating \"" + path_ + "\\" + name + "\"", GetLastError());
}

bool CopiesFolder::removeFolder(const std::string& name) const noexcept {
  const std::wstring path = entryPath(path_, name);
  const FileHandle folder(CreateFileW(path.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, everyone,
                                      nullptr, OPEN_EXISTING, asItself, nullptr));
  if (folder.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (kindOf(folder.get()) != EntryKind::Folder ||
      !isEntryOf(reinterpret_cast<HANDLE>(handle_), folder.get(), widen(name)))
    return false;
  for (const wchar_t* file : storeFiles) deleteEntry(folder.get(), path, file, EntryKind::File);
  // Refused while an entry is left.
  return markDeleted(folder.get());
}

bool CopiesFolder::renameFolder(const std::string& from, const std::string& to) const noexcept {
  return MoveFileExW(entryPath(path_, from).c_str(), entryPath(path_, to).c_str(), 0) != 0;
}

std::optional<FileLock> CopiesFolder::createLock(const std::string& subject, const std::string& name) const {
  HANDLE file = CreateFileW(entryPath(path_, name).c_str(), GENERIC_READ, sharedHolders, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) return std::nullopt;
  if (file == INVALID_HANDLE_VALUE) copyFailed(subject, "creating \"" + path_ + "\\" + name + "\"", GetLastError());
  return FileLock(reinterpret_cast<std::intptr_t>(file), *this, name);
}

std::optional<FileLock> CopiesFolder::takeLock(const std::string& subject, const std::string& name, FileLock::Kind kind,
                                               bool orCreate) const {
  const bool shared = kind == FileLock::Kind::Shared;
  HANDLE file = CreateFileW(entryPath(path_, name).c_str(), shared ? GENERIC_READ : GENERIC_READ | DELETE,
                            shared ? sharedHolders : 0, nullptr, orCreate ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    if (kindOf(file) == EntryKind::File && isEntryOf(reinterpret_cast<HANDLE>(handle_), file, widen(name)))
      return FileLock(reinterpret_cast<std::intptr_t>(file), *this, name);
    CloseHandle(file);
    return std::nullopt;
  }
  const DWORD error = GetLastError();
  // A file being deleted refuses to be opened at all, and so does a folder.
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED)
    return std::nullopt;
  copyFailed(subject, "opening \"" + path_ + "\\" + name + "\"", error);
}

void CopiesFolder::copyInto(const std::string& subject, FileSystem::File from, const std::string& fromPath,
                            const std::string& name) const {
  const std::string to = path_ + "\\" + name + "\\data.mdb";
  // Held as itself, and kept from being renamed, while the copy is made in it.
  const FileHandle folder(openFolder(entryPath(path_, name)));
  if (kindOf(folder.get()) != EntryKind::Folder ||
      !isEntryOf(reinterpret_cast<HANDLE>(handle_), folder.get(), widen(name)))
    copyFailed(subject, "creating \"" + to + "\"",
               folder.get() == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_INVALID_NAME);
  const FileHandle out(CreateFileW(entryPath(path_, name + "\\data.mdb").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) copyFailed(subject, "creating \"" + to + "\"", GetLastError());
  // Through the handle held, which the store's folder checked.
  copyHandles(subject, fromPath, reinterpret_cast<HANDLE>(from), to, out.get());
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
  const HANDLE folder = reinterpret_cast<HANDLE>(folder_->handle_);
  const std::wstring name = widen(name_);
  const bool deleted =
      isEntryOf(folder, reinterpret_cast<HANDLE>(handle_), name) && markDeleted(reinterpret_cast<HANDLE>(handle_));
  release();
  if (!deleted) deleteEntry(folder, verbatim(folder_->path()), name, EntryKind::File);
}

CopyWay copyFile(const std::string& subject, const std::string& from, const std::string& to, CopyWay) {
  const FileHandle in(openToCopy(from));
  if (in.get() == INVALID_HANDLE_VALUE) copyFailed(subject, "reading \"" + from + "\"", GetLastError());
  const FileHandle out(CreateFileW(verbatim(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) copyFailed(subject, "creating \"" + to + "\"", GetLastError());
  return copyHandles(subject, from, in.get(), to, out.get());
}

void CopiesFolder::prepareForWriting(const std::string& subject, const std::string& dataFile,
                                     std::uint64_t bytes) const {
  const FileHandle file(CreateFileW(verbatim(dataFile).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  if (file.get() == INVALID_HANDLE_VALUE ||
      !SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end))
    copyFailed(subject, "growing \"" + dataFile + "\"", GetLastError());
}

}  // namespace results_reader
