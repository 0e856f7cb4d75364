// The repository's queries on a real store: which records each one finds, and that a
// record the tool cannot decode fails only where it is asked for.
#include <gtest/gtest.h>

#include "failure_text.h"
#include "report/failure.h"
#include "test_database.h"
#include "tool_process.h"
#include "tool_store.h"

using namespace results_reader;

namespace {

using Ids = std::vector<std::int64_t>;

// Collects the ids in the order the range yields them, so a comparison with an expected list also
// checks the sequence and any duplicates. It takes ranges of records as well as ranges of pointers
// to records.
template <class Records>
Ids idsOf(const Records& records) {
  Ids ids;
  for (const auto& record : records) {
    // The test has to be made at compile time: in a plain `if` both branches must compile, and
    // `record.id` is ill-formed for a pointer. The decay removes the const reference that the loop
    // adds to the type.
    if constexpr (std::is_pointer_v<std::decay_t<decltype(record)>>)
      ids.push_back(record->id);
    else
      ids.push_back(record.id);
  }
  return ids;
}

TEST(ResultsRepository, FirstMatchesOnlyForAResultWithAResultDetail) {
  TempDir dir;
  {
    TestDatabase db(dir.path());
    db.put(ResultDetailObject{.resultId = 1});
    db.put(DischargingValuesObject{.resultId = 2});
    db.put(MeasureValuesObject{});
    db.put(ResultDetailObject{.resultId = -1});
    db.put(ResultDetailObject{.resultId = 1});
  }
  ToolStore store(dir.path());
  // Result 1 is stored twice and also asked for twice, result 2 has only a discharging record, 3
  // and 0 have no result detail, and -1 shows that a negative id is looked up like any other.
  const std::pair<std::int64_t, bool> cases[] = {{1, true}, {2, false}, {3, false}, {0, false}, {-1, true}, {1, true}};
  Ids ids;
  for (auto [id, exists] : cases) ids.push_back(id);
  const FirstMatches matches = store.repository.firstMatches(ids);
  for (auto [id, exists] : cases) EXPECT_EQ(matches.answer(id).value(), exists) << id;
  EXPECT_FALSE(matches.answer(4).value()) << "an id not asked for";
}

TEST(ResultsRepository, RecordsOfANameMatchItsExactBytes) {
  TempDir dir;
  std::int64_t voltage, again, empty;
  {
    TestDatabase db(dir.path());
    voltage = static_cast<std::int64_t>(db.put(ResultDetailObject{.resultId = 1, .name = "Voltage"}));
    db.put(ResultDetailObject{.resultId = 1, .name = "Current"});
    db.put(ResultDetailObject{.resultId = 2, .name = "Voltage"});
    // This record has no name at all, unlike the one below whose name is the empty string. Asking
    // result 1 for "" must therefore find nothing, while result 4 yields only `empty` and not its
    // nameless record.
    db.put(ResultDetailObject{.resultId = 1});
    again = static_cast<std::int64_t>(db.put(ResultDetailObject{.resultId = 1, .name = "Voltage"}));
    empty = static_cast<std::int64_t>(db.put(ResultDetailObject{.resultId = 4, .name = ""}));
    db.put(ResultDetailObject{.resultId = 4});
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
      {4, "", {empty}},
  };
  for (const auto& [resultId, name, expected] : cases) {
    const ResultRecords records = store.repository.getResultRecords(resultId);
    // Both "Voltage" records of result 1 are expected, in the order they were put; the equally
    // named record of result 2 must stay out.
    EXPECT_EQ(idsOf(records.named(name).value()), expected) << resultId << " \"" << name << '"';
  }
}

TEST(ResultsRepository, NamesAreThoseOfEachNamedRecord) {
  TempDir dir;
  {
    TestDatabase db(dir.path());
    db.put(ResultDetailObject{.resultId = 1, .name = "U"});
    db.put(ResultDetailObject{.resultId = 1, .name = "I"});
    db.put(ResultDetailObject{.resultId = 1});
    db.put(ResultDetailObject{.resultId = 2, .name = "R"});
    db.put(ResultDetailObject{.resultId = 1, .name = ""});
    db.put(ResultDetailObject{.resultId = 1, .name = "U"});
  }
  ToolStore store(dir.path());

  // Result 1 has five records: the nameless one is left out, the empty name is kept, and "U"
  // appears twice because names are not merged. The parentheses keep the macro from splitting its
  // argument at the commas inside the braces.
  EXPECT_EQ(store.repository.getResultRecords(1).names(), (std::vector<std::string>{"U", "I", "", "U"}));
  EXPECT_EQ(store.repository.getResultRecords(3).names(), std::vector<std::string>{});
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
  // Result 4 has discharging data but no result detail, so it counts as not existing even though
  // the query above finds its two records.
  EXPECT_FALSE(store.repository.firstMatches(Ids{4}).answer(4).value());
  EXPECT_EQ(store.repository.getDischargingData(6).size(), 0u);
}

// Result 1's only record has a name that is not UTF-8 (a lone 0xB5), result 2's a unit whose
// field lies outside the object; the library stores and queries both, since it reads
// neither text. Result 3 has a record that decodes before one that does not. The queries
// themselves succeed: a failure comes when its record is asked for.
TEST(ResultsRepository, UndecodableRecordFailsWhereItIsAskedFor) {
  TempDir dir;
  {
    TestDatabase db(dir.path());
    db.put(ResultDetailObject{.resultId = 1, .name = std::string("\xB5")});
    // The id is obtained before the object is built, because the same value goes into the encoded
    // bytes and into the call that stores them.
    const std::uint64_t id = db.idForPut(ResultDetailObject::entityId, 0);
    std::vector<std::uint8_t> bytes =
        objectBytes(ResultDetailObject{.id = id, .resultId = 2, .name = "U", .unit = "V"});
    // The object is first encoded well-formed and then damaged, so that its unit is the only field
    // that cannot be read.
    pointFieldPastTheEnd(bytes, 5);
    db.putBytes(ResultDetailObject::entityId, id, bytes);
    db.put(ResultDetailObject{.resultId = 3});
    db.put(ResultDetailObject{.resultId = 3, .name = std::string("\xB5")});
  }
  ToolStore store(dir.path());
  ResultsRepository& repository = store.repository;

  // This call stands outside `failureText`: if the query itself raised the failure, the test would
  // end here instead of at the answer for result 1 or 2.
  const FirstMatches matches = repository.firstMatches(Ids{1, 2, 3});
  EXPECT_EQ(failureText([&] { matches.answer(1).value(); }),
            "FormatException: Unexpected extension byte (at offset 0)");
  // Searching backwards from position 0 can match only at the start, so this compares the
  // beginning of the text and leaves the rest open.
  EXPECT_EQ(failureText([&] { matches.answer(2).value(); }).rfind("RangeError: Index out of range: field at", 0), 0u);
  EXPECT_TRUE(matches.answer(3).value()) << "only the first match is decoded";

  const ResultRecords one = repository.getResultRecords(1);
  EXPECT_EQ(one.names(), std::vector<std::string>{"\xB5"}) << "the names are found without decoding";
  EXPECT_EQ(failureText([&] { one.named("\xB5").value(); }),
            "FormatException: Unexpected extension byte (at offset 0)");
  const ResultRecords two = repository.getResultRecords(2);
  EXPECT_EQ(two.names(), std::vector<std::string>{"U"});
  EXPECT_EQ(failureText([&] { two.named("U").value(); }).rfind("RangeError: ", 0), 0u);
  const ResultRecords three = repository.getResultRecords(3);
  // Result 3 also holds the record named "\xB5", which cannot be decoded. It does not match "", so
  // the lookup must come back empty rather than fail.
  EXPECT_EQ(three.named("").value().size(), 0u) << "a record without a name belongs to none";
}

}  // namespace
