#include "modes/existence_check.h"

#include <exception>
#include <vector>

#include "report/failure.h"

namespace results_reader {

std::string runExistenceCheck(const CommandLine& line, ResultsRepository& repository) {
  // The pieces are parsed first, up to the first that does not parse: its failure comes only
  // after the answers for the ids before it, as when each id had a query of its own.
  std::vector<std::int64_t> ids;
  std::exception_ptr badPiece;
  for (std::string_view piece : splitAtComma(line.positionalAt(2, "the result ids"))) {
    try {
      ids.push_back(parseResultId(piece));
    } catch (const Failure&) {
      badPiece = std::current_exception();
      break;
    }
  }
  // A first piece that does not parse fails before any query, so the store stays closed.
  if (ids.empty()) std::rethrow_exception(badPiece);
  const FirstMatches matches = repository.firstMatches(ids);
  std::string answers;
  answers.reserve(ids.size() * 6);
  for (std::int64_t id : ids) {
    if (!answers.empty()) answers += ',';
    answers += matches.exists(id) ? "true" : "false";
  }
  if (badPiece) std::rethrow_exception(badPiece);
  return answers;
}

}  // namespace results_reader
