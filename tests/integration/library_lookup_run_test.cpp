// Where the tool finds the ObjectBox library, in runs of a copy of the tool that has no
// library beside it: the system's library search finds it, the working directory never does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

namespace fs = std::filesystem;

// A copy of the tool under test, alone in a folder of its own.
class LoneTool {
public:
  ToolRun run(const std::vector<std::string>& arguments, const std::string& workingDirectory,
              const std::vector<std::string>& environment = {}) const {
    std::vector<std::string> command = {"env"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), command_.begin(), command_.end());
    return runProcess(command, arguments, workingDirectory);
  }

private:
  TempDir folder_;
  std::vector<std::string> command_ = copyTool(folder_.path());
};

TEST(LibraryLookupRun, LibraryInTheWorkingDirectoryIsNeverLoaded) {
  LoneTool tool;
  TempDir work;
  TestDatabase(work / "db").close();
  if (tool.run({work / "db", "1"}, work.path()).out == "false\n")
    GTEST_SKIP() << "the system's library search finds a " << toolLibraryFileName();

  copyToolLibrary(work.path());
  ToolRun run = tool.run({work / "db", "1"}, work.path());
  // The advice, then the report: the loader's failure and the stack.
  const std::string advice = firstLine(run.out);
  EXPECT_EQ(advice.rfind("Failed to load ObjectBox library.", 0), 0u) << run.out;
  const std::string report = run.out.substr(std::min(advice.size() + 1, run.out.size()));
  const std::string failure = "Invalid argument(s): Failed to load dynamic library '" + toolLibraryFileName() + "': ";
  EXPECT_EQ(report.rfind(failure, 0), 0u) << run.out;
  EXPECT_EQ(report.find("\nStacktrace: #"), firstLine(report).size()) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << "a line does not end in \\n alone";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(LibraryLookupRun, LibraryOnTheSystemsSearchPathIsLoaded) {
  LoneTool tool;
  TempDir work, libraries;
  TestDatabase(work / "db").close();
  copyToolLibrary(libraries.path());
  ToolRun run = tool.run({work / "db", "1"}, work.path(), {librarySearchSetting(libraries.path())});
  EXPECT_EQ(run.out, "false\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
