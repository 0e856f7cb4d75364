#pragma once
// The two lists that decide a sub-measurement's generation, its measure values and its
// flawed-value records, read for a sequence of records and handed out in that order. When
// the sequence holds much to read, the lists of the records after the first are read and
// decoded on the reading threads of the run's snapshot, each in its thread's reader, while
// the caller takes them one by one; otherwise every read is made by the caller's thread when it
// asks. Either way a record's lists are read measure values first, and the failure of
// reading them comes with that record's lists, in their outcome.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "report/outcome.h"
#include "store/format/entity/flawed_value.h"
#include "store/format/entity/measure_values.h"
#include "store/format/entity/result_details.h"
#include "store/results_repository.h"

namespace results_reader {

struct RecordLists {
  std::vector<MeasureValues> measureValues;
  std::vector<entity::FlawedValue> flawedValues;
};

class RecordListReads {
public:
  RecordListReads(ResultsRepository& repository, std::vector<const ResultDetail*> records);
  // Lets the reading threads finish the read they are in, and waits for them.
  ~RecordListReads();
  RecordListReads(const RecordListReads&) = delete;
  RecordListReads& operator=(const RecordListReads&) = delete;

  // The lists of the next record of the sequence, or the failure of reading them.
  Outcome<RecordLists> next();

private:
  void startThreads(std::size_t firstListsLength);
  void readOnThisThread(SnapshotReader& reader);

  ResultsRepository& repository_;
  const std::vector<const ResultDetail*> records_;
  std::mutex mutex_;
  std::size_t taken_ = 0;  // the records handed out; changed under the lock once threads run
  std::condition_variable changed_;
  std::vector<std::optional<Outcome<RecordLists>>> slots_;  // by record, filled by the threads
  std::size_t claimed_ = 0;  // the next record for a thread to read
  std::size_t window_ = 0;  // how far ahead of the taker the threads may read
  bool stopping_ = false;
  bool readFailed_ = false;  // a thread's read failed: nothing after it is read
  bool threadsRead_ = false;
};

}  // namespace results_reader
