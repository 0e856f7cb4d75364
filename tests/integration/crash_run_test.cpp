// A crash inside the database library in runs of the Windows build (under Wine), beside a
// stand-in library that crashes (tests/crashing_library/, and the full stand-in of
// tests/fake_library/ built for Windows): the failure report with the exception's name, the stack
// from the faulting function outwards, exit status 0 and nothing on standard error; and
// nothing added to an answer that is being written. On Linux the stand-in library's own
// tests hold the same for each signal.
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
// folder) on a store directory, with the stand-in's settings "NAME=value"; `options` say how
// the output is read.
ToolRun runBeside(const std::string& library, const std::vector<std::string>& settings, const std::string& ids = "1",
                  RunOptions options = {}) {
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
  options.workingDirectory = folder.path();
  return runProcess(command, {folder / "db", ids}, options);
}

// The report's first line, and the innermost of its frames that lie in the library or in
// the tool: the library's, and the very first where `faultsInTheLibrary` (else in the
// system's code that the library called).
void expectCrashReport(const ToolRun& run, const std::string& first, bool faultsInTheLibrary = true) {
  EXPECT_EQ(firstLine(run.out), first) << run.out;
  std::vector<std::string> frames = linesOf(run.out);
  ASSERT_GE(frames.size(), 2u) << run.out;
  EXPECT_EQ(frames[1].rfind("Stacktrace: #0 ", 0), 0u) << run.out;
  frames.erase(frames.begin());
  // The faulting code, in the library; its name may be missing, as the compiler moves code
  // that faults on purpose out of its function.
  const auto inEither = std::find_if(frames.begin(), frames.end(), [](const std::string& frame) {
    return frame.find(" (objectbox.dll+0x") != std::string::npos ||
           frame.find(" (results-reader.exe+0x") != std::string::npos;
  });
  ASSERT_NE(inEither, frames.end()) << run.out;
  EXPECT_NE(inEither->find(" (objectbox.dll+0x"), std::string::npos) << run.out;
  if (faultsInTheLibrary) {
    EXPECT_EQ(inEither, frames.begin()) << run.out;
  }
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

// Each kind of crash that the system raises as an exception of error severity, a breakpoint,
// and abort(), which the C runtime raises as SIGABRT: every one ends in the report.
TEST(CrashRun, CrashInsideTheWindowsLibraryEndsInTheReport) {
  if (!toolIsWindowsBuild()) GTEST_SKIP() << "the Linux build is tested by the stand-in library's tests";
  const struct {
    std::string crash, first;
    bool faultsInTheLibrary = true;  // else in the system's code that it calls
  } cases[] = {
      {"ACCESS_VIOLATION", crashed + "EXCEPTION_ACCESS_VIOLATION (0xC0000005)"},
      {"INT_DIVIDE_BY_ZERO", crashed + "EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094)"},
      {"ILLEGAL_INSTRUCTION", crashed + "EXCEPTION_ILLEGAL_INSTRUCTION (0xC000001D)"},
      {"PRIV_INSTRUCTION", crashed + "EXCEPTION_PRIV_INSTRUCTION (0xC0000096)"},
      {"BREAKPOINT", crashed + "EXCEPTION_BREAKPOINT (0x80000003)"},
      {"0xC0000420", crashed + "0xC0000420", false},  // one that the tool has no name for
      {"ABORT", "The database library crashed while reading the store, which may be damaged: signal SIGABRT (aborted)",
       false},
  };
  for (const auto& [crash, first, faultsInTheLibrary] : cases) {
    SCOPED_TRACE(crash);
    const ToolRun run = runBeside("crashing-library/objectbox.dll", {"FAKE_OBX_CRASH=" + crash});
    expectCrashReport(run, first, faultsInTheLibrary);
    EXPECT_NE(run.out.find(" wmain (results-reader.exe+0x"), std::string::npos) << run.out;
  }
}

// From the first byte of the answer on, a crash adds nothing to it: one on a thread of the
// library's own while a large answer is written, the caller reading late, ends the run with
// the exception's code, after a part of the answer; one after the answer, with status 0.
TEST(CrashRun, CrashOnceTheAnswerIsBeingWrittenAddsNothingToIt) {
  if (!toolIsWindowsBuild()) GTEST_SKIP() << "the Linux build is tested by the stand-in library's tests";
  std::string ids = "0", answer = "false";  // more than a pipe holds, from a command line that Windows takes
  for (int i = 1; i < 15000; ++i) {
    ids += ",0";
    answer += ",false";
  }
  answer += "\n";
  TempDir work;
  const std::string now = work / "now";
  const ToolRun during = runBeside(
      "fake-library/objectbox.dll",
      {"FAKE_OBX_FAIL=obx_store_open", "FAKE_OBX_CRASH=SIGSEGV", "FAKE_OBX_CRASH_WHEN=" + now}, ids,
      RunOptions{
          .workingDirectory = "", .whenOutputFull = [&](int) { std::ofstream(now) << "now"; }, .timeoutMs = 60000});
  EXPECT_FALSE(during.timedOut);
  EXPECT_GE(during.out.size(), 65536u);
  EXPECT_LT(during.out.size(), answer.size());
  EXPECT_TRUE(answer.compare(0, during.out.size(), during.out) == 0) << during.out.substr(during.out.size() - 100);
  EXPECT_EQ(during.err, "");
  EXPECT_EQ(during.exitStatus, 0x05);  // EXCEPTION_ACCESS_VIOLATION, 0xC0000005, as Wine gives its last byte

  const ToolRun after = runBeside("fake-library/objectbox.dll", {"FAKE_OBX_FAIL=exit", "FAKE_OBX_CRASH=SIGSEGV"});
  EXPECT_EQ(after.out, "false\n");
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(after.exitStatus, 0);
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
