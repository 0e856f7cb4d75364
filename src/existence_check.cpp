/*
 * Turns the comma-separated ids into answers in the same order, one query per piece.
 */
#include "existence_check.h"

namespace results_reader {

std::string runExistenceCheck(const CommandLine& line, ResultsRepository& repository) {
  std::string answers;
  for (std::string_view piece : splitAtComma(line.positionalAt(2, "the result ids"))) {
    // Empty only before the first answer, so no comma leads.
    if (!answers.empty()) answers += ',';
    answers += repository.measurementExists(parseResultId(piece)) ? "true" : "false";
  }
  return answers;
}

}  // namespace results_reader
