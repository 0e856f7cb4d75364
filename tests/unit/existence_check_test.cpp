// Which failure the existence check reports, when one scan has answered every id at once:
// the one that a look-up of each piece, made in the pieces' order, would have met first.
#include "modes/existence_check.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "failure_text.h"

using namespace results_reader;

namespace {

TEST(ExistenceCheck, AnswersInThePiecesOrderAndTheFirstFailureInThatOrder) {
  const std::string noFailure;
  const struct {
    std::vector<std::int64_t> ids;
    std::map<std::int64_t, std::string> firstMatches;  // the failure of decoding it, or none
    std::string badPiece;
    std::string reported;
  } cases[] = {
      {{1, 2, 3}, {{1, noFailure}, {3, noFailure}}, noFailure, "true,false,true"},
      {{1, 1, -4}, {{1, noFailure}}, noFailure, "true,true,false"},
      {{}, {}, "bad piece", "bad piece"},
      {{1, 2}, {{1, noFailure}, {2, noFailure}}, "bad piece", "bad piece"},
      // An id's failure comes before the bad piece after it, and the ids' order decides
      // between two, not the store's.
      {{1, 2}, {{2, "undecodable 2"}}, "bad piece", "undecodable 2"},
      {{1, 2}, {{1, "undecodable 1"}, {2, "undecodable 2"}}, noFailure, "undecodable 1"},
      {{2, 1}, {{1, "undecodable 1"}, {2, "undecodable 2"}}, noFailure, "undecodable 2"},
      // A match of an id that was not asked for answers nothing.
      {{5}, {{7, "undecodable 7"}}, noFailure, "false"},
  };
  for (const auto& c : cases) {
    FirstMatches matches;
    for (const auto& [id, failure] : c.firstMatches) {
      if (failure.empty())
        matches.add(id, true);
      else
        matches.add(id, Failure(FailureKind::Other, failure));
    }
    std::optional<Failure> badPiece;
    if (!c.badPiece.empty()) badPiece.emplace(FailureKind::Other, c.badPiece);
    std::string line;
    const std::string failure = failureText([&] { line = answerLine(c.ids, matches, badPiece); });
    EXPECT_EQ(failure == "no failure" ? line : failure, c.reported) << ::testing::PrintToString(c.ids);
  }
}

TEST(ExistenceCheck, OnlyTheFirstMatchOfAnIdAnswersIt) {
  FirstMatches matches;
  matches.add(1, Failure(FailureKind::Other, "undecodable"));
  matches.add(1, true);
  matches.add(2, true);
  matches.add(2, Failure(FailureKind::Other, "undecodable"));
  EXPECT_EQ(matches.size(), 2u);
  EXPECT_TRUE(matches.answer(1).failed()) << "a match that does not decode is still kept";
  EXPECT_EQ(failureText([&] { matches.answer(1).value(); }), "undecodable");
  EXPECT_TRUE(matches.answer(2).value());
  EXPECT_FALSE(matches.answer(3).value());
}

}  // namespace
