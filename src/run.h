#pragma once
// One run of the tool, from the command line to the text it prints. Every failure of the
// run, whatever its kind, becomes the failure report; nothing else is printed then.
#include <span>
#include <string>

#include "text/joined_text.h"

namespace results_reader {

// The whole output of the run: the result's line or the failure report, each line ending in
// "\n". The store that the run opened stays open until `releaseStore`.
JoinedText runTool(std::span<const std::string> arguments);

// Gives back what the run took of the store, once its reads are done and before its output
// is written, which a caller may read late: its reading threads end, and every read
// transaction ends on its own thread, which frees its slot in the store's reader table, so
// that no slot keeps this process's id while it writes or after it has ended. Does nothing
// where no store was opened.
void releaseStore() noexcept;

}  // namespace results_reader
