#pragma once
// The default mode: for each result id asked for, in order, whether any sub-measurement of
// it is stored. Every id is answered from one scan of the sub-measurements; the failures
// wait their turn, so the report shows the one that looking each id up, piece by piece,
// would have met first.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/command_line.h"
#include "report/failure.h"
#include "store/results_repository.h"

namespace results_reader {

// The line to print, "true" and "false" joined by ",", without its line break.
std::string runExistenceCheck(const ExistenceCheckRequest& request, ResultsRepository& repository);

// Which failure the report shows instead of the line, in the report's order: a failure of
// the scan comes first (raised by the scan itself, before this); then the ids in order,
// each failing when its first match does not decode; then the piece that did not parse.
// Returns the line when none fails.
std::string answerLine(std::span<const std::int64_t> ids, const FirstMatches& matches,
                       const std::optional<Failure>& badPiece);

}  // namespace results_reader
