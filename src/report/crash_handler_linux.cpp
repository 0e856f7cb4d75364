#include "report/crash_handler.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>
#include <cstddef>
#include <memory>
#include <new>

#include "report/call_stack.h"
#include "report/crash_report.h"

namespace results_reader {

namespace {

constexpr KnownCrash<int> crashSignals[] = {
    {SIGSEGV, RESULTS_READER_CRASH_LINE("signal SIGSEGV (segmentation fault)")},
    {SIGBUS, RESULTS_READER_CRASH_LINE("signal SIGBUS (bus error)")},
    {SIGILL, RESULTS_READER_CRASH_LINE("signal SIGILL (illegal instruction)")},
    {SIGFPE, RESULTS_READER_CRASH_LINE("signal SIGFPE (arithmetic exception)")},
};

// Runs on the alternate stack (a crash may come from a stack that is used up) and calls
// only what is async-signal-safe: the report's text is set aside ahead, and it is written
// with write(2).
void onCrash(int number, siginfo_t*, void* machineState) {
  if (!reportCrash(firstLineOf(crashSignals, number), machineState, static_cast<std::uintptr_t>(syscall(SYS_gettid))))
    for (;;) pause();  // the thread that reports ends the process
  _exit(0);
}

constexpr std::size_t signalStackSize = 64 * 1024;
char signalStack[signalStackSize];

void useSignalStack(char* memory) {
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = signalStackSize;
  sigaltstack(&stack, nullptr);
}

// A thread's own signal stack, given up before its memory goes with the thread.
class ThreadSignalStack {
public:
  ThreadSignalStack() : memory_(new (std::nothrow) char[signalStackSize]) {
    if (memory_ != nullptr) useSignalStack(memory_.get());
  }
  ~ThreadSignalStack() {
    if (memory_ == nullptr) return;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
  std::unique_ptr<char[]> memory_;
};

}  // namespace

void prepareThreadForCrashes() { thread_local ThreadSignalStack stack; }

void installCrashHandler() {
  CallStack::prepareForCrash();
  useSignalStack(signalStack);
  struct sigaction action {};
  action.sa_sigaction = onCrash;
  // SA_NODEFER: a crash inside the handler comes back to it, rather than ending the
  // process by the signal, so that the report is still made.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const KnownCrash<int>& crash : crashSignals) sigaction(crash.code, &action, nullptr);
}

}  // namespace results_reader
