// The copies of stores of an older model, which the tool reads instead of the user's store:
// one copy serves every run while the store stays as it is, runs started together make one
// between them, a commit of the older software makes the next run copy the store anew, and
// runs killed at any moment leave at most one copy of the store behind. The same on Linux
// and, for the Windows build, under Wine. Entries that someone else put in the folder of
// copies are never followed or removed, and do not stop a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

extern char** environ;

using namespace results_reader;

namespace {

const std::string resultSeven =
    "{\"dbVersion\":-1,\"measurementData\":[],\"dischargingData\":{\"start\":1.0,\"end\":2.0}}\n";

// A store of the older software's first three entities, holding result 7's discharging
// interval and about `megabytes` of measure values that no run reads, so that copying it
// takes a while, and free pages (leaveFreePages).
void writeOlderStore(const std::string& directory, int megabytes) {
  ObjectWriter older(openWithModel(olderModel(3), directory, 1 << 20));
  older.inOneTransaction([&] {
    older.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
    const std::uint64_t detail = older.put(ResultDetailObject{.resultId = 1000, .name = "Filler"});
    const std::string text(16 * 1024, 'x');
    for (int i = 0; i < megabytes * 64; ++i)
      older.put(MeasureValuesObject{.resultDetailId = detail, .flawedResult = text});
  });
  leaveFreePages(older);
  closeStore(older.store());
}

// How long a run takes from its start to its end, with its output going nowhere: under Wine
// a background program may hold a run's output pipes open for a while after the run ended.
int millisecondsOf(const std::vector<std::string>& command, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = command;
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
  waitpid(pid, nullptr, 0);
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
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
    leaveFreePages(older);
    closeStore(older.store());
  }
  // The next run sees the commit: it reads a new copy, and the old one goes.
  EXPECT_EQ(runProcess(temporary.toolCommand(), {"-m", db, "8"}).out, resultSeven);
  const std::vector<std::string> second = temporary.copies();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first);
}

