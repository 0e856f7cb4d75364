/*
 * Works out how the tests must handle the tool from its command alone: a last word that ends in
 * .exe means a Windows build run under Wine, any other a Linux build. Library names, search
 * settings and path forms all follow from that one check. A temporary folder object settles at
 * construction who owns the folder, and that decides both how the tool's command is wrapped and
 * how much the destructor removes. A test runs the tool with the command the object returns and
 * then looks on disk for the copies.
 */
#include "tool_platform.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "tool_process.h"

namespace results_reader {

namespace {

namespace fs = std::filesystem;

// The tool's own file: the last word of the command that runs it.
std::string toolFile() { return toolCommand().back(); }

// The tests run on Linux, so a Windows build runs under Wine.
bool toolRunsUnderWine() { return toolIsWindowsBuild(); }

}  // namespace

bool toolIsWindowsBuild() { return toolFile().ends_with(".exe"); }

std::string toolLibraryFileName() { return toolIsWindowsBuild() ? "objectbox.dll" : "libobjectbox.so"; }

std::string librarySearchSetting(const std::string& folder) {
  return toolRunsUnderWine() ? "WINEPATH=Z:" + folder : "LD_LIBRARY_PATH=" + folder;
}

std::vector<std::string> copyTool(const std::string& folder) {
  std::vector<std::string> command = toolCommand();
  const fs::path copy = fs::path(folder) / fs::path(command.back()).filename();
  fs::copy_file(command.back(), copy);
  // Just the last word changes, so a launcher before it stays: for folder /b, "wine
  // /a/results-reader.exe" becomes "wine /b/results-reader.exe".
  command.back() = copy.string();
  return command;
}

void copyToolLibrary(const std::string& folder) {
  const fs::path tool = toolFile();
  fs::copy_file(tool.parent_path() / toolLibraryFileName(), fs::path(folder) / toolLibraryFileName());
}

namespace {

// The Unix path as Wine names it: drive Z: is the root.
std::string windowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

// Wine's temporary folder for its user: C:\users\USER\Temp (or AppData\Local\Temp).
std::string wineTemporaryFolder() {
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  // WINEPREFIX wins over HOME; with neither set, the root is the relative path .wine.
  const fs::path root = prefix != nullptr ? fs::path(prefix) : fs::path(home != nullptr ? home : "") / ".wine";
  for (const auto& user : fs::directory_iterator(root / "drive_c/users"))
    for (const char* temp : {"Temp", "AppData/Local/Temp"})
      if (fs::is_directory(user.path() / temp)) return (user.path() / temp).string();
  throw std::runtime_error("no temporary folder in " + root.string());
}

}  // namespace

ToolTemporaryFolder::ToolTemporaryFolder() : own_(!toolIsWindowsBuild()) {
  if (own_) {
    std::string pattern = (fs::temp_directory_path() / "results-reader-temp-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  } else {
    path_ = wineTemporaryFolder();
    // Copies left by an earlier run would otherwise turn up in copies().
    fs::remove_all(copiesFolder());
  }
}

ToolTemporaryFolder::ToolTemporaryFolder(std::string folder) : path_(std::move(folder)), own_(false), given_(true) {
  fs::remove_all(copiesFolder());
}

ToolTemporaryFolder::~ToolTemporaryFolder() {
  std::error_code ignored;
  // A folder not made here belongs to Wine or to the caller, so just the tool's subfolder goes.
  // The error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(own_ ? path_ : copiesFolder(), ignored);
}

std::vector<std::string> ToolTemporaryFolder::toolCommand() const {
  if (given_ && toolRunsUnderWine()) {
    std::vector<std::string> command = results_reader::toolCommand();
    const std::string tool = windowsPath(command.back());
    command.back() = "cmd.exe";
    // No blank before "&&", which would end the value.
    const std::string folder = windowsPath(path_);
    command.insert(command.end(), {"/c", "set TMP=" + folder + "&& set TEMP=" + folder + "&& " + tool});
    return command;
  }
  // Wine keeps its server's socket in TMPDIR: another one there would start another server.
  if (!own_ && !given_) return results_reader::toolCommand();
  std::vector<std::string> command = {"env", "TMPDIR=" + path_};
  for (const std::string& word : results_reader::toolCommand()) command.push_back(word);
  return command;
}

std::string ToolTemporaryFolder::copiesFolder() const {
  return path_ + (toolIsWindowsBuild() ? "/results-reader" : "/results-reader-" + std::to_string(geteuid()));
}

std::vector<std::string> ToolTemporaryFolder::copies() const {
  std::vector<std::string> found;
  std::error_code missing;
  // A folder that does not exist yet sets the error code and ends the loop at once, so the result
  // is empty rather than an exception.
  for (fs::recursive_directory_iterator entry(copiesFolder(), missing), end; !missing && entry != end;
       entry.increment(missing))
    if (entry->path().filename() == "data.mdb") found.push_back(entry->path().parent_path().string());
  return found;
}

}  // namespace results_reader
