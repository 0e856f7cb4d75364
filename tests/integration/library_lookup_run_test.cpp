// Where the tool finds the ObjectBox library, in runs of a copy of the tool that has no
// library beside it: the system's library search finds it, the working directory never does;
// and in runs where /proc is not mounted, as in a bare chroot or container.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

namespace fs = std::filesystem;

// A copy of the tool under test, alone in a folder of its own.
class LoneTool {
public:
  ToolRun run(const std::vector<std::string>& arguments, const std::string& workingDirectory,
              const std::vector<std::string>& environment = {}) const {
    std::vector<std::string> command = {"env"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), command_.begin(), command_.end());
    return runProcess(command, arguments, workingDirectory);
  }

private:
  TempDir folder_;
  std::vector<std::string> command_ = copyTool(folder_.path());
};

TEST(LibraryLookupRun, LibraryInTheWorkingDirectoryIsNeverLoaded) {
  LoneTool tool;
  TempDir work;
  TestDatabase(work / "db").close();
  if (tool.run({work / "db", "1"}, work.path()).out == "false\n")
    GTEST_SKIP() << "the system's library search finds a " << toolLibraryFileName();

  copyToolLibrary(work.path());
  ToolRun run = tool.run({work / "db", "1"}, work.path());
  // The advice, then the report: the loader's failure and the stack.
  const std::string advice = firstLine(run.out);
  EXPECT_EQ(advice.rfind("Failed to load ObjectBox library.", 0), 0u) << run.out;
  const std::string report = run.out.substr(std::min(advice.size() + 1, run.out.size()));
  const std::string failure = "Invalid argument(s): Failed to load dynamic library '" + toolLibraryFileName() + "': ";
  EXPECT_EQ(report.rfind(failure, 0), 0u) << run.out;
  EXPECT_EQ(report.find("\nStacktrace: #"), firstLine(report).size()) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << "a line does not end in \\n alone";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(LibraryLookupRun, LibraryOnTheSystemsSearchPathIsLoaded) {
  LoneTool tool;
  TempDir work, libraries;
  TestDatabase(work / "db").close();
  copyToolLibrary(libraries.path());
  ToolRun run = tool.run({work / "db", "1"}, work.path(), {librarySearchSetting(libraries.path())});
  EXPECT_EQ(run.out, "false\n");
  EXPECT_EQ(run.err, "");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif

// Runs `command` with `arguments` where /proc is not mounted, in a mount namespace of its
// own, with no LD_LIBRARY_PATH; skips the test where this system allows no such namespace
// or the tool is no Linux program run by its path alone.
class WithoutProc : public ::testing::Test {
protected:
  void SetUp() override {
    if (toolIsWindowsBuild() || toolCommand().size() != 1) GTEST_SKIP() << "the tool runs under Wine or an emulator";
    // They read /proc/self/exe and /proc/self/maps, and warn on standard error without them.
    if (underSanitizer) GTEST_SKIP() << "the sanitizers' runtime needs /proc";
    if (runProcess(wrapped({"test", "!", "-e", "/proc/self"}), {}).exitStatus != 0)
      GTEST_SKIP() << "no mount namespace without /proc here: unshare -m or umount is refused";
  }

  static ToolRun run(const std::vector<std::string>& command, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory) {
    return runProcess(wrapped(command), arguments, workingDirectory);
  }

private:
  static std::vector<std::string> wrapped(const std::vector<std::string>& command) {
    std::vector<std::string> all = {
        "env", "-u", "LD_LIBRARY_PATH", "unshare", "-m", "sh", "-c", "umount -l /proc 2>/dev/null && exec \"$@\"",
        "sh"};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
};

// The tool finds its folder by the path it was started by, relative here, whatever name
// the caller gives it in argv[0].
TEST_F(WithoutProc, LibraryBesideTheToolIsLoaded) {
  TempDir folder, work;
  TestDatabase(work / "db").close();
  const std::string tool = copyTool(folder.path()).back();
  copyToolLibrary(folder.path());
  const std::string relative = fs::relative(tool, work.path()).string();
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{relative},
        {"python3", "-c", "import os, sys; os.execv(sys.argv[1], ['x'] + sys.argv[2:])", relative}}) {
    ToolRun run = WithoutProc::run(command, {"db", "1"}, work.path());
    EXPECT_EQ(run.out, "false\n") << command.front();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

// Started from a descriptor, the tool has no path of its own to go by (/dev/fd/N, which
// leads through /proc): the advice says what is missing.
TEST_F(WithoutProc, ToolThatCannotFindItsFolderSaysWhy) {
  TempDir folder, work;
  TestDatabase(work / "db").close();
  const std::string tool = copyTool(folder.path()).back();
  copyToolLibrary(folder.path());
  ToolRun run = WithoutProc::run(
      {"python3", "-c",
       "import os, sys; os.execve(os.open(sys.argv[1], os.O_RDONLY), ['x'] + sys.argv[2:], os.environ)", tool},
      {"db", "1"}, work.path());
  ASSERT_EQ(run.err, "");
  if (run.out == "false\n") GTEST_SKIP() << "the system's library search finds a " << toolLibraryFileName();
  EXPECT_EQ(firstLine(run.out),
            "Failed to load ObjectBox library. This tool's own folder could not be found (neither /proc/self/exe "
            "(is /proc mounted?) nor the path it was started by names its file), so it was looked for only as "
            "libobjectbox.so through the system's library search (never in the working directory). Put the "
            "ObjectBox C library, version 0.18.0 or later (the objectbox-clib package of the Python package "
            "registry), where that search finds it.");
  EXPECT_EQ(linesOf(run.out).at(1).rfind("Invalid argument(s): Failed to load dynamic library 'libobjectbox.so': ", 0),
            0u)
      << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
