// The copies of stores of an older model, which the tool reads instead of the user's store:
// one copy serves every run while the store stays as it is, runs started together make one
// between them, a commit of the older software makes the next run copy the store anew, and
// runs killed at any moment leave at most one copy of the store behind. The same on Linux
// and, for the Windows build, under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

const std::string resultSeven =
    "{\"dbVersion\":-1,\"measurementData\":[],\"dischargingData\":{\"start\":1.0,\"end\":2.0}}\n";

// A store of the older software's first three entities, holding result 7's discharging
// interval and about `megabytes` of measure values that no run reads, so that copying it
// takes a while.
void writeOlderStore(const std::string& directory, int megabytes) {
  ObjectWriter older(openWithModel(olderModel(3), directory, 1 << 20));
  older.inOneTransaction([&] {
    older.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
    const std::uint64_t detail = older.put(ResultDetailObject{.resultId = 1000, .name = "Filler"});
    const std::string text(16 * 1024, 'x');
    for (int i = 0; i < megabytes * 64; ++i)
      older.put(MeasureValuesObject{.resultDetailId = detail, .flawedResult = text});
  });
  closeStore(older.store());
}

TEST(OlderStoreCopy, OneCopyServesUntilTheStoreChanges) {
  TempDir work;
  ToolTemporaryFolder temporary;
  const std::string db = work / "db";
  writeOlderStore(db, 1);
  std::vector<std::string> first;
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(runProcess(temporary.toolCommand(), {"-m", db, "7"}).out, resultSeven);
    if (run == 0) first = temporary.copies();
    EXPECT_EQ(temporary.copies(), first);
  }
  ASSERT_EQ(first.size(), 1u);
  {
    ObjectWriter older(openWithModel(olderModel(3), db, 1 << 20));
    older.put(DischargingValuesObject{.resultId = 8, .start = 1.0f, .end = 2.0f});
    closeStore(older.store());
  }
  // The next run sees the commit: it reads a new copy, and the old one goes.
  EXPECT_EQ(runProcess(temporary.toolCommand(), {"-m", db, "8"}).out, resultSeven);
  const std::vector<std::string> second = temporary.copies();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first);
}

// Each run is killed a little later than the one before, from its start to the end of a
// whole run's time, so that the kills fall on every step: the copy half made, the copy
// being upgraded, the copy open and read. A run killed on Windows with the copy open leaves
// it as a crash there does (the system closes a process's files as it ends in either case).
TEST(OlderStoreCopy, KilledRunsLeaveAtMostOneCopy) {
  TempDir work;
  ToolTemporaryFolder temporary;
  const std::string db = work / "db";
  writeOlderStore(db, 40);
  using Clock = std::chrono::steady_clock;
  int wholeRun = 0;
  for (int cold = 0; cold < 2; ++cold) {  // the second time, with what a first run starts started (Wine)
    std::filesystem::remove_all(temporary.copiesFolder());
    const auto start = Clock::now();
    ASSERT_EQ(runProcess(temporary.toolCommand(), {"-m", db, "7"}).out, resultSeven);
    wholeRun = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  }
  std::filesystem::remove_all(temporary.copiesFolder());
  constexpr int kills = 10;
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("killed after " + std::to_string(1 + wholeRun * kill / kills) + " of " + std::to_string(wholeRun) +
                 " ms");
    RunOptions options;
    options.timeoutMs = 1 + wholeRun * kill / kills;
    runProcess(temporary.toolCommand(), {"-m", db, "7"}, options);
    EXPECT_LE(temporary.copies().size(), 1u);
  }
  EXPECT_EQ(runProcess(temporary.toolCommand(), {"-m", db, "7"}).out, resultSeven);
  EXPECT_EQ(temporary.copies().size(), 1u);
}

// Runs started at once on a store with no copy yet: one makes the copy, the others wait for
// it and read it, so the temporary folder never holds more than one copy.
TEST(OlderStoreCopy, RunsStartedTogetherShareOneCopy) {
  TempDir work;
  ToolTemporaryFolder temporary;
  const std::string db = work / "db";
  writeOlderStore(db, 20);
  std::atomic<bool> done{false};
  std::size_t most = 0;
  std::thread watcher([&] {
    while (!done) {
      most = std::max(most, temporary.copies().size());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  constexpr int together = 8;
  std::vector<ToolRun> runs(together);
  std::vector<std::thread> threads;
  for (ToolRun& run : runs) threads.emplace_back([&] { run = runProcess(temporary.toolCommand(), {"-m", db, "7"}); });
  for (std::thread& thread : threads) thread.join();
  done = true;
  watcher.join();
  for (const ToolRun& run : runs) {
    EXPECT_EQ(run.out, resultSeven);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(most, 1u) << "copies at one moment";
  EXPECT_EQ(temporary.copies().size(), 1u);
}

}  // namespace
