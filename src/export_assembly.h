#pragma once
// The export mode: one result as one line of JSON.
#include <string>

#include "command_line.h"
#include "results_repository.h"

// The JSON text of the result's document, without its line break.
std::string runExport(const CommandLine& line, ResultsRepository& repository);
