// The existence check as a process on real databases: the exact line it prints, and the
// report alone when a piece or a record fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_database.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

// Results 1 and 3 have a ResultDetail; result 2 has only DischargingValues.
void writeResults(const std::string& directory) {
  TestDatabase db(directory);
  db.put(ResultDetailObject{.resultId = 1, .name = "U"});
  db.put(DischargingValuesObject{.resultId = 2, .start = 0, .end = 1});
  db.put(ResultDetailObject{.resultId = 3, .name = "I"});
  db.put(ResultDetailObject{.resultId = 3, .name = "U"});
}

void expectReportOnly(const ToolRun& run, const std::string& first) {
  EXPECT_EQ(firstLine(run.out), first);
  EXPECT_EQ(run.out.substr(first.size(), 13), "\nStacktrace: ");
  EXPECT_EQ(run.out.find("true"), std::string::npos);
  EXPECT_EQ(run.out.find("false"), std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(ExistenceCheckRun, PrintsOneAnswerPerIdInOrderOnOneLine) {
  TempDir work;
  const std::string db = work / "db";
  writeResults(db);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{db, "1,2,3"}, "true,false,true\n"},
      {{db, "3,1"}, "true,true\n"},
      {{db, "1,1"}, "true,true\n"},
      {{db, "2,2"}, "false,false\n"},
      {{db, "2"}, "false\n"},
      {{db, "4"}, "false\n"},
      {{db, "1", "3"}, "true\n"},
      {{db, "1", "x", "y"}, "true\n"},
  };
  for (const auto& [arguments, out] : cases) {
    ToolRun run = runResultsReader(arguments, work.path());
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

// Each piece is parsed as its turn comes, after the queries before it: in a directory
// without a store, the query for 1 fails first.
TEST(ExistenceCheckRun, BadPieceFailsAfterTheQueriesBeforeIt) {
  TempDir work;
  const std::string db = work / "db";
  writeResults(db);
  const std::pair<std::string, std::string> cases[] = {
      {"1,x,3", "Invalid result id \"x\": a result id is a signed 64-bit decimal integer"},
      {"1,,3", "Invalid result id \"\": a result id is a signed 64-bit decimal integer"},
      {"1,2,99999999999999999999", "Invalid result id \"99999999999999999999\": a result id is a signed 64-bit decimal integer"},
  };
  for (const auto& [ids, first] : cases) {
    SCOPED_TRACE(ids);
    expectReportOnly(runResultsReader({db, ids}, work.path()), first);
    expectReportOnly(runResultsReader({work / "none", ids}, work.path()),
                     "StorageException: No database in \"" + (work / "none") + "\": the directory does not exist");
  }
}

// The answer for 1 is not printed: the report is all a failed run prints.
TEST(ExistenceCheckRun, UndecodableResultDetailGivesTheReportAlone) {
  TempDir work;
  const std::string db = work / "db";
  {
    TestDatabase writer(db);
    writer.put(ResultDetailObject{.resultId = 1, .name = "U"});
    writer.put(ResultDetailObject{.resultId = 5, .unit = std::string("m\xB5")});
  }
  expectReportOnly(runResultsReader({db, "1,5"}, work.path()), "FormatException: Unexpected extension byte (at offset 1)");
}

}  // namespace
