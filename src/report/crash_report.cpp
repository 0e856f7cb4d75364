#include "report/crash_report.h"

#include <atomic>
#include <span>

#include "report/call_stack.h"
#include "report/call_stack_frame.h"
#include "report/tool_output.h"

namespace results_reader {

namespace {

std::atomic<void (*)() noexcept> crashCleanup{nullptr};

std::atomic<std::uintptr_t> reportingThread{0};
std::atomic<bool> writing{false};
std::string_view reportedLine;

char report[64 * 1024];  // static: the signal stack is small

void writeWithoutStack(std::string_view firstLine) noexcept {
  writeOutput(firstLine);
  writeOutput("\nStacktrace: \n");
}

}  // namespace

void setCrashCleanup(void (*cleanup)() noexcept) { crashCleanup.store(cleanup); }

bool reportCrash(std::string_view firstLine, const void* machineState, std::uintptr_t thread) noexcept {
  std::uintptr_t none = 0;
  if (!reportingThread.compare_exchange_strong(none, thread)) {
    if (none != thread) return false;
    // Crashed again while reporting: in the clean-up, or in reading the stack.
    if (!writing.exchange(true)) writeWithoutStack(reportedLine);
    return true;
  }
  reportedLine = firstLine;
  if (auto cleanup = crashCleanup.exchange(nullptr)) cleanup();

  const CallStack stack = CallStack::ofCrash(machineState);
  FixedText text(std::span<char>(report, sizeof report - 1));  // room for the last line break
  text += firstLine;
  text += "\nStacktrace: ";
  const std::size_t head = text.length();
  const std::size_t length = head + stack.formatForCrash(std::span<char>(report + head, sizeof report - 1 - head));
  report[length] = '\n';
  writing.store(true);
  writeOutput(std::string_view(report, length + 1));
  return true;
}

}  // namespace results_reader
