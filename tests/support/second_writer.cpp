/*
 * Starts the store-writer program as a child process with a pipe on its standard input and another
 * on its standard output. The constructor returns only after the child has printed a line, so a
 * test can rely on the writer being at work. `stop` ends the child by closing its input, then
 * collects the remaining output and the process; the destructor does the same.
 */
#include "second_writer.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "store/objectbox/library_loader.h"
#include "tool_process.h"

extern char** environ;

namespace results_reader {

namespace {

std::string writerProgram() { return executableFolder() + "store-writer"; }

}  // namespace

WriterProcess::WriterProcess(const std::string& directory, const char* mode) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // If the child kept the write end of its own input, it would never see that input end when the
  // parent closes its copy.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = writerProgram(), dir = directory, modeWord = mode;
  char* argv[] = {program.data(), dir.data(), modeWord.data(), nullptr};
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // While the parent held this write end, `read` would not report the end of output after the
  // child exits.
  close(out[1]);
  input_ = in[1];
  if (spawned != 0) {
    close(out[0]);
    close(input_);
    throw std::runtime_error("cannot start " + program);
  }
  // The writer is at work once it says so; a writer that cannot begin ends.
  std::string said;
  pollfd ready{out[0], POLLIN, 0};
  char buffer[64];
  while (said.find('\n') == std::string::npos && poll(&ready, 1, 20000) > 0) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  output_ = out[0];
  if (said.empty() || said.back() != '\n') {
    // A constructor that throws gets no destructor call, so the pipes and the child are released
    // here.
    this->~WriterProcess();
    throw std::runtime_error("the store writer did not begin its work on " + directory);
  }
}

std::string WriterProcess::stop() {
  if (input_ >= 0) close(input_);
  input_ = -1;
  std::string said;
  char buffer[256];
  // Output is drained before the wait, since a child blocked on a full pipe would never exit.
  for (ssize_t n; output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  if (output_ >= 0) close(output_);
  output_ = -1;
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  // Resetting each member makes a second call harmless, as when the destructor follows an explicit
  // `stop`.
  pid_ = -1;
  return said;
}

WriterProcess::~WriterProcess() { stop(); }

}  // namespace results_reader
