// The call stack of the failure report, in runs of the tool: one line per frame, innermost
// first, each naming its function where the binary has the name, and its module and offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tool_process.h"

using namespace results_reader;

namespace {

TEST(CallStackRun, EveryFrameHasItsLineAndTheToolsOwnFunctionsAreNamed) {
  TempDir work;
  const ToolRun run = runResultsReader({}, work.path());
  const std::size_t start = run.out.find("\nStacktrace: ");
  ASSERT_NE(start, std::string::npos) << run.out;
  std::istringstream frames(run.out.substr(start + 13));

  const std::string tool = std::filesystem::path(toolCommand().back()).filename().string();
  const std::regex frame(R"(#(\d+) (.+) \(([^()]+)\+0x[0-9a-f]+\))");
  int count = 0;
  bool entryNamed = false;
  for (std::string line; std::getline(frames, line); ++count) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, frame)) << line;
    EXPECT_EQ(parts[1], std::to_string(count)) << line;
    if (parts[2].str().rfind("results_reader::runTool(", 0) == 0) entryNamed = parts[3] == tool;
  }
  EXPECT_GT(count, 2);
  EXPECT_TRUE(entryNamed) << "no frame names runTool in " << tool << ":\n" << run.out;
}

}  // namespace
