#pragma once
// Runs the built tool as a separate process and captures what it prints.
#include <string>
#include <vector>

namespace results_reader {

struct ToolRun {
  std::string out;
  std::string err;
  int exitStatus = -1;
  bool timedOut = false;  // killed at the time limit
};

// How long a run may take before it is killed, so that no hang stalls the suite.
inline constexpr int defaultTimeLimitSeconds = 60;

// The tool under test: RESULTS_READER_TOOL when set (a command whose words are separated by
// blanks, such as "wine /path/results-reader.exe"), else the tool built beside the tests.
std::vector<std::string> toolCommand();

// Runs `command` followed by `arguments` in `workingDirectory` (the current one when
// empty), with standard input closed, for at most `timeLimitSeconds`.
ToolRun runProcess(const std::vector<std::string>& command, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory = "", int timeLimitSeconds = defaultTimeLimitSeconds);

inline ToolRun runResultsReader(const std::vector<std::string>& arguments, const std::string& workingDirectory = "",
                                int timeLimitSeconds = defaultTimeLimitSeconds) {
  return runProcess(toolCommand(), arguments, workingDirectory, timeLimitSeconds);
}

// A new empty folder, removed with everything in it when the owner goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Copies the built tool and `library` (saved as the file name the tool loads) into
// `folder`; returns the copy's path. The copy loads that library from beside itself.
std::string toolBesideLibrary(const std::string& folder, const std::string& library);

// The first line of a text, without its line break.
std::string firstLine(const std::string& text);

}  // namespace results_reader
