#pragma once
// The report of a crash, shared by each system's crash handler (crash_handler_linux.cpp,
// crash_handler_windows.cpp): the failure report's form, made without allocating or taking
// a lock into memory set aside for it, and written through the tool's output.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace results_reader {

// The first line of a crash's report, with the signal or exception named by `what`.
#define RESULTS_READER_CRASH_LINE(what) \
  "The database library crashed while reading the store, which may be damaged: " what

// A crash the handler reports, by the system's code for it (a signal's number, an
// exception's code), with its report's first line.
template <class Code>
struct KnownCrash {
  Code code;
  std::string_view firstLine;
};

// The first line of the crash `code` names among `known`; empty for a crash not among them.
template <class Code, std::size_t count>
constexpr std::string_view firstLineOf(const KnownCrash<Code> (&known)[count],
                                       std::type_identity_t<Code> code) noexcept {
  for (const KnownCrash<Code>& crash : known)
    if (crash.code == code) return crash.firstLine;
  return {};
}

// A step the handler takes before it reports, such as removing the tool's private copy of a
// store. It runs inside the handler, so it must be async-signal-safe. Null clears it.
void setCrashCleanup(void (*cleanup)() noexcept);

// Runs the crash clean-up, then writes the report: `firstLine`, then "Stacktrace: " and the
// crashed thread's stack out of `machineState`. A crash while this runs, on the same thread
// (`thread` names it), comes back here and writes a report with an empty stack instead, if
// nothing is written yet. Returns false when another thread is reporting already: the
// caller waits for it to end the process. Otherwise the caller ends the process, status 0.
bool reportCrash(std::string_view firstLine, const void* machineState, std::uintptr_t thread) noexcept;

}  // namespace results_reader
