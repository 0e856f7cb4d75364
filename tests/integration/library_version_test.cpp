// The tool beside a real library release older than it supports: the Linux library, or for
// the Windows build the same release's objectbox.dll.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

TEST(LibraryVersion, ReleaseOlderThanSupportedIsRefusedWithItsVersion) {
  const std::string library =
      toolIsWindowsBuild() ? OBJECTBOX_UNSUPPORTED_WINDOWS_LIBRARY : OBJECTBOX_UNSUPPORTED_LIBRARY;
  if (library.empty()) GTEST_SKIP() << "the build was given no library older than 0.18.0";
  TempDir folder;
  TestDatabase(folder / "db").close();
  std::vector<std::string> tool;
  if (toolIsWindowsBuild()) {
    tool = copyTool(folder.path());
    std::filesystem::copy_file(library, folder / toolLibraryFileName());
  } else {
    tool = {toolBesideLibrary(folder.path(), library)};  // the x86_64 build, whichever tool the suite runs
  }
  ToolRun run = runProcess(tool, {folder / "db", "1"}, folder.path());
  expectReport(run,
               "Unsupported operation: Loaded ObjectBox core dynamic library has unsupported version 0.14.0, "
               "expected ^0.18.0");
}

}  // namespace
