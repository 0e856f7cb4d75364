// While the writing software holds a write transaction, as it does while it commits a batch
// or when it stops in the middle of one, the tool does not wait for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <latch>
#include <thread>

#include "second_writer.h"
#include "store/objectbox/handles.h"
#include "store/objectbox/objectbox_api.h"
#include "store/snapshot/committed_state.h"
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

// The store of 2,000 sub-measurements that the runs beside each other read.
void writeTwoThousandRecords(const std::string& db) {
  TestDatabase writer(db);
  writer.inOneTransaction([&] {
    for (int i = 0; i < 2000; ++i) writer.put(ResultDetailObject{.resultId = i % 100, .name = "U"});
  });
}

// The reader table of the store's lock file, as the library left it.
LockFileState readerTableOf(const std::string& db) {
  std::ifstream file(db + "/lock.mdb", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  const std::optional<LockFileState> state = lockFileState(bytes);
  if (!state) throw std::runtime_error("the lock file of " + db + " is not laid out as the tool knows");
  return *state;
}

// A process that ends with a slot of the reader table keeps it from the writing software,
// which has the store open, until another process opens the store. Every run gives back
// the slots it took, its calling thread's and its reading threads', alone or beside others.
TEST(BusyStore, RunsLeaveNoSlotOfTheirsInTheReaderTable) {
  TempDir work;
  const std::string db = work / "db";
  writeTwoThousandRecords(db);
  const std::vector<std::string> tool = toolCommandWithReaders(8);
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{db, "5,150,99"}, "true,false,true\n"},
      {{"-m", db, "5"}, "{\"dbVersion\":"},
      {{"-m", db, "150", "U"}, "{\"dbVersion\":"},
  };
  for (const auto& [arguments, out] : runs) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ToolRun run = runProcess(tool, arguments, work.path());
    EXPECT_EQ(run.out.rfind(out, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readerTableOf(db).slotsTaken, 0u);
  }
  if (toolIsWindowsBuild()) return;  // under Wine a run starts too slowly for runs to meet
  std::vector<std::string> together = {"sh", "-c", "for j in $(seq 8); do \"$@\" 5,150,99 & done; wait", "sh"};
  together.insert(together.end(), tool.begin(), tool.end());
  together.push_back(db);
  EXPECT_EQ(runProcess(together, {}, work.path()).err, "");
  const LockFileState table = readerTableOf(db);
  EXPECT_EQ(table.slotsTaken, 0u);
  EXPECT_GT(table.readerSlots, 0u);
}

// The writing software's own readers share the store's reader table with the tool's. With
// 100 of its 126 slots held, 16 runs side by side, each asking for 8 read transactions,
// take no reading threads, which would leave less than half the table free: each answers,
// and the writing software's new readers get every transaction they ask for.
TEST(BusyStoreOnThreads, RunsTogetherBesideAWriterThatKeepsReadingEachAnswer) {
  if (toolIsWindowsBuild()) GTEST_SKIP() << "under Wine a run starts too slowly for runs to meet";
  TempDir work;
  const std::string db = work / "db";
  writeTwoThousandRecords(db);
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
  const std::string said = writer.stop();
  EXPECT_EQ(said.rfind("refused 0 of ", 0), 0u) << said;
  EXPECT_NE(said, "refused 0 of 0\n");
}

// A caller may read the output late. Runs waiting on their output, their reads done, hold
// no slot of the reader table: 64 of them, each of whose answers (15,000 ids) fills its pipe
// while none is read, leave the table empty, and the writing software gets every slot it
// asks for then.
TEST(BusyStore, RunsWaitingOnTheirOutputHoldNoSlot) {
  // Under Wine a run starts too slowly for many to wait together: one shows it there.
  const int runs = toolIsWindowsBuild() ? 1 : 64;
  TempDir work;
  const std::string db = work / "db";
  writeTwoThousandRecords(db);
  // An argument short enough for a Windows command line (32 KiB).
  std::string ids = "7", answer = "true";
  for (int i = 1; i < 15000; ++i) {
    ids += ",7";
    answer += ",true";
  }
  answer += "\n";
  const std::vector<std::string> tool = toolCommandWithReaders(8);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::atomic<int> waiting = 0;
  std::atomic<bool> looked = false;
  std::vector<ToolRun> done(runs);
  std::vector<std::thread> callers;
  for (int i = 0; i < runs; ++i)
    callers.emplace_back([&, i] {
      RunOptions late{.workingDirectory = "", .readOnceFull = true, .whileFull = [&] {
                        ++waiting;
                        while (!looked && Clock::now() < deadline)
                          std::this_thread::sleep_for(std::chrono::milliseconds(5));
                      }};
      done[i] = runProcess(tool, {db, ids}, late);
    });
  while (waiting < runs && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int waited = waiting;
  // The writing software's readers, all at once: none is refused. Under Wine the store's
  // lock file is the Windows library's, which the Linux one here does not share.
  constexpr int readers = 120;
  const bool writing = !toolIsWindowsBuild();
  std::atomic<int> refused = 0;
  LockFileState table;
  std::string lookFailed;  // the callers are joined first
  try {
    table = readerTableOf(db);
    if (writing) {
      TestDatabase writer(db);
      std::latch holding(readers);
      std::vector<std::thread> threads;
      for (int i = 0; i < readers; ++i)
        threads.emplace_back([&] {
          const TransactionOwner transaction(obx().obx_txn_read(writer.store()));
          if (!transaction) ++refused;
          holding.arrive_and_wait();
        });
      for (std::thread& thread : threads) thread.join();
    }
  } catch (const std::exception& failure) {
    lookFailed = failure.what();
  }
  looked = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(lookFailed, "");
  EXPECT_EQ(waited, runs) << "runs whose output filled its pipe";
  EXPECT_EQ(table.slotsTaken, 0u) << "slots taken while " << waited << " runs waited on their output";
  EXPECT_EQ(refused, 0) << "of " << readers << " read transactions";
  for (const ToolRun& run : done) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.out == answer) << run.out.substr(0, 200);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
