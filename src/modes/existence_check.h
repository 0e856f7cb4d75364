#pragma once
// The default mode: for each result id of positional argument 2, in order, whether any
// sub-measurement of it is stored. The ids are parsed up to the first that does not parse,
// then answered from one query; that piece's failure comes after the answers before it.
#include <string>

#include "cli/command_line.h"
#include "store/results_repository.h"

namespace results_reader {

// The line to print, "true" and "false" joined by ",", without its line break.
std::string runExistenceCheck(const CommandLine& line, ResultsRepository& repository);

}  // namespace results_reader
