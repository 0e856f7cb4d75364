#include "report/crash_handler.h"

#include <windows.h>

#include <csignal>
#include <cstddef>
#include <exception>
#include <span>
#include <string_view>

#include "report/call_stack.h"
#include "report/crash_report.h"

namespace results_reader {

namespace {

constexpr KnownCrash<DWORD> crashExceptions[] = {
    {EXCEPTION_ACCESS_VIOLATION, "exception EXCEPTION_ACCESS_VIOLATION (0xC0000005)"},
    {EXCEPTION_IN_PAGE_ERROR, "exception EXCEPTION_IN_PAGE_ERROR (0xC0000006)"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "exception EXCEPTION_ILLEGAL_INSTRUCTION (0xC000001D)"},
    {EXCEPTION_PRIV_INSTRUCTION, "exception EXCEPTION_PRIV_INSTRUCTION (0xC0000096)"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "exception EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094)"},
    {EXCEPTION_STACK_OVERFLOW, "exception EXCEPTION_STACK_OVERFLOW (0xC00000FD)"},
    {EXCEPTION_BREAKPOINT, "exception EXCEPTION_BREAKPOINT (0x80000003)"},
};

// What abort() ends the process with, where no handler of SIGABRT stops it.
constexpr UINT abortStatus = 3;

// The name of an exception of error severity that has none of its own: "exception 0x" and
// its code in eight hexadecimal digits, in `out`.
std::string_view nameOfCode(DWORD code, std::span<char, 20> out) noexcept {
  constexpr std::string_view head = "exception 0x";
  std::size_t n = 0;
  for (char c : head) out[n++] = c;
  for (int shift = 28; shift >= 0; shift -= 4) out[n++] = "0123456789ABCDEF"[(code >> shift) & 0xF];
  return {out.data(), n};
}

// Ends the process as the crash says: with status 0 after its report, or with the status
// that the crash would have ended it with by itself (an exception's code).
[[noreturn]] void endAfter(AfterCrash after, UINT status) {
  if (after == AfterCrash::wait)
    for (;;) Sleep(INFINITE);  // the thread that reports ends the process
  TerminateProcess(GetCurrentProcess(), after == AfterCrash::endAsTheCrashWould ? status : 0);
  for (;;) Sleep(INFINITE);
}

// The last handler of an exception that nothing else handles (a vectored handler would also
// see the exceptions that the library or the system handle themselves): each of error
// severity, and a breakpoint. It runs on the crashed thread's own stack, in what the thread
// kept back for it where the stack is used up. The process ends with TerminateProcess:
// ExitProcess would run the libraries' detach code in a process whose state the crash has
// broken.
LONG WINAPI onCrash(EXCEPTION_POINTERS* crash) {
  const DWORD code = crash->ExceptionRecord->ExceptionCode;
  char unnamed[20];
  std::string_view name = nameOf(crashExceptions, code);
  if (name.empty() && (code >> 30) == 3) name = nameOfCode(code, unnamed);
  if (name.empty()) return EXCEPTION_CONTINUE_SEARCH;
  endAfter(reportCrash(name, crash->ContextRecord, GetCurrentThreadId()), code);
}

// The C runtime's abort() raises SIGABRT and calls this, on the aborting thread. The stack
// leaves out this handler, from the runtime's call of it outwards.
void onAbort(int) {
  CallStack stack = CallStack::capture();
  stack.startAt(__builtin_return_address(0));
  endAfter(reportCrash("signal SIGABRT (aborted)", stack, GetCurrentThreadId()), abortStatus);
}

// The stack leaves out this handler: from its caller, the runtime's std::terminate, outwards.
// (Counting frames to skip would miss where a sanitizer's backtrace adds one of its own.)
[[noreturn]] void onTerminate() noexcept {
  CallStack stack = CallStack::capture();
  stack.startAt(__builtin_return_address(0));
  endAfter(reportTermination(stack, GetCurrentThreadId()), abortStatus);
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
  std::signal(SIGABRT, onAbort);
  SetUnhandledExceptionFilter(onCrash);
}

}  // namespace results_reader