// Each run is killed a little later than the one before, from the moment the tool itself
// begins (a run that fails before it reads anything ends then) to the end of a whole run, so
// that the kills fall on every step: the copy half made, the copy being upgraded, the copy
// open and read. A run killed on Windows with the copy open leaves it as a crash there does
// (the system closes a process's files as it ends in either case). Wine itself is not killed
// while it starts a process: it waits then for good on the one it lost.
TEST(OlderStoreCopy, KilledRunsLeaveAtMostOneCopy) {
  TempDir work;
  ToolTemporaryFolder temporary;
  const std::string db = work / "db";
  writeOlderStore(db, 40);
  const int toolBegins = millisecondsOf(temporary.toolCommand(), {db, "x"});  // refused before it reads
  int wholeRun = 0;
  for (int cold = 0; cold < 2; ++cold) {  // the second time, with what a first run starts started (Wine)
    std::filesystem::remove_all(temporary.copiesFolder());
    wholeRun = millisecondsOf(temporary.toolCommand(), {"-m", db, "7"});
  }
  ASSERT_EQ(temporary.copies().size(), 1u);
  std::filesystem::remove_all(temporary.copiesFolder());
  constexpr int kills = 10;
  for (int kill = 0; kill < kills; ++kill) {
    RunOptions options;
    options.timeoutMs = toolBegins + std::max(1, wholeRun - toolBegins) * kill / kills;
    SCOPED_TRACE("killed after " + std::to_string(options.timeoutMs) + " of " + std::to_string(wholeRun) + " ms");
    runProcess(temporary.toolCommand(), {"-m", db, "7"}, options);
    // Wine's server closes the files of a process killed from outside a moment after it ended.
    if (toolIsWindowsBuild()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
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

// Runs started at once where the shared folder is a link, so that each copies into a folder
// of its own and, first, removes those of killed runs: none takes a live run's for one, each
// answers, and none leaves its folder behind.
TEST(OlderStoreCopy, RunsInFoldersOfTheirOwnLeaveEachOthersAlone) {
  TempDir work;
  ToolTemporaryFolder temporary;
  const std::string db = work / "db";
  writeOlderStore(db, 20);
  std::filesystem::create_directory(work / "elsewhere");
  std::filesystem::create_directory_symlink(work / "elsewhere", temporary.copiesFolder());
  std::vector<ToolRun> runs(6);
  std::vector<std::thread> threads;
  for (ToolRun& run : runs) threads.emplace_back([&] { run = runProcess(temporary.toolCommand(), {"-m", db, "7"}); });
  for (std::thread& thread : threads) thread.join();
  for (const ToolRun& run : runs) {
    EXPECT_EQ(run.out, resultSeven);
    EXPECT_EQ(run.err, "");
  }
  const std::filesystem::path shared = temporary.copiesFolder();
  for (const auto& entry : std::filesystem::directory_iterator(shared.parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(shared.filename().string() + "-")) << entry.path();
}

// A temporary folder whose path is longer than MAX_PATH (260 characters), past which Windows
// takes only paths given as \\?\...: the copy is made, read and kept there as anywhere.
TEST(OlderStoreCopy, TemporaryFolderPastMaxPathServesAsAnyOther) {
  TempDir work;
  const std::string db = work / "db";
  writeOlderStore(db, 1);
  std::string temporaryFolder = work.path();
  while (temporaryFolder.size() < 300) temporaryFolder += "/" + std::string(60, 't');
  std::filesystem::create_directories(temporaryFolder);
  ToolTemporaryFolder temporary(temporaryFolder);
  for (int run = 0; run < 2; ++run) {
    const ToolRun result = runProcess(temporary.toolCommand(), {"-m", db, "7"});
    EXPECT_EQ(result.out, resultSeven);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(temporary.copies().size(), 1u);
  }
}

// The identity by which the tool names a store's data file in the folder of copies, as the
// copy that a run makes is named (STORE_RUN_STATE) on either system.
std::string storeIdentity(const std::string& db) {
  ToolTemporaryFolder temporary;
  runProcess(temporary.toolCommand(), {"-m", db, "7"});
  const std::vector<std::string> copies = temporary.copies();
  if (copies.size() != 1) throw std::runtime_error("no copy of " + db);
  const std::string name = std::filesystem::path(copies[0]).filename().string();
  return name.substr(0, name.find('_'));
}

// Every entry under `folder` with its bytes, links not followed.
std::map<std::string, std::string> entriesUnder(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      entries[name] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      entries[name] = "(folder)";
    }
  }
  return entries;
}

// The folder of copies as the tool makes it: this user's alone.
void makeCopiesFolder(const std::string& folder) {
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// Entries planted in the folder of copies, or in its place, by the same user or another: the
// run answers, follows none of them, and leaves them and what they point at as they were.
// Where the folder itself is not this user's alone, the run reads a copy in a folder of its
// own, which it removes.
// Under Wine a folder of another Unix user is another user's (its owner is shown as
// S-1-5-7); a Unix link is shown as what it points at, a file or a folder, which only where
// its handle leads tells apart; no reparse point can be planted.
TEST(OlderStoreCopy, PlantedEntriesAreNeitherFollowedNorRemoved) {
  namespace fs = std::filesystem;
  const struct {
    std::string name;
    std::function<void(const std::string& folder, const std::string& store, const std::string& target)> plant;
    bool asRoot = false;
  } cases[] = {
      {"a link as a copy in the making",
       [](const std::string& folder, const std::string& store, const std::string& target) {
         makeCopiesFolder(folder);
         fs::create_directory_symlink(target, folder + "/" + store + "_0123456789abcdef.part");
         fs::create_directory_symlink(target, folder + "/1-2_0123456789abcdef.part");
         // Its lock free to take, as a killed run's is.
         std::ofstream(folder + "/1-2_0123456789abcdef.lock");
       }},
      {"a link as a lock file",
       [](const std::string& folder, const std::string& store, const std::string& target) {
         makeCopiesFolder(folder);
         fs::create_symlink(target + "/data.mdb", folder + "/" + store + ".lock");
         fs::create_symlink(target + "/data.mdb", folder + "/1-2_0123456789abcdef.lock");
         fs::create_directory(folder + "/1-2_0123456789abcdef.part");
       }},
      {"a link as the folder itself", [](const std::string& folder, const std::string&,
                                         const std::string& target) { fs::create_directory_symlink(target, folder); }},
      {"a folder of another user",
       [](const std::string& folder, const std::string&, const std::string&) {
         makeCopiesFolder(folder);
         if (chown(folder.c_str(), 12345, 12345) != 0) throw std::runtime_error("chown failed");
       },
       true},
  };
  TempDir work;
  const std::string db = work / "db";
  writeOlderStore(db, 1);
  const std::string store = storeIdentity(db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asRoot && geteuid() != 0) {
      std::printf("skipped \"%s\": only root can give a folder to another user\n", c.name.c_str());
      continue;
    }
    ToolTemporaryFolder temporary;
    const std::string target = work / "target";
    fs::remove_all(target);
    fs::create_directory(target);
    std::ofstream(target + "/data.mdb") << "the user's own file";
    std::ofstream(target + "/lock.mdb") << "the user's own lock file";
    c.plant(temporary.copiesFolder(), store, target);
    const std::string temporaryFolder = fs::path(temporary.copiesFolder()).parent_path().string();
    const std::map<std::string, std::string> planted = entriesUnder(temporaryFolder), aimed = entriesUnder(target);
    for (int run = 0; run < 2; ++run) {
      // The second on two reading threads, which read the copy's lock file as well.
      std::vector<std::string> command = temporary.toolCommand();
      if (run == 1) command.insert(command.begin(), {"env", "RESULTS_READER_TEST_READERS=2"});
      const ToolRun result = runProcess(command, {"-m", db, "7"});
      EXPECT_EQ(result.out, resultSeven);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(entriesUnder(target), aimed);
      // What was planted stays; beside it only a copy that serves, in the folder of copies.
      std::map<std::string, std::string> left = entriesUnder(temporaryFolder);
      const std::string copies = fs::path(temporary.copiesFolder()).filename().string() + "/";
      std::erase_if(
          left, [&](const auto& entry) { return !planted.contains(entry.first) && entry.first.starts_with(copies); });
      EXPECT_EQ(left, planted);
    }
  }
}

}  // namespace
