// A crash inside the database library in runs of the Windows build (under Wine), beside a
// stand-in library that crashes: the failure report with the exception's name, the stack
// from the faulting function outwards, exit status 0 and nothing on standard error. On
// Linux the stand-in library's own tests hold the same for each signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

namespace fs = std::filesystem;

TEST(CrashRun, CrashInsideTheWindowsLibraryEndsInTheReport) {
  if (!toolIsWindowsBuild()) GTEST_SKIP() << "the Linux build is tested by the stand-in library's tests";
  const fs::path crashing =
      fs::path(toolCommand().back()).parent_path().parent_path() / "crashing-library/objectbox.dll";
  ASSERT_TRUE(fs::exists(crashing)) << crashing;
  TempDir folder;
  const std::vector<std::string> tool = copyTool(folder.path());
  fs::copy_file(crashing, fs::path(folder.path()) / "objectbox.dll");
  // The directory is looked at before the library is loaded: it must seem to hold a store.
  fs::create_directory(folder / "db");
  std::ofstream(folder / "db/data.mdb") << "not read";
  std::ofstream(folder / "db/lock.mdb") << "not read";
  const std::string crashed = "The database library crashed while reading the store, which may be damaged: exception ";
  const std::pair<std::string, std::string> cases[] = {
      {"ACCESS_VIOLATION", crashed + "EXCEPTION_ACCESS_VIOLATION (0xC0000005)"},
      {"INT_DIVIDE_BY_ZERO", crashed + "EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094)"},
      {"ILLEGAL_INSTRUCTION", crashed + "EXCEPTION_ILLEGAL_INSTRUCTION (0xC000001D)"},
  };
  for (const auto& [crash, first] : cases) {
    SCOPED_TRACE(crash);
    std::vector<std::string> command = {"env", "FAKE_OBX_CRASH=" + crash};
    command.insert(command.end(), tool.begin(), tool.end());
    const ToolRun run = runProcess(command, {folder / "db", "1"}, folder.path());
    EXPECT_EQ(firstLine(run.out), first) << run.out;
    // The faulting code, in the library; its name may be missing, as the compiler moves code
    // that faults on purpose out of its function.
    const std::string frame0 = firstLine(run.out.substr(std::min(first.size() + 1, run.out.size())));
    EXPECT_EQ(frame0.rfind("Stacktrace: #0 ", 0), 0u) << run.out;
    EXPECT_NE(frame0.find(" (objectbox.dll+0x"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" wmain (results-reader.exe+0x"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

}  // namespace
