#include "crash_handler.h"

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

#include "call_stack.h"
#include "crash_report.h"

namespace results_reader {

namespace {

struct CrashSignal {
  int number;
  const char* firstLine;
};

constexpr CrashSignal crashSignals[] = {
    {SIGSEGV, RESULTS_READER_CRASH_LINE("signal SIGSEGV (segmentation fault)")},
    {SIGBUS, RESULTS_READER_CRASH_LINE("signal SIGBUS (bus error)")},
    {SIGILL, RESULTS_READER_CRASH_LINE("signal SIGILL (illegal instruction)")},
    {SIGFPE, RESULTS_READER_CRASH_LINE("signal SIGFPE (arithmetic exception)")},
};

// Runs on the alternate stack (a crash may come from a stack that is used up) and calls
// only what is async-signal-safe: the report's text is set aside ahead, and it is written
// with write(2).
void onCrash(int number, siginfo_t*, void* machineState) {
  const char* firstLine = "";
  for (const CrashSignal& crash : crashSignals)
    if (crash.number == number) firstLine = crash.firstLine;
  if (!reportCrash(firstLine, machineState, static_cast<std::uintptr_t>(syscall(SYS_gettid))))
    for (;;) pause();  // the thread that reports ends the process
  _exit(0);
}

char signalStack[64 * 1024];

}  // namespace

void installCrashHandler() {
  CallStack::prepareForCrash();
  stack_t stack{};
  stack.ss_sp = signalStack;
  stack.ss_size = sizeof signalStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_sigaction = onCrash;
  // SA_NODEFER: a crash inside the handler comes back to it, rather than ending the
  // process by the signal, so that the report is still made.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const CrashSignal& crash : crashSignals) sigaction(crash.number, &action, nullptr);
}

}  // namespace results_reader
