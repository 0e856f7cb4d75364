// The repository's four queries on a real store: which records each one finds, and that a
// record the tool cannot decode fails a query that decodes it and no other.
#include <gtest/gtest.h>

#include "failure.h"
#include "test_database.h"
#include "tool_process.h"
#include "tool_store.h"

using namespace results_reader;

namespace {

using Ids = std::vector<std::int64_t>;

template <class Records>
Ids idsOf(const Records& records) {
  Ids ids;
  for (const auto& record : records) ids.push_back(record.id);
  return ids;
}

TEST(ResultsRepository, MeasurementExistsOnlyForAResultWithAResultDetail) {
  TempDir dir;
  {
    TestDatabase db(dir.path());
    db.put(ResultDetailObject{.resultId = 1});
    db.put(DischargingValuesObject{.resultId = 2});
    db.put(MeasureValuesObject{});
  }
  ToolStore store(dir.path());
  const std::pair<std::int64_t, bool> cases[] = {{1, true}, {2, false}, {3, false}, {0, false}, {-1, false}};
  for (auto [id, exists] : cases) EXPECT_EQ(store.repository.measurementExists(id), exists) << id;
}

TEST(ResultsRepository, SubmeasureDataMatchesResultAndExactName) {
  TempDir dir;
  std::int64_t voltage, again;
  {
    TestDatabase db(dir.path());
    voltage = static_cast<std::int64_t>(db.put(ResultDetailObject{.resultId = 1, .name = "Voltage"}));
    db.put(ResultDetailObject{.resultId = 1, .name = "Current"});
    db.put(ResultDetailObject{.resultId = 2, .name = "Voltage"});
    db.put(ResultDetailObject{.resultId = 1});
    again = static_cast<std::int64_t>(db.put(ResultDetailObject{.resultId = 1, .name = "Voltage"}));
  }
  ToolStore store(dir.path());
  const std::tuple<std::int64_t, std::string, Ids> cases[] = {
      {1, "Voltage", {voltage, again}},
      {1, "voltage", {}},
      {1, "VOLTAGE", {}},
      {1, " Voltage", {}},
      {1, "Voltage ", {}},
      {1, "Volt", {}},
      {1, "", {}},
      {3, "Voltage", {}},
  };
  for (const auto& [resultId, name, expected] : cases)
    EXPECT_EQ(idsOf(store.repository.getSubmeasureDataNew(resultId, name)), expected)
        << resultId << " \"" << name << '"';
}

TEST(ResultsRepository, CombinationsListTheNameOfEachNamedRecord) {
  TempDir dir;
  {
    TestDatabase db(dir.path());
    db.put(ResultDetailObject{.resultId = 1, .name = "U"});
    db.put(ResultDetailObject{.resultId = 1, .name = "I"});
    db.put(ResultDetailObject{.resultId = 1});
    db.put(ResultDetailObject{.resultId = 2, .name = "R"});
    db.put(ResultDetailObject{.resultId = 1, .name = "U"});
  }
  ToolStore store(dir.path());

  EXPECT_EQ(store.repository.getCombinations(1), (std::vector<std::string>{"U", "I", "U"}));
  EXPECT_EQ(store.repository.getCombinations(3), std::vector<std::string>{});
}

TEST(ResultsRepository, DischargingDataIsEveryRecordOfTheResult) {
  TempDir dir;
  std::int64_t first, second;
  {
    TestDatabase db(dir.path());
    first = static_cast<std::int64_t>(db.put(DischargingValuesObject{.resultId = 4, .start = 1, .end = 2}));
    db.put(DischargingValuesObject{.resultId = 5, .start = 3, .end = 4});
    second = static_cast<std::int64_t>(db.put(DischargingValuesObject{.resultId = 4, .start = 5, .end = 6}));
    db.put(ResultDetailObject{.resultId = 5});
  }
  ToolStore store(dir.path());

  EXPECT_EQ(idsOf(store.repository.getDischargingData(4)), (Ids{first, second}));
  EXPECT_FALSE(store.repository.measurementExists(4));
  EXPECT_EQ(store.repository.getDischargingData(6).size(), 0u);
}

// Result 1's only record has a name that is not UTF-8 (a lone 0xB5), result 2's a unit whose
// field lies outside the object; the library stores and queries both, since it reads
// neither text. Result 3 has a record that decodes before one that does not.
TEST(ResultsRepository, UndecodableRecordFailsEveryQueryThatDecodesIt) {
  TempDir dir;
  {
    TestDatabase db(dir.path());
    db.put(ResultDetailObject{.resultId = 1, .name = std::string("\xB5")});
    const std::uint64_t id = db.idForPut(ResultDetailObject::entityId, 0);
    std::vector<std::uint8_t> bytes = objectBytes(ResultDetailObject{.id = id, .resultId = 2, .name = "U", .unit = "V"});
    pointFieldPastTheEnd(bytes, 5);
    db.putBytes(ResultDetailObject::entityId, id, bytes);
    db.put(ResultDetailObject{.resultId = 3});
    db.put(ResultDetailObject{.resultId = 3, .name = std::string("\xB5")});
  }
  ToolStore store(dir.path());
  ResultsRepository& repository = store.repository;

  const auto failureOf = [](auto query) -> std::string {
    try {
      query();
    } catch (const Failure& failure) {
      return failure.text();
    }
    return "no failure";
  };
  EXPECT_EQ(failureOf([&] { repository.measurementExists(1); }),
            "FormatException: Unexpected extension byte (at offset 0)");
  EXPECT_EQ(failureOf([&] { repository.getSubmeasureDataNew(1, "\xB5"); }),
            "FormatException: Unexpected extension byte (at offset 0)");
  EXPECT_EQ(failureOf([&] { repository.measurementExists(2); }).rfind("RangeError: Index out of range: field at", 0),
            0u);
  EXPECT_EQ(failureOf([&] { repository.getSubmeasureDataNew(2, "U"); }).rfind("RangeError: ", 0), 0u);

  // The names come from the library alone, and the first match is the only one decoded.
  EXPECT_EQ(repository.getCombinations(2), std::vector<std::string>{"U"});
  EXPECT_TRUE(repository.measurementExists(3));
}

}  // namespace
