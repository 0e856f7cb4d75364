// Non-ASCII texts in runs of the tool: the database directory and a sub-measurement name
// on the command line reach the library as UTF-8, and come back out as UTF-8, and a tool in
// a non-ASCII folder finds the library beside it. On Windows too, where the tool takes its
// command line, and its own path, as UTF-16.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

TEST(NonAsciiTextRun, DirectoryAndNamesReachTheLibraryAsWritten) {
  TempDir work;
  const std::string db = work / "mäß-数据";
  {
    TestDatabase writer(db);
    auto u = writer.put(ResultDetailObject{.resultId = 7, .name = "Spannung-µ-电压", .unit = "V"});
    writer.put(MeasureValuesObject{.precisionResolution = '0',
                                   .originalValue = 3.0f,
                                   .originalUnitPrefix = "none",
                                   .resultDetailId = u,
                                   .flawedResult = "Ü"});
    writer.put(ResultDetailObject{.resultId = 7, .name = "Spannung", .unit = "A"});
  }
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{db, "7,8"}, "true,false\n"},
      {{"-m", db, "7", "Spannung-µ-电压"},
       R"({"dbVersion":0,"measurementData":[{"submeasure":[{"name":"Spannung-µ-电压","valueFormatterInfo":)"
       R"({"styleThresholdList":[{"formatterStyle":{"prefix":"none","precision":0},"thresholdRange":)"
       R"({"bottom":3.0,"top":3.0}}]},"flawedValues":[{"value":3.0,"flawedResult":"Ü"}],"unit":"V"}]}],)"
       R"("dischargingData":null})"
       "\n"},
  };
  for (const auto& [arguments, out] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ToolRun run = runResultsReader(arguments, work.path());
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
  }
  ToolRun refused = runResultsReader({db, "7,ü"}, work.path());
  EXPECT_EQ(firstLine(refused.out), "Invalid result id \"ü\": a result id is a signed 64-bit decimal integer");
  // A directory name that went astray on its way to the library would be a new store.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 1);
}

TEST(NonAsciiTextRun, ToolInANonAsciiFolderLoadsTheLibraryBesideIt) {
  TempDir work;
  const std::string folder = work / "werkzeug-ü-工具";
  std::filesystem::create_directory(folder);
  std::vector<std::string> command = copyTool(folder);
  copyToolLibrary(folder);
  TestDatabase(work / "db").close();
  ToolRun run = runProcess(command, {work / "db", "1"}, work.path());
  EXPECT_EQ(run.out, "false\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
