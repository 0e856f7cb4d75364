#pragma once
// The default mode: for each result id of positional argument 2, in order, whether any
// sub-measurement of it is stored. Ids are parsed one at a time, between the queries.
#include <string>

#include "command_line.h"
#include "results_repository.h"

namespace results_reader {

// The line to print, "true" and "false" joined by ",", without its line break.
std::string runExistenceCheck(const CommandLine& line, ResultsRepository& repository);

}  // namespace results_reader
