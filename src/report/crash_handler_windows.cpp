#include "report/crash_handler.h"

#include <windows.h>

#include "report/crash_report.h"

namespace results_reader {

namespace {

constexpr KnownCrash<DWORD> crashExceptions[] = {
    {EXCEPTION_ACCESS_VIOLATION, RESULTS_READER_CRASH_LINE("exception EXCEPTION_ACCESS_VIOLATION (0xC0000005)")},
    {EXCEPTION_IN_PAGE_ERROR, RESULTS_READER_CRASH_LINE("exception EXCEPTION_IN_PAGE_ERROR (0xC0000006)")},
    {EXCEPTION_ILLEGAL_INSTRUCTION, RESULTS_READER_CRASH_LINE("exception EXCEPTION_ILLEGAL_INSTRUCTION (0xC000001D)")},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, RESULTS_READER_CRASH_LINE("exception EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094)")},
};

// The last handler of an exception that nothing else handles (a vectored handler would also
// see the exceptions that the library or the system handle themselves). The process ends
// with TerminateProcess: ExitProcess would run the libraries' detach code in a process
// whose state the crash has broken.
LONG WINAPI onCrash(EXCEPTION_POINTERS* crash) {
  const std::string_view firstLine = firstLineOf(crashExceptions, crash->ExceptionRecord->ExceptionCode);
  if (firstLine.empty()) return EXCEPTION_CONTINUE_SEARCH;
  if (!reportCrash(firstLine, crash->ContextRecord, GetCurrentThreadId()))
    Sleep(INFINITE);  // the thread that reports ends the process
  TerminateProcess(GetCurrentProcess(), 0);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// The filter runs on the crashed thread's own stack, as on the main thread; the exceptions
// it reports leave that stack usable.
void prepareThreadForCrashes() {}

void installCrashHandler() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);  // no dialog box in any case
  SetUnhandledExceptionFilter(onCrash);
}

}  // namespace results_reader
