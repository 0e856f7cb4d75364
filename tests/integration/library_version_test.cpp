// The tool beside a real library release older than it supports.
#include <gtest/gtest.h>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

TEST(LibraryVersion, ReleaseOlderThanSupportedIsRefusedWithItsVersion) {
  const std::string library = OBJECTBOX_UNSUPPORTED_LIBRARY;
  if (library.empty()) GTEST_SKIP() << "the build was given no library older than 0.18.0";
  if (toolIsWindowsBuild()) GTEST_SKIP() << "the older library given to the build is the Linux one";
  TempDir folder;
  // The database is closed before the tool starts, so the test and the tool do not hold it open at
  // once.
  TestDatabase(folder / "db").close();
  ToolRun run = runProcess({toolBesideLibrary(folder.path(), library)}, {folder / "db", "1"}, folder.path());
  // The expected text names 0.14.0 outright, so OBJECTBOX_UNSUPPORTED_LIBRARY has to point at that
  // very release; pointing the build at another old one means changing this text too.
  expectReport(run,
               "Unsupported operation: Loaded ObjectBox core dynamic library has unsupported version 0.14.0, "
               "expected ^0.18.0");
}

}  // namespace
