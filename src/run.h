#pragma once
// One run of the tool, from the command line to the text it prints. Every failure of the
// run, whatever its kind, becomes the failure report; nothing else is printed then.
#include <span>
#include <string>

#include "text/joined_text.h"

namespace results_reader {

// The whole output of the run: the result's line or the failure report, each line ending in
// "\n".
JoinedText runTool(std::span<const std::string> arguments);

}  // namespace results_reader
