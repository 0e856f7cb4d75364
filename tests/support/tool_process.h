#pragma once
// Runs the built tool as a separate process and captures what it prints.
#include <functional>
#include <string>
#include <vector>

namespace results_reader {

struct ToolRun {
  std::string out;
  std::string err;
  int exitStatus = -1;  // 128 + the signal for a process that a signal ended
  bool timedOut = false;  // it ran too long and was killed
};

// How a run's standard output is read, and how long the run may take.
struct RunOptions {
  std::string workingDirectory;  // the current one when empty
  bool nonBlockingOutput = false;  // the output pipe is in non-blocking mode, as some callers leave it
  bool readOnceFull = false;  // the output is first read when the pipe is full, or the tool ended
  // With `readOnceFull`: called once the pipe is full, while the tool waits to write more.
  std::function<void()> whileFull = nullptr;
  bool outputClosedAtOnce = false;  // the reader closes the output before the tool writes
  // Called, with the tool's process id, once the output pipe is full and the tool waits to
  // write more; the output is then read only once the tool has ended.
  std::function<void(int)> whenOutputFull = {};
  int timeoutMs = 120000;  // the tool and everything it started are killed then
};

// The tool under test: RESULTS_READER_TOOL when set (a command whose words are separated by
// blanks, such as "wine /path/results-reader.exe"), else the tool built beside the tests.
std::vector<std::string> toolCommand();

// Runs `command` followed by `arguments`, with standard input closed, in a process group
// of its own, which is killed when the run takes longer than allowed: a hang fails the test
// rather than stalling the suite.
ToolRun runProcess(const std::vector<std::string>& command, const std::vector<std::string>& arguments,
                   const RunOptions& options);
inline ToolRun runProcess(const std::vector<std::string>& command, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory = "") {
  return runProcess(command, arguments, RunOptions{.workingDirectory = workingDirectory});
}

inline ToolRun runResultsReader(const std::vector<std::string>& arguments, const std::string& workingDirectory = "") {
  return runProcess(toolCommand(), arguments, workingDirectory);
}

// The tool under test, told how many read transactions it reads in side by side, its
// calling thread's among them, whatever the store's size: 1 reads on the calling thread
// alone. A build with the test hooks takes the number from RESULTS_READER_TEST_READERS.
std::vector<std::string> toolCommandWithReaders(int readers);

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

// Expects the run to have printed the failure report alone, whose first line is `first`,
// with nothing on standard error and exit status 0.
void expectReport(const ToolRun& run, const std::string& first);

// The lines of `text`, without their line breaks.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace results_reader
