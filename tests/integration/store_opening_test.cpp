// The real library and the tool's model, in runs of the tool: which directories hold a
// store to read, and a store that another model made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace fs = std::filesystem;

namespace {

std::set<std::string> pathsUnder(const std::string& folder) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path().string());
  return paths;
}

// Each is reported before the library is asked to open anything, so nothing is created: the
// library would create a missing directory, or a new store in a folder without a data file.
TEST(StoreOpening, FolderWithoutAStoreIsReportedAndNothingIsCreated) {
  const struct {
    std::string name;
    std::function<void(const TempDir&)> make;
    std::string argument;  // "" is "objectbox" in the working directory
    std::string directory;  // as the report names it
    std::string why;
  } cases[] = {
      {"missing, in a writable folder", [](const TempDir&) {}, "db", "db", "the directory does not exist"},
      {"missing, in a missing folder", [](const TempDir&) {}, "none/db", "none/db", "the directory does not exist"},
      {"empty argument, no objectbox", [](const TempDir&) {}, "", "objectbox", "the directory does not exist"},
      {"a link to nothing", [](const TempDir& w) { fs::create_directory_symlink(w / "gone", w / "db"); }, "db", "db",
       "the directory does not exist"},
      {"a file", [](const TempDir& w) { std::ofstream(w / "db") << "x"; }, "db", "db", "it is not a directory"},
      {"no data.mdb", [](const TempDir& w) { fs::create_directory(w / "db"); }, "db", "db", "it holds no data.mdb"},
      {"empty data.mdb",
       [](const TempDir& w) {
         fs::create_directory(w / "db");
         std::ofstream(w / "db/data.mdb");
       },
       "db", "db", "its data.mdb is empty"},
      {"data.mdb a directory", [](const TempDir& w) { fs::create_directories(w / "db/data.mdb"); }, "db", "db",
       "its data.mdb is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    c.make(work);
    const std::set<std::string> before = pathsUnder(work.path());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{c.argument, "1"}, std::vector<std::string>{"-m", c.argument, "1"}}) {
      SCOPED_TRACE(::testing::PrintToString(arguments));
      expectReport(runResultsReader(arguments, work.path()),
                   "StorageException: No database in \"" + c.directory + "\": " + c.why);
      EXPECT_EQ(pathsUnder(work.path()), before);
    }
  }
}

// Links are followed: to the directory, and to the data file.
TEST(StoreOpening, StoreIsReadThroughLinks) {
  TempDir work;
  {
    TestDatabase db(work / "store");
    db.put(ResultDetailObject{.resultId = 1, .name = "U"});
  }
  fs::create_directory_symlink(work / "store", work / "linked");
  fs::create_directory(work / "file-linked");
  fs::create_symlink(work / "store/data.mdb", work / "file-linked/data.mdb");
  for (const std::string directory : {"linked", "file-linked"}) {
    SCOPED_TRACE(directory);
    const ToolRun run = runResultsReader({work / directory, "1,2"}, work.path());
    EXPECT_EQ(run.out, "true,false\n");
    EXPECT_EQ(run.err, "");
  }
}

// A Windows path given as \\?\..., in which '/' is part of a name: the tool joins the files
// in it with '\\', and gives the library, which takes no such path, the path without it.
TEST(StoreOpening, VerbatimWindowsPathIsRead) {
  if (!toolIsWindowsBuild()) GTEST_SKIP() << "a Windows path";
  TempDir work;
  {
    TestDatabase db(work / "store");
    db.put(ResultDetailObject{.resultId = 1, .name = "U"});
  }
  fs::create_directory(work / "empty");
  {
    // One read from a copy.
    ObjectWriter older(openWithModel(olderModel(), work / "older", 1 << 20));
    older.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
    leaveFreePages(older);
    closeStore(older.store());
  }
  auto verbatim = [&](const std::string& name) {
    std::string path = work / name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return "\\\\?\\Z:" + path;
  };
  for (const std::string& store : {verbatim("store"), verbatim("store") + "\\"}) {
    SCOPED_TRACE(store);
    const ToolRun run = runResultsReader({store, "1,2"}, work.path());
    EXPECT_EQ(run.out, "true,false\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(runProcess(ToolTemporaryFolder().toolCommand(), {"-m", verbatim("older"), "7"}, work.path()).out,
            "{\"dbVersion\":-1,\"measurementData\":[],\"dischargingData\":{\"start\":1.0,\"end\":2.0}}\n");
  expectReport(runResultsReader({verbatim("empty"), "1"}, work.path()),
               "StorageException: No database in \"" + verbatim("empty") + "\": it holds no data.mdb");
}

TEST(StoreOpening, EmptyDirectoryOpensTheStoreInObjectboxUnderTheWorkingDirectory) {
  TempDir work;
  {
    TestDatabase db(work / "objectbox");
    db.put(ResultDetailObject{.resultId = 1, .name = "U"});
  }
  EXPECT_EQ(runResultsReader({"", "1,2"}, work.path()).out, "true,false\n");
}

// A store whose entity 1 has another uid: the library refuses the tool's model, and its own
// message is the report's first line.
TEST(StoreOpening, StoreOfAnotherModelFailsWithTheLibrarysError) {
  TempDir work;
  const std::string db = work / "db";
  createStoreWithForeignEntityUid(db);

  ToolRun run = runResultsReader({db, "1"}, work.path());
  expectReport(run,
               "ObjectBoxException: failed to create store: Incoming entity ID 1:3411668668718107849 does not match "
               "existing UID 1001");
}

}  // namespace
