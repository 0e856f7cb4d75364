#include "report/crash_handler.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "report/call_stack.h"
#include "report/crash_report.h"
#include "report/leak_check.h"

namespace results_reader {

namespace {

constexpr KnownCrash<int> crashSignals[] = {
    {SIGSEGV, "signal SIGSEGV (segmentation fault)"},
    {SIGBUS, "signal SIGBUS (bus error)"},
    {SIGILL, "signal SIGILL (illegal instruction)"},
    {SIGFPE, "signal SIGFPE (arithmetic exception)"},
    {SIGABRT, "signal SIGABRT (aborted)"},
    {SIGTRAP, "signal SIGTRAP (trace/breakpoint trap)"},
    {SIGSYS, "signal SIGSYS (bad system call)"},
};

std::uintptr_t thisThread() { return static_cast<std::uintptr_t>(syscall(SYS_gettid)); }

// Ends the process by the signal `number`'s default action, as though no handler had been
// installed, so that the caller sees the signal in the exit status: the handler is given
// up and the signal raised again on this thread, for a fault and for a signal sent from
// outside alike.
[[noreturn]] void endBySignal(int number) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(number, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  _exit(128 + number);  // as a shell would tell it, should the signal not end the process
}

[[noreturn]] void endAfter(AfterCrash after, int number) {
  if (after == AfterCrash::endAsTheCrashWould) endBySignal(number);
  if (after == AfterCrash::wait)
    for (;;) pause();  // the thread that reports ends the process
  _exit(0);
}

// Calls only what is async-signal-safe: the report's text is set aside ahead, and it is
// written with write(2). It runs on the thread's signal stack where it has one (a crash may
// come from a stack that is used up), else on the crashed stack itself, where the handler
// needs only a few KiB of what is left.
void onCrash(int number, siginfo_t*, void* machineState) {
  endAfter(reportCrash(nameOf(crashSignals, number), machineState, thisThread()), number);
}

// The stack leaves out this handler: from its caller, the runtime's std::terminate, outwards.
// (Counting frames to skip would miss where a sanitizer's backtrace adds one of its own.)
// Where it adds nothing, it ends as std::terminate would by itself: by SIGABRT.
[[noreturn]] void onTerminate() noexcept {
  CallStack stack = CallStack::capture();
  stack.startAt(__builtin_return_address(0));
  endAfter(reportTermination(stack, thisThread()), SIGABRT);
}

constexpr std::size_t signalStackSize = 64 * 1024;

// A signal stack, with a page below it that nothing may touch: a handler that runs past its
// end faults there, rather than writing over the memory beneath it. Given up, and its
// memory unmapped, when the thread is done with it.
class SignalStack {
public:
  SignalStack() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, page + signalStackSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    memory_ = static_cast<char*>(memory);
    size_ = page + signalStackSize;
    stack_t stack{};
    stack.ss_sp = memory_ + page;
    stack.ss_size = signalStackSize;
    if (mprotect(stack.ss_sp, signalStackSize, PROT_READ | PROT_WRITE) != 0 || sigaltstack(&stack, nullptr) != 0) {
      munmap(memory_, size_);
      memory_ = nullptr;
    }
  }
  ~SignalStack() {
    if (memory_ == nullptr) return;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    munmap(memory_, size_);
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

private:
  char* memory_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

void prepareThreadForCrashes() { thread_local SignalStack stack; }

void endProcess() {
  checkForLeaks();
  _exit(0);
}

void installCrashHandler() {
  CallStack::prepareForCrash();
  prepareThreadForCrashes();
  std::set_terminate(onTerminate);
  struct sigaction action {};
  action.sa_sigaction = onCrash;
  // SA_NODEFER: a crash inside the handler comes back to it, rather than ending the
  // process by the signal, so that the report is still made.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const KnownCrash<int>& crash : crashSignals) sigaction(crash.code, &action, nullptr);
}

}  // namespace results_reader
