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
  expectReport(run, first);
  EXPECT_EQ(run.out.find("true"), std::string::npos);
  EXPECT_EQ(run.out.find("false"), std::string::npos);
}

TEST(ExistenceCheckRun, PrintsOneAnswerPerIdInOrderOnOneLine) {
  TempDir work;
  const std::string db = work / "db";
  writeResults(db);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{db, "1,2,3"}, "true,false,true\n"}, {{db, "3,1"}, "true,true\n"},    {{db, "1,1"}, "true,true\n"},
      {{db, "2,2"}, "false,false\n"},       {{db, "2"}, "false\n"},          {{db, "4"}, "false\n"},
      {{db, "1", "3"}, "true\n"},           {{db, "1", "x", "y"}, "true\n"},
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
      {"1,2,99999999999999999999",
       "Invalid result id \"99999999999999999999\": a result id is a signed 64-bit decimal integer"},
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
  expectReportOnly(runResultsReader({db, "1,5"}, work.path()),
                   "FormatException: Unexpected extension byte (at offset 1)");
}

// The first match of 5 and of 7 does not decode, each in its own way; 6's second match does
// not decode either, but only first matches are decoded. Every id has its turn in piece
// order, and a piece that does not parse has its turn after the ids before it.
TEST(ExistenceCheckRun, EachFailureComesAtItsPiecesTurn) {
  TempDir work;
  const std::string db = work / "db";
  {
    TestDatabase writer(db);
    writer.put(ResultDetailObject{.resultId = 7, .name = std::string("\xB5")});
    writer.put(ResultDetailObject{.resultId = 1, .name = "U"});
    writer.put(ResultDetailObject{.resultId = 6, .name = "U"});
    writer.put(ResultDetailObject{.resultId = 5, .unit = std::string("m\xB5")});
    writer.put(ResultDetailObject{.resultId = 6, .unit = std::string("m\xB5")});
    writer.put(ResultDetailObject{.resultId = 5, .name = "U"});
  }
  const std::string five = "FormatException: Unexpected extension byte (at offset 1)";
  const std::string seven = "FormatException: Unexpected extension byte (at offset 0)";
  const std::string x = "Invalid result id \"x\": a result id is a signed 64-bit decimal integer";
  const std::pair<std::string, std::string> failures[] = {
      {"5,x", five},  {"1,5,x", five}, {"1,x,5", x},  {"x,5", x},         {"5,7", five},
      {"7,5", seven}, {"1,7", seven},  {"5,5", five}, {"6,1,7,x", seven},
  };
  for (const auto& [ids, first] : failures) {
    SCOPED_TRACE(ids);
    expectReportOnly(runResultsReader({db, ids}, work.path()), first);
  }
  EXPECT_EQ(runResultsReader({db, "6,1,6,2"}, work.path()).out, "true,true,true,false\n");
}

// No query is made before the first id has parsed: the missing directory stays missing.
TEST(ExistenceCheckRun, FirstPieceThatDoesNotParseOpensNoStore) {
  TempDir work;
  for (const std::string ids : {"x,1", ",1", ""}) {
    SCOPED_TRACE(ids);
    expectReportOnly(
        runResultsReader({work / "db", ids}, work.path()),
        "Invalid result id \"" + ids.substr(0, ids.find(',')) + "\": a result id is a signed 64-bit decimal integer");
    EXPECT_FALSE(std::filesystem::exists(work / "db"));
  }
}

}  // namespace
