// The real library and the tool's model, in runs of the tool: a new store, the same store
// again, and a store that another model made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

TEST(StoreOpening, NewStoreIsCreatedByTheFirstRunAndOpensInTheNext) {
  if (!toolCanCreateStores()) GTEST_SKIP() << storeCreationUnderWine;
  TempDir work;
  const std::string db = work / "db";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ToolRun result = runResultsReader({db, "1"}, work.path());
    EXPECT_EQ(result.out, "false\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::filesystem::is_directory(db));
  }
}

TEST(StoreOpening, EmptyDirectoryOpensTheStoreInObjectboxUnderTheWorkingDirectory) {
  if (!toolCanCreateStores()) GTEST_SKIP() << storeCreationUnderWine;
  TempDir work;
  EXPECT_EQ(runResultsReader({"", "1"}, work.path()).out, "false\n");
  EXPECT_TRUE(std::filesystem::is_directory(work / "objectbox"));
}

// A store whose entity 1 has another uid: the library refuses the tool's model, and its own
// message is the report's first line.
TEST(StoreOpening, StoreOfAnotherModelFailsWithTheLibrarysError) {
  TempDir work;
  const std::string db = work / "db";
  createStoreWithForeignEntityUid(db);

  ToolRun run = runResultsReader({db, "1"}, work.path());
  EXPECT_EQ(firstLine(run.out),
            "ObjectBoxException: failed to create store: Incoming entity ID 1:3411668668718107849 does not match "
            "existing UID 1001");
  EXPECT_EQ(run.out.find("\nStacktrace: "), firstLine(run.out).size());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace

namespace {

// The library logs this failure on the process's standard output; none of that may reach
// the tool's output, whose first line must be the failure.
TEST(StoreOpening, DirectoryThatIsAFileFailsWithTheReportAlone) {
  TempDir work;
  const std::string file = work / "not-a-directory";
  std::ofstream(file) << "x";
  ToolRun run = runResultsReader({file, "1"}, work.path());
  EXPECT_EQ(firstLine(run.out).rfind("StorageException: failed to create store: ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.substr(run.out.find('\n'), 13), "\nStacktrace: ");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
