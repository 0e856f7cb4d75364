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
    // its transaction after a minute.
    const ToolRun run = runProcess(toolCommand(), arguments, RunOptions{.workingDirectory = work.path(), .timeoutMs = 20000});
    EXPECT_FALSE(run.timedOut) << "the run waited for the writer";
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
