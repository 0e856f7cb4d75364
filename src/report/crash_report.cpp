#include "report/crash_report.h"

#include <cxxabi.h>

#include <atomic>
#include <new>
#include <span>
#include <typeinfo>

#include "report/call_stack.h"
#include "report/call_stack_frame.h"
#include "report/tool_output.h"

namespace results_reader {

namespace {

constexpr std::string_view libraryCrashed =
    "The database library crashed while reading the store, which may be damaged: ";
constexpr std::string_view toolCrashed = "The tool crashed in its own code: ";

std::atomic<bool> reportsEnded{false};
std::atomic<std::uintptr_t> reportingThread{0};
std::atomic<bool> writing{false};
std::string_view reportedName;

char report[64 * 1024];  // static: the signal stack is small

// Whose turn it is to write: a thread reports, the others wait for it to end the process.
enum class Turn { Report, Wait, Done };

// Takes the report for `thread`. Done when nothing is to be written: the output is out, or
// the thread crashed again while it was reporting, in reading the stack, and has written
// the report with an empty stack instead, if nothing was written yet.
Turn takeTurn(std::uintptr_t thread) noexcept {
  if (reportsEnded.load()) return Turn::Done;
  std::uintptr_t none = 0;
  if (reportingThread.compare_exchange_strong(none, thread)) return Turn::Report;
  if (none != thread) return Turn::Wait;
  if (!writing.exchange(true)) {
    writeOutput(libraryCrashed);
    writeOutput(reportedName);
    writeOutput("\nStacktrace: \n");
  }
  return Turn::Done;
}

// The report of `name`, with the stack that `stackOf()` gives; its first line blames the
// library unless the stack shows that the tool's own code crashed.
template <class StackOf>
bool writeReport(std::string_view name, std::uintptr_t thread, StackOf stackOf) noexcept {
  const Turn turn = takeTurn(thread);
  if (turn != Turn::Report) return turn == Turn::Done;
  reportedName = name;

  const CallStack stack = stackOf();
  FixedText text(std::span<char>(report, sizeof report - 1));  // room for the last line break
  text += stack.crashedInToolsCode() ? toolCrashed : libraryCrashed;
  text += name;
  text += "\nStacktrace: ";
  const std::size_t head = text.length();
  const std::size_t length = head + stack.formatForCrash(std::span<char>(report + head, sizeof report - 1 - head));
  report[length] = '\n';
  writing.store(true);
  writeOutput(std::string_view(report, length + 1));
  return true;
}

}  // namespace

bool reportCrash(std::string_view name, const void* machineState, std::uintptr_t thread) noexcept {
  return writeReport(name, thread, [&] { return CallStack::ofCrash(machineState); });
}

bool reportTermination(const CallStack& stack, std::uintptr_t thread) noexcept {
  const std::type_info* exception = abi::__cxa_current_exception_type();
  if (exception != nullptr && *exception == typeid(std::bad_alloc)) {
    const Turn turn = takeTurn(thread);
    if (turn == Turn::Report) {
      writing.store(true);
      writeOutput(unreportableFailure);
    }
    return turn != Turn::Wait;
  }
  return writeReport("std::terminate called", thread, [&] { return stack; });
}

void endCrashReports() noexcept { reportsEnded.store(true); }

}  // namespace results_reader
