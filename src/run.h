#pragma once
// One run of the tool, from the command line to the text it prints. Every failure of the
// run, whatever its kind, becomes the failure report; nothing else is printed then.
#include <span>
#include <string>
#include <string_view>

#include "text/text_buffer.h"

namespace results_reader {

// The whole output of the run: the result's line or the failure report, each line ending in
// "\n".
TextBuffer runTool(std::span<const std::string> arguments);

// What is printed when even the failure report cannot be made (no memory left for it, say):
// a report of its own that needs nothing to be made.
inline constexpr std::string_view unreportableFailure =
    "The tool failed, and the report of the failure could not be made\nStacktrace: \n";

}  // namespace results_reader
