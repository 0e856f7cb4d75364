#pragma once
// The tool's standard output. The database library writes log lines of its own to the
// process's standard output (an error opening a store, for one); they are no part of what
// the tool prints, and nothing is logged. So the tool keeps a handle of its own on standard
// output, taken before the library is loaded, and points the process's standard output and
// error at the null device for everyone else.
#include <string_view>

namespace results_reader {

// Called once, first thing in main after the crash handler is installed.
void takeStandardOutput();

// Writes all of `text` to the tool's standard output, waiting for a slow reader (an
// interrupted write, or a non-blocking pipe that is full, is tried again); stops quietly
// when the reader has gone away. It neither allocates nor throws, and is async-signal-safe:
// the crash handler writes its report through it.
void writeOutput(std::string_view text) noexcept;

}  // namespace results_reader
