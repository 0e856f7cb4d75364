// A crash inside the database library in runs of the Windows build (under Wine), beside a
// stand-in library that crashes (tests/crashing_library/, and the full stand-in of
// tests/fake_library/ built for Windows): the failure report with the exception's name, the stack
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

const std::string crashed = "The database library crashed while reading the store, which may be damaged: exception ";

// Runs a copy of the tool beside the stand-in library `library` (a path under the build
// folder) on a store directory, with the stand-in's settings "NAME=value".
ToolRun runBeside(const std::string& library, const std::vector<std::string>& settings, const std::string& ids = "1") {
  const fs::path standIn = fs::path(toolCommand().back()).parent_path().parent_path() / library;
  EXPECT_TRUE(fs::exists(standIn)) << standIn;
  TempDir folder;
  const std::vector<std::string> tool = copyTool(folder.path());
  fs::copy_file(standIn, fs::path(folder.path()) / "objectbox.dll");
  // The directory is looked at before the library is loaded: it must seem to hold a store.
  fs::create_directory(folder / "db");
  std::ofstream(folder / "db/data.mdb") << "not read";
  std::ofstream(folder / "db/lock.mdb") << "not read";
  std::vector<std::string> command = {"env"};
  command.insert(command.end(), settings.begin(), settings.end());
  command.insert(command.end(), tool.begin(), tool.end());
  return runProcess(command, {folder / "db", ids}, folder.path());
}

// The report's first line, and its innermost frame in the library.
void expectCrashReport(const ToolRun& run, const std::string& first) {
  EXPECT_EQ(firstLine(run.out), first) << run.out;
  // The faulting code, in the library; its name may be missing, as the compiler moves code
  // that faults on purpose out of its function.
  const std::string frame0 = firstLine(run.out.substr(std::min(first.size() + 1, run.out.size())));
  EXPECT_EQ(frame0.rfind("Stacktrace: #0 ", 0), 0u) << run.out;
  EXPECT_NE(frame0.find(" (objectbox.dll+0x"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(CrashRun, CrashInsideTheWindowsLibraryEndsInTheReport) {
  if (!toolIsWindowsBuild()) GTEST_SKIP() << "the Linux build is tested by the stand-in library's tests";
  const std::pair<std::string, std::string> cases[] = {
      {"ACCESS_VIOLATION", crashed + "EXCEPTION_ACCESS_VIOLATION (0xC0000005)"},
      {"INT_DIVIDE_BY_ZERO", crashed + "EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094)"},
      {"ILLEGAL_INSTRUCTION", crashed + "EXCEPTION_ILLEGAL_INSTRUCTION (0xC000001D)"},
  };
  for (const auto& [crash, first] : cases) {
    SCOPED_TRACE(crash);
    const ToolRun run = runBeside("crashing-library/objectbox.dll", {"FAKE_OBX_CRASH=" + crash});
    expectCrashReport(run, first);
    EXPECT_NE(run.out.find(" wmain (results-reader.exe+0x"), std::string::npos) << run.out;
  }
}

// A used-up stack, beside the full stand-in library built for Windows, on the calling
// thread (in opening the store) and on a thread that reads the store beside it (the first
// reading thread's opening of its transaction, the run's second): the report is made in the
// stack that each thread keeps back for it.
TEST(CrashRun, UsedUpStackEndsInTheReportOnEveryThread) {
  if (!toolIsWindowsBuild()) GTEST_SKIP() << "the Linux build is tested by the stand-in library's tests";
  for (const std::string call : {"obx_store_open", "obx_txn_read@2"}) {
    SCOPED_TRACE(call);
    const ToolRun run = runBeside("fake-library/objectbox.dll",
                                  {"RESULTS_READER_TEST_READERS=4", "FAKE_OBX_OBJECTS=40", "FAKE_OBX_FAIL=" + call,
                                   "FAKE_OBX_CRASH=STACK_OVERFLOW"},
                                  "9,1");
    expectCrashReport(run, crashed + "EXCEPTION_STACK_OVERFLOW (0xC00000FD)");
  }
}

}  // namespace
