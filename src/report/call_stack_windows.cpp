#include "report/call_stack.h"

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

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
  // The crashed stack may be smashed: every word the walk reads, at the stack pointer or
  // through a frame register, must be an aligned one of this thread's stack, and each step
  // must go outwards, or the walk ends there.
  CONTEXT context = *static_cast<const CONTEXT*>(machineState);
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  auto onStack = [&](DWORD64 at) { return at % 8 == 0 && at >= low && at + 8 <= high; };
  CallStack stack;
  while (stack.count_ < maxFrames && context.Rip != 0 &&
         moduleHolding(reinterpret_cast<void*>(context.Rip)) != nullptr) {
    stack.frames_[stack.count_++] = reinterpret_cast<void*>(context.Rip);
    if (!onStack(context.Rsp)) break;
    const DWORD64 below = context.Rsp;
    DWORD64 base = 0;
    const RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
    if (function == nullptr) {
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    // A function with a frame register finds its frame through it (the unwind information's
    // fourth byte: the register, then its offset from the frame in 16-byte units).
    const BYTE frameRegister = reinterpret_cast<const BYTE*>(base + function->UnwindData)[3];
    if ((frameRegister & 0x0F) != 0) {
      const DWORD64 frameAt = (&context.Rax)[frameRegister & 0x0F] - 16u * (frameRegister >> 4);
      if (!onStack(frameAt)) break;
    }
    void* handlerData = nullptr;
    DWORD64 frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, const_cast<RUNTIME_FUNCTION*>(function), &context,
                     &handlerData, &frame, nullptr);
    if (context.Rsp <= below) break;
  }
  return stack;
}

CallStack CallStack::ofFaultingInstruction(const void* machineState) noexcept {
  CallStack stack;
  stack.frames_[stack.count_++] = reinterpret_cast<void*>(static_cast<const CONTEXT*>(machineState)->Rip);
  return stack;
}

void CallStack::prepareForCrash() noexcept {}

bool inOneModule(const void* a, const void* b) noexcept {
  HMODULE module = moduleHolding(a);
  return module != nullptr && module == moduleHolding(b);
}

namespace {

// The frame's names, the module's file name made in the buffers given: `widePath` for its
// path, `moduleName` for its name in UTF-8.
CrashFrameName nameFrameIn(void* address, std::span<wchar_t> widePath, std::span<char> moduleName) noexcept {
  CrashFrameName name;
  name.offset = reinterpret_cast<std::uintptr_t>(address);
  HMODULE module = moduleHolding(address);
  if (module == nullptr) return name;
  DWORD length = GetModuleFileNameW(module, widePath.data(), static_cast<DWORD>(widePath.size()));
  DWORD start = length;
  while (start > 0 && widePath[start - 1] != L'\\' && widePath[start - 1] != L'/') --start;
  int n = WideCharToMultiByte(CP_UTF8, 0, widePath.data() + start, static_cast<int>(length - start), moduleName.data(),
                              static_cast<int>(moduleName.size()), nullptr, nullptr);
  name.module = std::string_view(moduleName.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  name.offset -= reinterpret_cast<std::uintptr_t>(module);
  if (const char* function = exportedFunctionName(address)) name.function = function;
  return name;
}

constexpr std::size_t longestPath = 32768;
constexpr std::size_t longestModuleName = 4096;

}  // namespace

CrashFrameName nameFrameForCrash(void* address) noexcept {
  // One module name at a time is enough: each frame's line is written before the next.
  static wchar_t widePath[longestPath];
  static char moduleName[longestModuleName];
  // Left mangled: the demangler allocates.
  return nameFrameIn(address, widePath, moduleName);
}

FrameName nameFrame(void* address) {
  std::wstring widePath(longestPath, L'\0');
  std::string moduleName(longestModuleName, '\0');
  const CrashFrameName raw = nameFrameIn(address, widePath, moduleName);
  FrameName name{std::string(raw.function), std::string(raw.module), raw.offset};
  if (raw.function != CrashFrameName{}.function) name.function = demangled(name.function.c_str());
  return name;
}

}  // namespace results_reader
