#include "tool_platform.h"

#include <filesystem>

#include "tool_process.h"

namespace results_reader {

namespace {

namespace fs = std::filesystem;

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The tool's own file: the last word of the command that runs it.
std::string toolFile() { return toolCommand().back(); }

// The tests run on Linux, so a Windows build runs under Wine.
bool toolRunsUnderWine() { return toolIsWindowsBuild(); }

}  // namespace

bool toolIsWindowsBuild() { return endsWith(toolFile(), ".exe"); }

std::string toolLibraryFileName() { return toolIsWindowsBuild() ? "objectbox.dll" : "libobjectbox.so"; }

std::string librarySearchSetting(const std::string& folder) {
  return toolRunsUnderWine() ? "WINEPATH=Z:" + folder : "LD_LIBRARY_PATH=" + folder;
}

std::vector<std::string> copyTool(const std::string& folder) {
  std::vector<std::string> command = toolCommand();
  const fs::path copy = fs::path(folder) / fs::path(command.back()).filename();
  fs::copy_file(command.back(), copy);
  command.back() = copy.string();
  return command;
}

void copyToolLibrary(const std::string& folder) {
  const fs::path tool = toolFile();
  fs::copy_file(tool.parent_path() / toolLibraryFileName(), fs::path(folder) / toolLibraryFileName());
}

}  // namespace results_reader
