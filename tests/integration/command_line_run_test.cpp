// The tool as a process, on command lines that fail before the first query: the report
// alone, exit status 0, nothing on standard error, and the database directory untouched.
#include <gtest/gtest.h>

#include <filesystem>

#include "tool_process.h"

using namespace results_reader;

namespace {

TEST(CommandLineRun, FailsBeforeTheFirstQueryWithoutTouchingTheDatabase) {
  // Each case pairs the arguments with the exact first line of the report. An empty id argument
  // counts as an invalid id, not a missing one, and of "x,1" only the faulty part "x" is quoted.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "RangeError: Index out of range: positional argument 1 (the database directory) is missing"},
      {{"-m"}, "RangeError: Index out of range: positional argument 1 (the database directory) is missing"},
      {{"DB"}, "RangeError: Index out of range: positional argument 2 (the result ids) is missing"},
      {{"DB", "-m"}, "RangeError: Index out of range: positional argument 2 (the result id) is missing"},
      {{"DB", ""}, "Invalid result id \"\": a result id is a signed 64-bit decimal integer"},
      {{"DB", "x,1"}, "Invalid result id \"x\": a result id is a signed 64-bit decimal integer"},
      {{"-m", "DB", "x"}, "Invalid result id \"x\": a result id is a signed 64-bit decimal integer"},
      {{"-m", "DB", "x", "a,b"}, "Invalid result id \"x\": a result id is a signed 64-bit decimal integer"},
      {{"DB", "1", "--foo"}, "FormatException: Could not find an option named \"foo\"."},
      {{"DB", "-5"}, "FormatException: Could not find an option or flag \"-5\"."},
  };
  // Taken by value, since the loop rewrites the arguments and the table is const.
  for (auto [arguments, first] : cases) {
    TempDir work;
    // "DB" stands for a path in this case's own fresh directory. Nothing creates it, so the final
    // emptiness check also catches a run that makes the store's directory.
    for (auto& a : arguments)
      if (a == "DB") a = work / "db";
    ToolRun run = runResultsReader(arguments, work.path());
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(firstLine(run.out), first);
    // The 14 characters are the line break, "Stacktrace: " and the "#" of the first frame.
    EXPECT_EQ(run.out.substr(first.size(), 14), "\nStacktrace: #");
    // Three line breaks or more mean the message line and at least two lines of stack.
    EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\n'), 2);
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "the run wrote into its directory";
  }
}

}  // namespace
