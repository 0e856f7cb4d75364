// The tool started with standard streams closed: a closed descriptor must not become a file
// the library opens, so the tool's output never lands in the database's files, and a closed
// standard error leaves the output where it belongs.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_database.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

// Runs the tool through a shell that first closes the descriptors named in `closing`.
ToolRun runWithClosed(const std::string& closing, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"sh", "-c", "exec \"$@\" " + closing, "sh"};
  for (const std::string& word : toolCommand()) command.push_back(word);
  return runProcess(command, arguments);
}

TEST(StandardStreamsRun, ClosedDescriptorsTakeNoneOfTheOutput) {
  TempDir work;
  const std::string db = work / "db";
  {
    TestDatabase writer(db);
    writer.put(ResultDetailObject{.resultId = 1, .name = "U"});
  }
  const auto lockSize = [&] { return std::filesystem::file_size(work / "db/lock.mdb"); };
  runResultsReader({db, "1"});  // the library makes its lock file at its size
  const auto sizeBefore = lockSize();

  EXPECT_EQ(runWithClosed(">&-", {db, "1"}).out, "");
  EXPECT_EQ(lockSize(), sizeBefore) << "the output went into the lock file";
  EXPECT_EQ(runWithClosed("2>&-", {db, "1,2"}).out, "true,false\n");
  EXPECT_EQ(runWithClosed("<&- 2>&-", {db, "2"}).out, "false\n");
}

}  // namespace
