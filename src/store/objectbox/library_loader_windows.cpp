#include "store/objectbox/library_loader.h"

#include <windows.h>

#include "text/windows_error_text.h"
#include "text/windows_utf16.h"

namespace results_reader {

bool LoadedLibrary::open(const std::string& path, std::string& error) {
  std::wstring wide = widen(path);
  HMODULE module;
  if (wide.find_first_of(L"\\/") != std::wstring::npos) {
    // A full path: its own dependencies are looked for beside it.
    module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  } else {
    // A DLL directory takes the place of the working directory in the search order of this
    // process; the tool's own folder, searched first anyway, is set, as Wine reads an empty
    // text (which Windows takes for "no directory") as a return to the default order.
    const std::wstring ownFolder = widen(executableFolder());
    SetDllDirectoryW(ownFolder.c_str());
    module = LoadLibraryW(wide.c_str());
  }
  if (module == nullptr) {
    error = systemErrorText(GetLastError());
    return false;
  }
  handle_ = module;
  return true;
}

void* LoadedLibrary::symbol(const char* name, std::string& error) const {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) error = systemErrorText(GetLastError());
  return reinterpret_cast<void*>(address);
}

std::string executableFolder() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : narrow(path.substr(0, slash + 1));
}

bool fileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

const char* executableFolderUnknown() { return "GetModuleFileNameW gives no path"; }

const char* objectboxLibraryFileName() { return "objectbox.dll"; }

}  // namespace results_reader
