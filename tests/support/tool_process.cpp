/*
 * Runs a command as a child process and gathers its two output streams, its exit status and
 * whether it ran out of time. A run goes through fixed stages: pipes and spawn, an optional wait
 * for the output pipe to fill, reading both streams together until they end, then reaping the
 * child. One deadline, set right after the spawn, bounds the waiting in these stages, and a child
 * that exceeds it is killed with its whole process group. Around this stand helpers that choose
 * the tool's command, make temporary folders and check the shape of a failure report.
 */
#include "tool_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace results_reader {

#ifndef RESULTS_READER_BUILT_TOOL
#error "RESULTS_READER_BUILT_TOOL names the tool under test"
#endif

std::vector<std::string> toolCommand() {
  const char* configured = std::getenv("RESULTS_READER_TOOL");
  std::vector<std::string> words;
  if (configured == nullptr || *configured == '\0') return {RESULTS_READER_BUILT_TOOL};
  // The words are split at white space with no quoting, so "wine /a/results-reader.exe" gives two
  // words and a path with a blank in it cannot be given.
  std::istringstream in(configured);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> toolCommandWithReaders(int readers) {
  std::vector<std::string> command = {"env", "RESULTS_READER_TEST_READERS=" + std::to_string(readers)};
  for (const std::string& word : toolCommand()) command.push_back(word);
  return command;
}

namespace {

ToolRun runProcessOnce(const std::vector<std::string>& command, const std::vector<std::string>& arguments,
                       const RunOptions& options) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  // The flag belongs to the pipe, so the tool's end is non-blocking too.
  if (options.nonBlockingOutput) fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
  std::vector<std::string> words = command;
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must therefore stay unchanged until the spawn.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Without these two closes the child would hold a reading end of its own pipes, and its writes
  // would not fail once the test closes its ends.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its pid, so that kill(-pid) also
  // reaches what a launcher such as sh or wine started in that group, and not the test itself.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  // The failure comes back as the return value, not in errno. The first word is searched for in
  // PATH, which lets a command start with a bare "env" or "sh".
  int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The test must give up its writing ends, or the reads below would never see the end of the
  // streams.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + words[0]);
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  ToolRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  if (options.outputClosedAtOnce) {
    close(fds[0].fd);
    // poll skips an entry with a negative descriptor, so the loop below goes on with standard
    // error alone.
    fds[0].fd = -1;
    --open;
  }
  const auto ended = [&] {
    siginfo_t end{};
    // WNOWAIT leaves the ended child unreaped, so its pid stays valid and waitpid below still gets
    // the status. While the child runs, waitid also returns 0, but si_pid stays 0.
    return waitid(P_PID, static_cast<id_t>(pid), &end, WEXITED | WNOHANG | WNOWAIT) == 0 && end.si_pid == pid;
  };
  if (options.readOnceFull || options.whenOutputFull) {
    // A late reader: the tool meets a full pipe and must wait for room, and a while longer.
    constexpr int pipeCapacity = 65536;
    bool full = false;
    for (int available = 0; Clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
      // FIONREAD tells how many bytes wait in the pipe without taking any, so the pipe stays full
      // for the callbacks.
      if (ioctl(out[0], FIONREAD, &available) == 0 && available >= pipeCapacity) full = true;
      if (full || ended()) break;
    }
    if (full && options.whileFull) options.whileFull();
    if (full && options.whenOutputFull) {
      // Nothing is read until the child has ended or the deadline passes, so the callback's effect
      // is seen on a tool that gets no room to write.
      options.whenOutputFull(pid);
      while (!ended() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  char buffer[65536];
  // Both streams are read in turn as data arrives: reading one to its end first could leave the
  // child blocked on the other's full pipe.
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill(-pid, SIGKILL);
      run.timedOut = true;
      break;
    }
    // A timeout or an interrupting signal just leads back to the deadline check.
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as well as data: read then returns what is left and, after that, 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = 0;
  // A process that closed its output may still run: it gets until the deadline to end.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      run.timedOut = true;
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A death by signal is told as a shell tells it: SIGKILL, 9, gives 137.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Seldom, under load, Wine ends a run with status 1 before the program has printed a byte
// to either stream (seen about once in a few thousand runs, with every library release).
// The tool ends every run with status 0, and a crash with the signal's or the exception's
// code, so such an end is not the tool's: a plain run that ends so is run once more, and
// the test's log says so. Runs that act on the tool while it runs are not repeated.
bool wineEndedTheRunUnstarted(const std::vector<std::string>& command, const RunOptions& options, const ToolRun& run) {
  const bool throughWine = std::any_of(command.begin(), command.end(), [](const std::string& word) {
    return word == "wine" || word.ends_with("/wine");
  });
  const bool plain = !options.readOnceFull && !options.whenOutputFull && !options.outputClosedAtOnce;
  return throughWine && plain && !run.timedOut && run.exitStatus == 1 && run.out.empty() && run.err.empty();
}

}  // namespace

ToolRun runProcess(const std::vector<std::string>& command, const std::vector<std::string>& arguments,
                   const RunOptions& options) {
  ToolRun run = runProcessOnce(command, arguments, options);
  if (wineEndedTheRunUnstarted(command, options, run)) {
    std::fprintf(stderr, "note: Wine ended a run with status 1 and no output; it runs once more\n");
    // The second result stands whatever it is, so a run that fails the same way twice reaches the
    // test.
    run = runProcessOnce(command, arguments, options);
  }
  return run;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "results-reader-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string toolBesideLibrary(const std::string& folder, const std::string& library) {
  namespace fs = std::filesystem;
  const fs::path tool = fs::path(folder) / "results-reader";
  // Overwriting lets one folder serve again with another library. The built tool is copied here,
  // whatever RESULTS_READER_TOOL says.
  fs::copy_file(RESULTS_READER_BUILT_TOOL, tool, fs::copy_options::overwrite_existing);
  fs::copy_file(library, fs::path(folder) / "libobjectbox.so", fs::copy_options::overwrite_existing);
  return tool.string();
}

// Text without a line break is returned whole, since find then gives npos.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void expectReport(const ToolRun& run, const std::string& first) {
  EXPECT_EQ(firstLine(run.out), first);
  // 13 is the length of "\nStacktrace: ". The min keeps substr from throwing when the output is
  // shorter than the expected line.
  EXPECT_EQ(run.out.substr(std::min(first.size(), run.out.size()), 13), "\nStacktrace: ") << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line break adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace results_reader
