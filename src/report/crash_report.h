#pragma once
// The report of a crash, shared by each system's crash handler (crash_handler_linux.cpp,
// crash_handler_windows.cpp): the failure report's form, made without allocating or taking
// a lock into memory set aside for it, and written through the tool's output. From the
// first byte of the run's output on, a crash adds nothing to it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "report/call_stack.h"

namespace results_reader {

// What is printed when even the failure report cannot be made (no memory left for it, say):
// a report of its own that needs nothing to be made.
inline constexpr std::string_view unreportableFailure =
    "The tool failed, and the report of the failure could not be made\nStacktrace: \n";

// A crash the handler reports, by the system's code for it (a signal's number, an
// exception's code), with the name its report's first line gives it.
template <class Code>
struct KnownCrash {
  Code code;
  std::string_view name;
};

// The name of the crash `code` among `known`; empty for a crash not among them.
template <class Code, std::size_t count>
constexpr std::string_view nameOf(const KnownCrash<Code> (&known)[count], std::type_identity_t<Code> code) noexcept {
  for (const KnownCrash<Code>& crash : known)
    if (crash.code == code) return crash.name;
  return {};
}

// How the crash handler ends the process once the crash has had its turn here.
enum class AfterCrash {
  exitWithStatus0,  // the report is written, or the output was written in full before
  wait,  // another thread is reporting, and ends the process
  // The run's output is being written: nothing may be added to it, and the caller must see
  // that the run did not end, as it would without the handler (a signal's own status).
  endAsTheCrashWould,
};

// Writes the report of the crash named `name` (a signal or an exception): its first line
// tells whose code crashed, the tool's own or the database library's, by the crashed
// thread's stack out of `machineState`; then "Stacktrace: " and that stack. A crash while
// this runs, on the same thread (`thread` names it), comes back here and writes a report
// with an empty stack instead, if nothing is written yet, which still names whose code
// crashed where that was known by then.
AfterCrash reportCrash(std::string_view name, const void* machineState, std::uintptr_t thread) noexcept;

// The same for a crash that the system hands over without the machine state, on the
// crashed thread (an abort on Windows, through the runtime's signal handler): `stack` shows
// the call of the handler.
AfterCrash reportCrash(std::string_view name, const CallStack& stack, std::uintptr_t thread) noexcept;

// The same for the C++ runtime's std::terminate, which `stack` shows the call of: an
// exception that nothing catches, or one thrown where none may pass. A std::bad_alloc that
// ends so is a failure whose report could not be made, and is printed as such.
AfterCrash reportTermination(const CallStack& stack, std::uintptr_t thread) noexcept;

// Called before the run's output is written, and after it: from the first on, a crash
// writes nothing, and the process ends as the crash itself would end it; from the second
// on, with status 0. Where a crash on another thread is being reported already, the first
// never returns: that report is the run's output, and its thread ends the process.
void beginOutput() noexcept;
void endOutput() noexcept;

}  // namespace results_reader
