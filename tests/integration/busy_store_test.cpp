// While the writing software holds a write transaction, as it does while it commits a batch
// or when it stops in the middle of one, the tool does not wait for it.
#include <gtest/gtest.h>

#include "second_writer.h"
#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

TEST(BusyStore, RunsAnswerAtOnceWhileAnotherProcessHoldsAWriteTransaction) {
  if (toolIsWindowsBuild())
    GTEST_SKIP() << "the writer here is a Linux process, whose lock file the Windows library refuses while it is "
                    "held (\"Could not open database environment; please check options and file system (-30794)\")";
  TempDir work;
  const std::string db = work / "db";
  {
    TestDatabase writer(db);
    writer.put(ResultDetailObject{.resultId = 1, .name = "U", .unit = "V"});
    writer.put(DischargingValuesObject{.resultId = 1, .start = 1.0f, .end = 2.0f});
  }
  WriterProcess writer(db, WriterProcess::holding);
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{db, "1,2"}, "true,false\n"},
      {{"-m", db, "1", "U"},
       "{\"dbVersion\":0,\"measurementData\":[{\"submeasure\":[]}],\"dischargingData\":{\"start\":1.0,\"end\":2.0}}\n"},
  };
  for (const auto& [arguments, out] : runs) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // A run that waited for the writer would be killed at the limit; the writer gives up
    // its transaction only when the test ends.
    const ToolRun run =
        runProcess(toolCommand(), arguments, RunOptions{.workingDirectory = work.path(), .timeoutMs = 20000});
    EXPECT_FALSE(run.timedOut) << "the run waited for the writer";
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
  }
}

// Readers that open the store at the same moment, as callers that run the tool side by
// side do, each get the answer: none is refused for the race in setting up the reader table.
TEST(BusyStore, ReadersStartedTogetherEachAnswer) {
  if (toolIsWindowsBuild()) GTEST_SKIP() << "under Wine a run starts too slowly for runs to meet";
  TempDir work;
  const std::string db = work / "db";
  TestDatabase(db).put(ResultDetailObject{.resultId = 1, .name = "U"});
  const std::string tool = toolCommand().back();
  // Three at a time, a hundred times over: without the retry, about one run in forty failed.
  const std::string three = "for i in $(seq 100); do for j in 1 2 3; do \"$0\" \"$1\" 1 & done; wait; done";
  const ToolRun run = runProcess({"sh", "-c", three, tool, db}, {}, work.path());
  ASSERT_FALSE(run.timedOut);
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "true\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

// The writing software's own readers share the store's reader table with the tool's. With
// 100 of its 126 slots held, 16 runs side by side, each asking for 8 read transactions,
// cannot all have them: a run refused a slot for a thread reads on fewer, and one refused
// its own waits for one; each answers, and nothing of the refusals reaches its output.
TEST(BusyStore, RunsTogetherBesideAWriterThatKeepsReadingEachAnswer) {
  if (toolIsWindowsBuild()) GTEST_SKIP() << "under Wine a run starts too slowly for runs to meet";
  TempDir work;
  const std::string db = work / "db";
  {
    TestDatabase writer(db);
    writer.inOneTransaction([&] {
      for (int i = 0; i < 2000; ++i) writer.put(ResultDetailObject{.resultId = i % 100, .name = "U"});
    });
  }
  WriterProcess writer(db, WriterProcess::keepingReading);
  const std::vector<std::string> tool = toolCommandWithReaders(8);
  std::vector<std::string> command = {
      "sh", "-c", "for i in $(seq 10); do for j in $(seq 16); do \"$@\" 5,150,99 & done; wait; done", "sh"};
  command.insert(command.end(), tool.begin(), tool.end());
  command.push_back(db);
  const ToolRun run = runProcess(command, {}, work.path());
  ASSERT_FALSE(run.timedOut);
  std::string expected;
  for (int i = 0; i < 160; ++i) expected += "true,false,true\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

}  // namespace
