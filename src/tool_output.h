#pragma once
// The tool's standard output. The database library writes log lines of its own to the
// process's standard output (an error opening a store, for one); they are no part of what
// the tool prints, and nothing is logged. So the tool keeps a handle of its own on standard
// output, taken before the library is loaded, and points the process's standard output and
// error at the null device for everyone else.
#include <string_view>

namespace results_reader {

// Called once, first thing in main.
void takeStandardOutput();

// Writes to the tool's standard output, all of it or as much as the reader takes.
void writeOutput(std::string_view text);

}  // namespace results_reader
