#pragma once
// Another process writing to a test's store, through the store-writer program beside the
// test program (tests/helpers/store_writer.cpp): what a writer does to the tool, or to a
// store open in the test process, can be shown only from a process of its own.
#include <sys/types.h>
#include <cstdint>
#include <string>

namespace results_reader {

// The writer at work on the store in `directory` from the moment it is made until it goes
// (ten minutes at most): in `WriterProcess::holding`, it holds a write transaction, as the
// writing software does while it commits a batch; in `WriterProcess::committingOlder`, it
// commits one object after another with the model of an older version of that software.
// In `WriterProcess::committingUpdates` it writes the store anew and commits, again and
// again, updates that change many objects together: commit n gives the three records of
// result 7 (names "a", "b", "c", 20 measure values each, of value n, prefix "none",
// precision '0', mark "No") the unit "u<n>" and its discharging interval start and end n;
// and moves the first record of the store ("P") and the last ("Q") together to result 2
// for an odd n, to result 1 for an even one, so that one committed state holds exactly one
// of results 1 and 2. Results 1000 to 1099 and 2000 to 2099 lie between, a record each. In
// `WriterProcess::keepingReading` it holds 100 of the reader table's 126 slots, reading in
// each again and again, as a busy writing software's own readers do, and begins a
// transaction on a new thread every millisecond; `stop` tells how many of those the library
// refused ("refused N of M").
class WriterProcess {
public:
  static constexpr const char* holding = "hold";
  static constexpr const char* committingOlder = "commit-older";
  static constexpr const char* committingUpdates = "commit-updates";
  static constexpr const char* keepingReading = "read";

  WriterProcess(const std::string& directory, const char* mode);
  ~WriterProcess();
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  // Stops the writer and returns what it printed after it began its work.
  std::string stop();

private:
  pid_t pid_ = -1;
  int input_ = -1;  // the writer's standard input; closing it stops the writer
  int output_ = -1;
};

}  // namespace results_reader
