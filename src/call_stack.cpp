#include "call_stack.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(_WIN32)
#include <cxxabi.h>
#include <windows.h>
#include "native/platform_text.h"
#else
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#endif

namespace results_reader {

CallStack CallStack::capture(std::size_t skip) {
  CallStack stack;
#if defined(_WIN32)
  std::size_t n = CaptureStackBackTrace(static_cast<DWORD>(skip + 1), maxFrames, stack.frames_.data(), nullptr);
  // Wine's walk can go on past the thread's first frame into words that are no return
  // addresses; a frame outside every loaded module ends the stack.
  HMODULE module = nullptr;
  while (stack.count_ < n && stack.frames_[stack.count_] != nullptr &&
         GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(stack.frames_[stack.count_]), &module))
    ++stack.count_;
#else
  std::array<void*, maxFrames> raw{};
  int n = backtrace(raw.data(), static_cast<int>(raw.size()));
  for (int i = static_cast<int>(skip) + 1; i < n; ++i) stack.frames_[stack.count_++] = raw[i];
#endif
  return stack;
}

namespace {

#if defined(_WIN32)
std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? plain.get() : name;
}

// mingw writes no PDB, so a function's name comes from its module's export table (the tool
// is linked with all of its own functions exported). The unwind table gives the start of
// the function that holds the address, and only an export at exactly that start names it:
// the nearest export below the address would name a wrong function for every one that is
// not exported.
const char* exportedFunctionName(void* address) {
  DWORD64 base = 0;
  // A return address may lie just past the end of a function that ends in a call.
  auto pc = reinterpret_cast<DWORD64>(address) - 1;
  const RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(pc, &base, nullptr);
  if (function == nullptr) return nullptr;
  const auto* image = reinterpret_cast<const BYTE*>(base);
  // A split-off part of a function (its cold code) chains to the entry of the whole.
  for (int depth = 0; depth < 8; ++depth) {
    const BYTE* unwind = image + function->UnwindData;
    if (((unwind[0] >> 3) & UNW_FLAG_CHAININFO) == 0) break;
    std::size_t codes = (unwind[2] + 1u) & ~1u;
    function = reinterpret_cast<const RUNTIME_FUNCTION*>(unwind + 4 + 2 * codes);
  }
  const DWORD start = function->BeginAddress;

  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0 || entry.Size == 0) return nullptr;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image + entry.VirtualAddress);
  const auto* addresses = reinterpret_cast<const DWORD*>(image + exports->AddressOfFunctions);
  const auto* names = reinterpret_cast<const DWORD*>(image + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(image + exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    if (ordinals[i] < exports->NumberOfFunctions && addresses[ordinals[i]] == start)
      return reinterpret_cast<const char*>(image + names[i]);
  return nullptr;
}
#endif

std::string frameLine(std::size_t index, void* address) {
  std::string function = "<unknown>";
  std::string module = "?";
  std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(address);
#if defined(_WIN32)
  HMODULE handle = nullptr;
  if (address != nullptr &&
      GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &handle)) {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(handle, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    module = narrow(path.substr(path.find_last_of(L"\\/") + 1));
    offset -= reinterpret_cast<std::uintptr_t>(handle);
    if (const char* name = exportedFunctionName(address)) function = demangled(name);
  }
#else
  Dl_info info{};
  if (dladdr(address, &info) != 0) {
    if (info.dli_fname != nullptr) {
      std::string full = info.dli_fname;
      module = full.substr(full.find_last_of('/') + 1);
      offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    if (info.dli_sname != nullptr) {
      int status = 0;
      std::unique_ptr<char, decltype(&std::free)> demangled(
          abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
      function = status == 0 && demangled ? demangled.get() : info.dli_sname;
    }
  }
#endif
  char tail[64];
  std::snprintf(tail, sizeof tail, "+0x%llx)", static_cast<unsigned long long>(offset));
  return "#" + std::to_string(index) + " " + function + " (" + module + tail;
}

}  // namespace

std::string CallStack::format() const {
  std::string text;
  for (std::size_t i = 0; i < count_; ++i) {
    if (i > 0) text += '\n';
    text += frameLine(i, frames_[i]);
  }
  return text;
}

}  // namespace results_reader
