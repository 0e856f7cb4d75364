/*
 * Answers questions about entries through their open handles, so that each answer concerns the
 * object opened and not whatever its path may name later. A location is a volume and a path on it:
 * the folder's, extended by a name, is compared with the entry's own, and a store file gets that
 * check only after its attributes have passed. The access checks work on the SID bytes of the
 * process's user. Failures lean to refusal: an unreadable location matches nothing, and unreadable
 * security data counts as access by others.
 */
#include "store/system/windows_handles.h"

// After windows.h.
#include <aclapi.h>

#include "text/windows_error_text.h"
#include "text/windows_utf16.h"

namespace results_reader {

std::wstring fullPath(const std::wstring& path) {
  // With no buffer the call returns the length including the terminator, then without it on
  // success: 5 and 4 for C:\a. A second result that does not fit therefore means the path grew
  // between the calls.
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  return full;
}

std::wstring verbatim(const std::string& path) {
  const std::wstring wide = widen(path);
  if (wide.starts_with(LR"(\\?\)")) return wide;
  const std::wstring full = fullPath(wide);
  // A path that the system cannot make full fails in the step that uses it.
  if (full.empty()) return wide;
  // Device paths also start with two backslashes, so they are tested before shares. \\srv\share\f
  // becomes \\?\UNC\srv\share\f, and C:\f becomes \\?\C:\f.
  if (full.starts_with(LR"(\\.\)")) return full;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

std::optional<Location> locationOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
  for (;;) {
    auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (GetFileInformationByHandleEx(handle, FileNameInfo, name, static_cast<DWORD>(buffer.size())))
      return Location{info.dwVolumeSerialNumber, std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t))};
    if (GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    // FileNameLength counts bytes and is set even when the name did not fit. Adding the old size
    // makes the buffer grow on every round, even if the entry is renamed meanwhile.
    buffer.resize(sizeof(FILE_NAME_INFO) + name->FileNameLength + buffer.size());
  }
}

bool sameLocation(const Location& a, const Location& b) {
  // The comparison ignores case without depending on a locale.
  return a.volume == b.volume && CompareStringOrdinal(a.path.data(), static_cast<int>(a.path.size()), b.path.data(),
                                                      static_cast<int>(b.path.size()), TRUE) == CSTR_EQUAL;
}

bool isEntryOf(HANDLE folder, HANDLE entry, const std::wstring& name) {
  std::optional<Location> in = locationOf(folder);
  const std::optional<Location> at = locationOf(entry);
  if (!in || !at) return false;
  // Only a volume's root ends with a separator.
  in->path += (in->path.ends_with(L'\\') ? L"" : L"\\") + name;
  return sameLocation(*in, *at);
}

std::string fileProblem(HANDLE file, const std::string& what) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return systemErrorText(GetLastError());
  // Tested before the directory attribute, which a junction carries too.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return what + " is a reparse point";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(file) != FILE_TYPE_DISK ||
      info.nNumberOfLinks != 1)
    return what + " is not a regular file of one link";
  return {};
}

std::string storeFileProblem(HANDLE folder, HANDLE file, const std::wstring& name, const std::string& what) {
  std::string problem = fileProblem(file, what);
  // Opened as itself, it could lie elsewhere only through a link that the system does not
  // show as a reparse point.
  if (problem.empty() && !isEntryOf(folder, file, name)) problem = what + " is a symbolic link";
  return problem;
}

std::vector<unsigned char> processUser(DWORD& error) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = GetLastError();
    return {};
  }
  DWORD size = 0;
  // Expected to fail: it only tells the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const BOOL known = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  // Read before CloseHandle can replace it. It is set on success too, so callers tell failure by
  // the empty result.
  error = GetLastError();
  CloseHandle(token);
  if (!known) return {};
  const PSID user = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  // The SID lies inside the buffer, so it is copied out before that goes.
  std::vector<unsigned char> sid(GetLengthSid(user));
  CopySid(static_cast<DWORD>(sid.size()), sid.data(), user);
  return sid;
}

// The user must be a whole SID, not the empty result of a failed lookup.
bool isTrusted(PSID sid, const std::vector<unsigned char>& user) {
  if (EqualSid(sid, const_cast<unsigned char*>(user.data()))) return true;
  for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    unsigned char known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    if (CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known)) return true;
  }
  return false;
}

bool othersMay(HANDLE handle, const std::vector<unsigned char>& user, ACCESS_MASK rights, bool ownedByUser) {
  PSID owner = nullptr;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (handle == INVALID_HANDLE_VALUE ||
      GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &acl, nullptr, &descriptor) != ERROR_SUCCESS)
    return true;
  const PSID self = const_cast<unsigned char*>(user.data());
  // No access list at all lets in everyone.
  bool others = owner == nullptr || acl == nullptr || !(ownedByUser ? EqualSid(owner, self) : isTrusted(owner, user));
  for (DWORD i = 0; !others && i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) {
      others = true;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Denials are passed over, not weighed against later grants, so the answer can only err
    // towards true.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || (!ownedByUser && (header->AceFlags & INHERIT_ONLY_ACE) != 0))
      continue;
    // An entry of another kind (a callback's, an object's) is not read, and so counts.
    others = header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
             ((static_cast<ACCESS_ALLOWED_ACE*>(entry)->Mask & rights) != 0 &&
              !isTrusted(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, user));
  }
  // The owner and the list point into this block, so it is freed only after the loop.
  LocalFree(descriptor);
  return others;
}

}  // namespace results_reader
