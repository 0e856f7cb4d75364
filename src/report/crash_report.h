#pragma once
// The report of a crash, shared by each system's crash handler (crash_handler_linux.cpp,
// crash_handler_windows.cpp): the failure report's form, made without allocating or taking
// a lock into memory set aside for it, and written through the tool's output.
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

// Writes the report of the crash named `name` (a signal or an exception): its first line
// tells whose code crashed, the tool's own or the database library's, by the crashed
// thread's stack out of `machineState`; then "Stacktrace: " and that stack. A crash while
// this runs, on the same thread (`thread` names it), comes back here and writes a report
// with an empty stack instead, if nothing is written yet. Returns false when another thread
// is reporting already: the caller waits for it to end the process. Otherwise the caller
// ends the process, status 0.
bool reportCrash(std::string_view name, const void* machineState, std::uintptr_t thread) noexcept;

// The same for the C++ runtime's std::terminate, which `stack` shows the call of: an
// exception that nothing catches, or one thrown where none may pass. A std::bad_alloc that
// ends so is a failure whose report could not be made, and is printed as such.
bool reportTermination(const CallStack& stack, std::uintptr_t thread) noexcept;

// From here on a crash writes nothing: the run's output is written in full, and nothing may
// follow it. The handlers still end the process, status 0.
void endCrashReports() noexcept;

}  // namespace results_reader
