#include "call_stack.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#include <dbghelp.h>
#else
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#endif

CallStack CallStack::capture(std::size_t skip) {
  CallStack stack;
#if defined(_WIN32)
  stack.count_ = CaptureStackBackTrace(static_cast<DWORD>(skip + 1), maxFrames, stack.frames_.data(), nullptr);
#else
  std::array<void*, maxFrames> raw{};
  int n = backtrace(raw.data(), static_cast<int>(raw.size()));
  for (int i = static_cast<int>(skip) + 1; i < n; ++i) stack.frames_[stack.count_++] = raw[i];
#endif
  return stack;
}

namespace {

std::string frameLine(std::size_t index, void* address) {
  std::string function = "<unknown>";
  std::string module = "?";
  std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(address);
#if defined(_WIN32)
  static const bool symbolsReady = [] {
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  }();
  HMODULE handle = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &handle)) {
    char path[MAX_PATH];
    DWORD len = GetModuleFileNameA(handle, path, MAX_PATH);
    std::string full(path, len);
    module = full.substr(full.find_last_of("\\/") + 1);
    offset -= reinterpret_cast<std::uintptr_t>(handle);
  }
  if (symbolsReady) {
    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 256];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 255;
    DWORD64 displacement = 0;
    if (SymFromAddr(GetCurrentProcess(), reinterpret_cast<DWORD64>(address), &displacement, symbol))
      function.assign(symbol->Name, symbol->NameLen);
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
