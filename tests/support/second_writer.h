#pragma once
// Another process writing to a test's store, through the store-writer program beside the
// test program (tests/helpers/store_writer.cpp): what a writer does to the tool, or to a
// store open in the test process, can be shown only from a process of its own.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace results_reader {

// Holds a write transaction on the store in `directory` from the moment it is made until
// it goes (and for a minute at most), as the writing software does while it commits.
class HeldWriteTransaction {
public:
  explicit HeldWriteTransaction(const std::string& directory);
  ~HeldWriteTransaction();
  HeldWriteTransaction(const HeldWriteTransaction&) = delete;
  HeldWriteTransaction& operator=(const HeldWriteTransaction&) = delete;

private:
  pid_t pid_ = -1;
  int input_ = -1;  // the writer's standard input; closing it ends the transaction
};

// Puts, from another process, a MeasureValues whose relation points at ResultDetail
// `owner`; returns its id.
std::uint64_t putMeasureValueFromAnotherProcess(const std::string& directory, std::uint64_t owner);

}  // namespace results_reader
