#pragma once
// Another process writing to a test's store, through the store-writer program beside the
// test program (tests/helpers/store_writer.cpp): what a writer does to the tool, or to a
// store open in the test process, can be shown only from a process of its own.
#include <sys/types.h>
#include <cstdint>
#include <string>

namespace results_reader {

// The writer at work on the store in `directory` from the moment it is made until it goes
// (a minute at most): in `WriterProcess::holding`, it holds a write transaction, as the
// writing software does while it commits a batch; in `WriterProcess::committingOlder`, it
// commits one object after another with the model of an older version of that software.
class WriterProcess {
public:
  static constexpr const char* holding = "hold";
  static constexpr const char* committingOlder = "commit-older";

  WriterProcess(const std::string& directory, const char* mode);
  ~WriterProcess();
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

private:
  pid_t pid_ = -1;
  int input_ = -1;  // the writer's standard input; closing it stops the writer
};

}  // namespace results_reader
