#pragma once
// The work of an export on its groups of records, a group being the records of one name: the
// work of a group takes the two lists that decide each record's generation, its measure
// values and its flawed-value records, one record after another in the group's order, and
// the failure of reading them comes with that record's lists, in their outcome. Where there
// is much to read, the groups are worked on side by side on several threads, each group by one
// of them, while a thread without a group of its own reads ahead the lists of a group's later
// records; otherwise the calling thread works on every group in turn, and reads each list
// when its turn comes. The threads are the reading threads of the run's snapshot, and every
// read of the store that the work makes on one of them goes through that thread's reader.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "report/outcome.h"
#include "store/format/entity/flawed_value.h"
#include "store/format/entity/measure_values.h"
#include "store/format/entity/result_details.h"
#include "store/format/entity/value_formatter_info_object_box.h"
#include "store/results_repository.h"

namespace results_reader {

struct RecordLists {
  std::vector<MeasureValues> measureValues;
  std::vector<entity::FlawedValue> flawedValues;
};

// One thread's reads of the store: the calling thread's, or a reading thread's in its reader.
class ListReader {
public:
  ListReader(ResultsRepository& repository, SnapshotReader& reader) : repository_(repository), reader_(reader) {}

  // Measure values first.
  RecordLists lists(const ResultDetail& record);
  std::vector<ValueFormatterInfoObjectbox> formatters(const ResultDetail& record);

private:
  ResultsRepository& repository_;
  SnapshotReader& reader_;
};

class RecordListReads;

// What the work of one group is given: its records' lists, and its thread's reader for
// anything else it reads.
class GroupReads {
public:
  // The lists of the group's next record, or the failure of reading them.
  Outcome<RecordLists> next();
  ListReader& reader() noexcept { return reader_; }

private:
  friend class RecordListReads;
  GroupReads(RecordListReads& reads, std::size_t group, ListReader& reader)
      : reads_(reads), group_(group), reader_(reader) {}

  RecordListReads& reads_;
  std::size_t group_;
  ListReader& reader_;
};

class RecordListReads {
public:
  // The work of one group. It keeps what it makes, and what fails in it, as its own, and
  // tells whether it went through: after a group whose work failed, no later group is begun.
  using Work = std::function<bool(std::size_t group, GroupReads& reads)>;

  // `groups`: the records of each group, in the order the work takes them.
  RecordListReads(ResultsRepository& repository, std::vector<std::vector<const ResultDetail*>> groups);
  // Lets the threads finish what they are doing, and waits for them.
  ~RecordListReads();
  RecordListReads(const RecordListReads&) = delete;
  RecordListReads& operator=(const RecordListReads&) = delete;

  // Does the work of every group, in the groups' order where it is on one thread, and
  // returns once each group begun is done. Its threads are those the snapshot grants.
  void run(const Work& work);

private:
  friend class GroupReads;

  struct Group {
    std::size_t first = 0, end = 0;  // its records, in `records_`
    std::size_t taken = 0;  // the next record its work takes
    std::size_t claimed = 0;  // the records before this one are read, or being read
    bool failed = false;  // a read ahead failed: nothing after it is read ahead
  };
  enum class Read { none, byWork, ahead, done };
  struct Slot {
    Read read = Read::none;
    std::optional<Outcome<RecordLists>> lists;  // read ahead, until its work takes it
  };

  Outcome<RecordLists> next(std::size_t group, ListReader& reader);
  void workOnThisThread(ListReader& reader);
  // The group whose next record may be read ahead now: of those begun, the one with most
  // left to read.
  std::optional<std::size_t> groupToReadAhead() const;
  bool nothingLeftToRead() const;
  void startThreads(std::size_t firstListsLength, std::size_t recordsLeft);

  ResultsRepository& repository_;
  std::vector<const ResultDetail*> records_;
  std::vector<Group> groups_;
  const Work* work_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;  // by record
  std::size_t nextGroup_ = 0;  // the next group to begin
  std::size_t limit_ = 0;  // no group from this one on is begun: one before it failed
  std::vector<std::size_t> begun_;  // the groups begun and not done, one per thread at most
  std::size_t ahead_ = 0;  // lists read ahead, or being read ahead, that their work has not taken
  std::size_t window_ = 0;  // how many may be
  bool decided_ = false;  // whether threads are worth it is decided at the first read
  bool threaded_ = false;  // the snapshot's threads were given the work
};

}  // namespace results_reader
