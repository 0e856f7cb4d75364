// The tool's output to a pipe whose reader is slow or gone: a reader that comes late to a
// full non-blocking pipe still receives every byte, and one that has closed its end leaves
// the run quiet, with exit status 0.
#include <gtest/gtest.h>

#include <string>

#include "test_database.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

// More than one pipe's worth of output (64 KiB), from an argument short enough for a
// Windows command line (32 KiB): "false," for each of 15000 ids.
constexpr int idCount = 15000;

std::string manyIds() {
  std::string ids = "0";
  for (int i = 1; i < idCount; ++i) ids += ",0";
  return ids;
}

std::string answerOfManyIds() {
  std::string answer = "false";
  for (int i = 1; i < idCount; ++i) answer += ",false";
  return answer + "\n";
}

TEST(OutputPipeRun, LateReaderOfANonBlockingPipeReceivesTheWholeOutput) {
  TempDir work;
  TestDatabase(work / "db").close();
  const std::string answer = answerOfManyIds();
  ASSERT_GT(answer.size(), 65536u);
  for (bool nonBlocking : {true, false}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    const ToolRun run =
        runProcess(toolCommand(), {work / "db", manyIds()},
                   RunOptions{.workingDirectory = "", .nonBlockingOutput = nonBlocking, .readOnceFull = true});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.out.size(), answer.size());
    EXPECT_TRUE(run.out == answer) << run.out.substr(0, 200);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST(OutputPipeRun, ReaderThatClosedItsEndLeavesTheRunQuietWithStatus0) {
  TempDir work;
  TestDatabase(work / "db").close();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{work / "db", manyIds()}, std::vector<std::string>{work / "db", "x"}}) {
    const ToolRun run =
        runProcess(toolCommand(), arguments, RunOptions{.workingDirectory = "", .outputClosedAtOnce = true});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

}  // namespace
