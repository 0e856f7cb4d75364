#include "report/call_stack.h"

#include <windows.h>

#include <cstdint>

#include "report/call_stack_frame.h"

namespace results_reader {

namespace {

HMODULE moduleHolding(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return nullptr;
  return module;
}

// mingw writes no PDB, so a function's name comes from its module's export table (the tool
// is linked with all of its own functions exported). The unwind table gives the start of
// the function that holds the address, and only an export at exactly that start names it:
// the nearest export below the address would name a wrong function for every one that is
// not exported. Reads the loaded images only, so a crash handler may call it.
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

}  // namespace

CallStack CallStack::capture(std::size_t skip) {
  CallStack stack;
  std::size_t n = CaptureStackBackTrace(static_cast<DWORD>(skip + 1), maxFrames, stack.frames_.data(), nullptr);
  // Wine's walk can go on past the thread's first frame into words that are no return
  // addresses; a frame outside every loaded module ends the stack.
  while (stack.count_ < n && moduleHolding(stack.frames_[stack.count_]) != nullptr) ++stack.count_;
  return stack;
}

CallStack CallStack::ofCrash(const void* machineState) noexcept {
  // Unwinds a copy of the crashed thread's registers by the unwind tables, from the
  // faulting instruction outwards; a function without an entry (a leaf) returns at once.
  CONTEXT context = *static_cast<const CONTEXT*>(machineState);
  CallStack stack;
  while (stack.count_ < maxFrames && context.Rip != 0 &&
         moduleHolding(reinterpret_cast<void*>(context.Rip)) != nullptr) {
    stack.frames_[stack.count_++] = reinterpret_cast<void*>(context.Rip);
    DWORD64 base = 0;
    const RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
    if (function == nullptr) {
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void* handlerData = nullptr;
    DWORD64 frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, const_cast<RUNTIME_FUNCTION*>(function), &context,
                     &handlerData, &frame, nullptr);
  }
  return stack;
}

void CallStack::prepareForCrash() noexcept {}

CrashFrameName nameFrameForCrash(void* address) noexcept {
  // One module name at a time is enough: each frame's line is written before the next.
  static wchar_t widePath[32768];
  static char moduleName[4096];
  CrashFrameName name;
  name.offset = reinterpret_cast<std::uintptr_t>(address);
  HMODULE module = moduleHolding(address);
  if (module == nullptr) return name;
  DWORD length = GetModuleFileNameW(module, widePath, static_cast<DWORD>(std::size(widePath)));
  DWORD start = length;
  while (start > 0 && widePath[start - 1] != L'\\' && widePath[start - 1] != L'/') --start;
  int n = WideCharToMultiByte(CP_UTF8, 0, widePath + start, static_cast<int>(length - start), moduleName,
                              static_cast<int>(sizeof moduleName), nullptr, nullptr);
  name.module = std::string_view(moduleName, n > 0 ? static_cast<std::size_t>(n) : 0);
  name.offset -= reinterpret_cast<std::uintptr_t>(module);
  // Left mangled: the demangler allocates.
  if (const char* function = exportedFunctionName(address)) name.function = function;
  return name;
}

// The crash's naming, with the function demangled: the report is made on one thread, so the
// crash naming's buffers serve it too.
FrameName nameFrame(void* address) {
  const CrashFrameName raw = nameFrameForCrash(address);
  FrameName name{std::string(raw.function), std::string(raw.module), raw.offset};
  if (raw.function != CrashFrameName{}.function) name.function = demangled(name.function.c_str());
  return name;
}

}  // namespace results_reader
