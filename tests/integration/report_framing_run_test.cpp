// The failure report's first line in runs of the tool: one line of well-formed UTF-8,
// whatever bytes an argument brings into it, so that the second line is still the start of
// the stack. Line breaks and controls are escaped as \n, \r, \t and \xHH, and so is each
// byte that is no UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "report/failure.h"
#include "test_database.h"
#include "text/utf8.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

namespace fs = std::filesystem;

// Line `report` of the output holds the failure's text and the next one starts the stack.
void expectFramedReport(const ToolRun& run, std::size_t report = 0) {
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_GT(lines.size(), report + 1) << run.out;
  for (std::size_t i = 0; i <= report; ++i) {
    EXPECT_NO_THROW(validateUtf8(lines[i])) << lines[i];
    EXPECT_EQ(lines[i].find('\r'), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines[report + 1].rfind("Stacktrace: #0 ", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(ReportFramingRun, ArgumentsWithLineBreaksAndBytesThatAreNoUtf8AreEscapedInTheFirstLine) {
  TempDir work;
  const std::string db = work / "db";
  {
    TestDatabase writer(db);
    writer.put(ResultDetailObject{.resultId = 1, .name = "U"});
  }
  const std::string refused = "\": a result id is a signed 64-bit decimal integer";
  struct Case {
    std::vector<std::string> arguments;
    std::string first;
  };
  std::vector<Case> cases = {
      {{db, "1,2\n3"}, "Invalid result id \"2\\n3" + refused},
      {{db, "\r1x"}, "Invalid result id \"\\r1x" + refused},
      {{"-m", db, "\t7\x1B"}, "Invalid result id \"\\t7\\x1B" + refused},
      {{db, "C:\\db"}, "Invalid result id \"C:\\db" + refused},  // a backslash stays as it is
  };
  // Windows takes its command line as UTF-16, where no byte can be malformed.
  if (!toolIsWindowsBuild()) {
    cases.push_back({{db, "1,\xFF\n"}, "Invalid result id \"\\xFF\\n" + refused});
    cases.push_back({{db, "\xC3\xA4\xC3"}, "Invalid result id \"ä\\xC3" + refused});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ToolRun run = runResultsReader(c.arguments);
    expectFramedReport(run);
    EXPECT_EQ(firstLine(run.out), c.first);
  }
}

TEST(ReportFramingRun, DirectoryWithALineBreakKeepsTheReportInItsLines) {
  TempDir work;
  const std::string name = toolIsWindowsBuild() ? "no\tsuch" : "no\nsuch\xFF";
  const std::string escaped = toolIsWindowsBuild() ? "no\\tsuch" : "no\\nsuch\\xFF";
  const ToolRun run = runResultsReader({name, "1"}, work.path());
  expectFramedReport(run);
  EXPECT_EQ(firstLine(run.out), "StorageException: No database in \"" + escaped + "\": the directory does not exist");
}

TEST(ReportFramingRun, AdviceOnALibraryThatIsNotFoundNamesTheToolsFolderInOneLine) {
  if (toolIsWindowsBuild()) GTEST_SKIP() << "a Windows folder name can hold no line break";
  TempDir work;
  const std::string folder = work / "tool\nfolder\xFF";
  fs::create_directory(folder);
  const std::vector<std::string> tool = copyTool(folder);
  // The store is looked at before the library is loaded.
  TestDatabase(work / "db").close();
  std::vector<std::string> command = {"env", "-u", "LD_LIBRARY_PATH"};
  command.insert(command.end(), tool.begin(), tool.end());
  const ToolRun run = runProcess(command, {work / "db", "1"}, work.path());
  if (run.out.find("Failed to load") == std::string::npos)
    GTEST_SKIP() << "the system's library search finds a " << toolLibraryFileName();
  expectFramedReport(run, 1);
  const std::string advice = firstLine(run.out);
  EXPECT_EQ(advice.rfind("Failed to load ObjectBox library.", 0), 0u) << advice;
  EXPECT_NE(advice.find("/tool\\nfolder\\xFF/libobjectbox.so"), std::string::npos) << advice;
}

}  // namespace
