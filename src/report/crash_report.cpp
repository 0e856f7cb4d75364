#include "report/crash_report.h"

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <new>
#include <span>
#include <thread>
#include <typeinfo>

#include "report/call_stack.h"
#include "report/call_stack_frame.h"
#include "report/tool_output.h"

namespace results_reader {

namespace {

constexpr std::string_view libraryCrashed =
    "The database library crashed while reading the store, which may be damaged: ";
constexpr std::string_view toolCrashed = "The tool crashed in its own code: ";

// Who may write to the output, in one word, so that the run's output begins only where no
// report has, and a report only where no output has: nobody yet; the run, writing its
// output; nobody ever again, the output written; or the thread that reports a crash, whose
// id the word holds above its two lowest bits.
constexpr std::uintptr_t nobodyYet = 0, outputBegun = 1, outputWritten = 2, reportingBit = 3;
std::atomic<std::uintptr_t> writer{nobodyYet};

constexpr std::uintptr_t reporting(std::uintptr_t thread) { return thread << 2 | reportingBit; }

std::atomic<bool> writing{false};
std::string_view reportedName;
std::atomic<CallStack::Code> crashedCode{CallStack::Code::unknown};

char report[64 * 1024];  // static: the signal stack is small

std::string_view whoseCrash(CallStack::Code code) {
  return code == CallStack::Code::tools ? toolCrashed : libraryCrashed;
}

// Takes the report for `thread`; true when it is this thread's to write. Otherwise `after`
// says how the handler ends: a thread that crashed again while it was reporting, in reading
// the stack, has written the report with an empty stack instead, if nothing was written yet.
bool takeTurn(std::uintptr_t thread, AfterCrash& after) noexcept {
  std::uintptr_t now = nobodyYet;
  if (writer.compare_exchange_strong(now, reporting(thread))) return true;
  if (now == outputWritten) {
    after = AfterCrash::exitWithStatus0;
  } else if (now == outputBegun) {
    after = AfterCrash::endAsTheCrashWould;
  } else if (now != reporting(thread)) {
    after = AfterCrash::wait;
  } else {
    after = AfterCrash::exitWithStatus0;
    if (!writing.exchange(true)) {
      writeOutput(whoseCrash(crashedCode.load()));
      writeOutput(reportedName);
      writeOutput("\nStacktrace: \n");
    }
  }
  return false;
}

// Whose code crashed, as far as `stack` tells, for a report that a crash in the report cuts
// short.
void learnWhoseCrash(const CallStack& stack) noexcept {
  const CallStack::Code code = stack.crashedCode();
  if (code != CallStack::Code::unknown) crashedCode.store(code);
}

// The report of `name`, with the stack that `stackOf()` gives; its first line blames the
// library unless the stack shows that the tool's own code crashed.
template <class StackOf>
AfterCrash writeReport(std::string_view name, std::uintptr_t thread, StackOf stackOf) noexcept {
  AfterCrash after{};
  if (!takeTurn(thread, after)) return after;
  reportedName = name;

  const CallStack stack = stackOf();
  learnWhoseCrash(stack);
  FixedText text(std::span<char>(report, sizeof report - 1));  // room for the last line break
  text += whoseCrash(crashedCode.load());
  text += name;
  text += "\nStacktrace: ";
  const std::size_t head = text.length();
  const std::size_t length = head + stack.formatForCrash(std::span<char>(report + head, sizeof report - 1 - head));
  report[length] = '\n';
  writing.store(true);
  writeOutput(std::string_view(report, length + 1));
  return AfterCrash::exitWithStatus0;
}

}  // namespace

AfterCrash reportCrash(std::string_view name, const void* machineState, std::uintptr_t thread) noexcept {
  return writeReport(name, thread, [&] {
    // The faulting instruction alone may tell whose code crashed, before the walk, which
    // reads the crashed stack, can crash in turn.
    learnWhoseCrash(CallStack::ofFaultingInstruction(machineState));
    return CallStack::ofCrash(machineState);
  });
}

AfterCrash reportCrash(std::string_view name, const CallStack& stack, std::uintptr_t thread) noexcept {
  return writeReport(name, thread, [&] { return stack; });
}

AfterCrash reportTermination(const CallStack& stack, std::uintptr_t thread) noexcept {
  const std::type_info* exception = abi::__cxa_current_exception_type();
  if (exception == nullptr || *exception != typeid(std::bad_alloc))
    return reportCrash("std::terminate called", stack, thread);
  AfterCrash after{};
  if (!takeTurn(thread, after)) return after;
  writing.store(true);
  writeOutput(unreportableFailure);
  return AfterCrash::exitWithStatus0;
}

void beginOutput() noexcept {
  std::uintptr_t now = nobodyYet;
  if (writer.compare_exchange_strong(now, outputBegun) || now == outputBegun) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void endOutput() noexcept { writer.store(outputWritten); }

}  // namespace results_reader
