#include "modes/existence_check.h"

namespace results_reader {

std::string runExistenceCheck(const ExistenceCheckRequest& request, ResultsRepository& repository) {
  // A first piece that does not parse fails before the store is read, so it stays closed.
  const FirstMatches matches = request.ids.empty() ? FirstMatches() : repository.firstMatches(request.ids);
  return answerLine(request.ids, matches, request.badPiece);
}

std::string answerLine(std::span<const std::int64_t> ids, const FirstMatches& matches,
                       const std::optional<Failure>& badPiece) {
  std::string answers;
  answers.reserve(ids.size() * 6);
  for (std::int64_t id : ids) {
    const bool exists = matches.answer(id).value();
    if (!answers.empty()) answers += ',';
    answers += exists ? "true" : "false";
  }
  if (badPiece) throw *badPiece;
  return answers;
}

}  // namespace results_reader
