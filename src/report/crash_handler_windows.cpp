#include "report/crash_handler.h"

#include <windows.h>

#include <exception>

#include "report/call_stack.h"
#include "report/crash_report.h"

namespace results_reader {

namespace {

constexpr KnownCrash<DWORD> crashExceptions[] = {
    {EXCEPTION_ACCESS_VIOLATION, "exception EXCEPTION_ACCESS_VIOLATION (0xC0000005)"},
    {EXCEPTION_IN_PAGE_ERROR, "exception EXCEPTION_IN_PAGE_ERROR (0xC0000006)"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "exception EXCEPTION_ILLEGAL_INSTRUCTION (0xC000001D)"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "exception EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094)"},
    {EXCEPTION_STACK_OVERFLOW, "exception EXCEPTION_STACK_OVERFLOW (0xC00000FD)"},
};

// The last handler of an exception that nothing else handles (a vectored handler would also
// see the exceptions that the library or the system handle themselves). It runs on the
// crashed thread's own stack, in what the thread kept back for it where the stack is used
// up. The process ends with TerminateProcess: ExitProcess would run the libraries' detach
// code in a process whose state the crash has broken.
LONG WINAPI onCrash(EXCEPTION_POINTERS* crash) {
  const std::string_view name = nameOf(crashExceptions, crash->ExceptionRecord->ExceptionCode);
  if (name.empty()) return EXCEPTION_CONTINUE_SEARCH;
  if (!reportCrash(name, crash->ContextRecord, GetCurrentThreadId()))
    Sleep(INFINITE);  // the thread that reports ends the process
  TerminateProcess(GetCurrentProcess(), 0);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The stack leaves out this handler: from its caller, the runtime's std::terminate, outwards.
// (Counting frames to skip would miss where a sanitizer's backtrace adds one of its own.)
[[noreturn]] void onTerminate() noexcept {
  CallStack stack = CallStack::capture();
  stack.startAt(__builtin_return_address(0));
  if (!reportTermination(stack, GetCurrentThreadId())) Sleep(INFINITE);
  TerminateProcess(GetCurrentProcess(), 0);
  for (;;) Sleep(INFINITE);
}

}  // namespace

// The report's frame walk, its names and its texts take a few KiB of stack; the rest is
// the system's own, which raises and dispatches the exception there. The system raises
// EXCEPTION_STACK_OVERFLOW where the stack, growing into its guard page, would leave less
// than that. A stack that is committed in full (Wine commits each one so, with one guard
// page at its very end) would never grow into the part kept back: there a guard page just
// above that part makes it grow there.
void prepareThreadForCrashes() {
  constexpr ULONG kept = 64 * 1024;
  ULONG size = kept;
  SetThreadStackGuarantee(&size);
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);  // from the end of the stack, its base
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  void* above = reinterpret_cast<void*>(low + system.dwPageSize + kept);
  MEMORY_BASIC_INFORMATION region{};
  DWORD was = 0;
  if (VirtualQuery(above, &region, sizeof region) == sizeof region && region.State == MEM_COMMIT &&
      region.Protect == PAGE_READWRITE && above < static_cast<void*>(&region))  // below what is in use
    VirtualProtect(above, system.dwPageSize, PAGE_READWRITE | PAGE_GUARD, &was);
}

// ExitProcess, not the C runtime's _exit: under Wine, runs that ended by _exit left the
// others that opened the same store at that moment refused, as if it were missing, more
// often (of 8 runs started together on an older store, a refused one in 4 of 12 trials,
// against 2 of 20 by ExitProcess and 1 of 14 before either).
void endProcess() { ExitProcess(0); }

void installCrashHandler() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);  // no dialog box in any case
  prepareThreadForCrashes();
  std::set_terminate(onTerminate);
  SetUnhandledExceptionFilter(onCrash);
}

}  // namespace results_reader
