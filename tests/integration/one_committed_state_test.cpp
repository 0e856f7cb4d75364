// Every answer of a run comes from one committed state of the store. While another process
// commits, again and again, updates that change many objects together, no answer mixes two
// of its commits, whether the tool reads on its calling thread alone or on several threads;
// and the scan of the sub-measurements in ranges of ids, side by side, answers as the walk
// of one thread does, on a store whose ids have holes where the ranges meet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "second_writer.h"
#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

// The commit whose state the export of result 7 shows (see WriterProcess::committingUpdates):
// every unit, value and discharging bound of one commit, and all of them there; empty for a
// document that mixes commits or lacks a part.
std::optional<int> commitShown(const std::string& document) {
  const std::regex unit(R"re("unit":"u(\d+)")re"), value(R"re("value":([-0-9.e+]+))re"),
      discharging(R"re("dischargingData":\{"start":([-0-9.e+]+),"end":([-0-9.e+]+)\})re");
  std::vector<double> numbers;
  int units = 0;
  std::optional<int> commit;
  for (auto match = std::sregex_iterator(document.begin(), document.end(), unit); match != std::sregex_iterator();
       ++match, ++units) {
    const int shown = std::stoi((*match)[1]);
    if (commit && *commit != shown) return std::nullopt;
    commit = shown;
  }
  for (auto match = std::sregex_iterator(document.begin(), document.end(), value); match != std::sregex_iterator();
       ++match)
    numbers.push_back(std::stod((*match)[1]));
  std::smatch bounds;
  if (!std::regex_search(document, bounds, discharging)) return std::nullopt;
  numbers.push_back(std::stod(bounds[1]));
  numbers.push_back(std::stod(bounds[2]));
  if (units != 3 || numbers.size() != 3 * 20 + 2) return std::nullopt;
  for (double number : numbers)
    if (number != *commit) return std::nullopt;
  return commit;
}

// The runs of each kind that meet the writer: 100, or as many as RESULTS_READER_TEST_RUNS
// says (the sanitizers' builds, whose every run takes many times as long, run fewer).
int runsBesideTheWriter() {
  const char* configured = std::getenv("RESULTS_READER_TEST_RUNS");
  const int runs = configured == nullptr ? 0 : std::atoi(configured);
  return runs > 0 ? runs : 100;
}

TEST(OneCommittedStateOnThreads, NoAnswerMixesTwoCommitsOnOneThreadOrOnSeveral) {
  if (toolIsWindowsBuild())
    GTEST_SKIP() << "the writer here is a Linux process, whose lock file the Windows library does not share";
  TempDir work;
  const std::string db = work / "db";
  WriterProcess writer(db, WriterProcess::committingUpdates);
  const int runs = runsBesideTheWriter();
  std::set<int> commitsSeen;
  for (const int readers : {1, 4, 8}) {
    SCOPED_TRACE("readers " + std::to_string(readers));
    for (int run = 0; run < runs; ++run) {
      // Results 1 and 2 change places in one commit: one state holds exactly one of them.
      const ToolRun check = runProcess(toolCommandWithReaders(readers), {db, "1,2"});
      EXPECT_TRUE(check.out == "true,false\n" || check.out == "false,true\n") << check.out;
      const ToolRun exported = runProcess(toolCommandWithReaders(readers), {"-m", db, "7"});
      const std::optional<int> commit = commitShown(exported.out);
      EXPECT_TRUE(commit) << exported.out;
      if (commit) commitsSeen.insert(*commit);
      EXPECT_EQ(check.err + exported.err, "");
    }
  }
  // Runs that met the writer resting would show nothing: more commits than a tenth of the
  // exports. (A third, asked before, was not met where the suite runs beside each library
  // release at once, and the writer commits more slowly on the busy machine: 81 to 89
  // commits in 300 exports.)
  EXPECT_GT(commitsSeen.size(), static_cast<std::size_t>(3 * runs / 10));
}

// What each run prints, one answer or failure line after another (a failure's call stack
// differs between one thread and several); for a run that printed nothing, how it ended.
std::vector<std::string> answers(int readers, const std::vector<std::vector<std::string>>& runs) {
  std::vector<std::string> printed;
  for (const std::vector<std::string>& arguments : runs) {
    const ToolRun run = runProcess(toolCommandWithReaders(readers), arguments);
    printed.push_back(!run.out.empty() ? firstLine(run.out)
                                       : "nothing printed, exit status " + std::to_string(run.exitStatus) +
                                             (run.timedOut ? ", killed late" : "") + ", standard error: " + run.err);
  }
  return printed;
}

TEST(OneCommittedStateOnThreads, ScanInRangesAnswersAsOneThreadOnAStoreWithHolesInItsIds) {
  TempDir work;
  const std::string whole = work / "whole", damaged = work / "damaged";
  for (const std::string& directory : {whole, damaged}) {
    TestDatabase db(directory);
    std::mt19937 random(7);
    db.inOneTransaction([&] {
      for (int i = 0; i < 3000; ++i) {
        // Ids given out and never used, up to three in a row: the holes.
        for (auto hole = random() % 4; hole > 0; --hole) db.idForPut(ResultDetailObject::entityId, 0);
        const std::uint64_t record =
            db.put(ResultDetailObject{.resultId = i % 60, .name = "n" + std::to_string(i % 3)});
        if (i % 100 == 0)
          db.put(MeasureValuesObject{.precisionResolution = '1',
                                     .originalValue = 1.5f,
                                     .originalUnitPrefix = "none",
                                     .resultDetailId = record,
                                     .flawedResult = "No"});
        // Result 61's first record does not decode, its later ones do.
        if (i == 1500 || i == 2999) db.put(ResultDetailObject{.resultId = 61, .name = i == 1500 ? "\xB5" : "ok"});
        // Past the middle, a record whose result id cannot be read fails the scans that reach it.
        if (i == 2000 && directory == damaged) {
          const std::uint64_t id = db.idForPut(ResultDetailObject::entityId, 0);
          std::vector<std::uint8_t> bytes = objectBytes(ResultDetailObject{.id = id, .resultId = 5, .name = "x"});
          pointFieldPastTheEnd(bytes, 2);
          db.putBytes(ResultDetailObject::entityId, id, bytes);
        }
      }
    });
  }
  std::string everyResult;
  for (int id = -1; id <= 62; ++id) everyResult += (id > -1 ? "," : "") + std::to_string(id);
  const std::vector<std::vector<std::string>> runs = {
      {whole, everyResult}, {whole, "59"},         {whole, "0,61"},     {whole, "61,0"},
      {damaged, "0"},       {damaged, "59,0,3"},   {damaged, "0,99"},   {damaged, "61"},
      {"-m", whole, "5"},   {"-m", whole, "0"},    {"-m", whole, "61"}, {"-m", whole, "61", "ok"},
      {"-m", damaged, "5"}, {"-m", damaged, "99"},
  };
  const std::vector<std::string> alone = answers(1, runs);
  // The cases show both answers and failures, from the scan's start, middle and end.
  EXPECT_EQ(alone[4], "true");
  EXPECT_EQ(alone[6].rfind("RangeError: ", 0), 0u) << alone[6];
  EXPECT_EQ(alone[7], "FormatException: Unexpected extension byte (at offset 0)");
  EXPECT_EQ(alone[13].rfind("RangeError: ", 0), 0u) << alone[13];
  for (int readers = 2; readers <= 8; ++readers) {
    SCOPED_TRACE("readers " + std::to_string(readers));
    EXPECT_EQ(answers(readers, runs), alone);
  }
}

}  // namespace
