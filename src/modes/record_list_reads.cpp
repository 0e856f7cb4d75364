#include "modes/record_list_reads.h"

#include <algorithm>
#include <cstdint>

#include "store/snapshot/reading_threads.h"

namespace results_reader {

namespace {

// An object the export reads, builds and encodes costs about as much as six that the scan
// reads: threads paid off from about 4,096 objects still to read, measured on exports of
// four names of one record each, which take 4.6 ms on one thread and 4.7 on several with
// 3,072 objects after the first record's, 6.4 against 5.9 ms with 6,144 (bench/README.md).
constexpr std::uint64_t scanObjectsPerExportObject = 6;

}  // namespace

RecordLists ListReader::lists(const ResultDetail& record) {
  RecordLists lists;
  lists.measureValues = repository_.getMeasureValues(record, reader_);
  lists.flawedValues = repository_.getFlawedValues(record, reader_);
  return lists;
}

std::vector<ValueFormatterInfoObjectbox> ListReader::formatters(const ResultDetail& record) {
  return repository_.getValueFormatterInfo(record, reader_);
}

Outcome<RecordLists> GroupReads::next() { return reads_.next(group_, reader_); }

RecordListReads::RecordListReads(ResultsRepository& repository, std::vector<std::vector<const ResultDetail*>> groups)
    : repository_(repository) {
  for (const std::vector<const ResultDetail*>& records : groups) {
    Group& group = groups_.emplace_back();
    group.first = group.taken = group.claimed = records_.size();
    records_.insert(records_.end(), records.begin(), records.end());
    group.end = records_.size();
  }
  slots_.resize(records_.size());
  limit_ = groups_.size();
  begun_.reserve(mostReaders);  // a group at most on each thread: no thread allocates here
}

RecordListReads::~RecordListReads() {
  {
    std::lock_guard lock(mutex_);
    limit_ = 0;
  }
  changed_.notify_all();
  if (threaded_) repository_.snapshot().waitForThreads();
}

void RecordListReads::run(const Work& work) {
  work_ = &work;
  ListReader reader(repository_, repository_.snapshot().reader());
  workOnThisThread(reader);
  if (threaded_) repository_.snapshot().waitForThreads();
}

void RecordListReads::workOnThisThread(ListReader& reader) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (nextGroup_ < limit_) {
      const std::size_t group = nextGroup_++;
      begun_.push_back(group);
      // Its first record is for its work to read, at once.
      Group& begun = groups_[group];
      if (begun.claimed < begun.end) slots_[begun.claimed++].read = Read::byWork;
      lock.unlock();
      GroupReads reads(*this, group, reader);
      const bool wentThrough = (*work_)(group, reads);
      lock.lock();
      begun_.erase(std::find(begun_.begin(), begun_.end(), group));
      if (!wentThrough) limit_ = std::min(limit_, group + 1);
      // What a failed group's work left of its records read ahead is never taken.
      for (std::size_t record = begun.taken; record < begun.claimed; ++record) {
        if (slots_[record].read != Read::ahead && slots_[record].read != Read::done) continue;
        --ahead_;
        slots_[record].lists.reset();
      }
      if (threaded_) changed_.notify_all();
      continue;
    }
    if (const std::optional<std::size_t> found = groupToReadAhead()) {
      Group& group = groups_[*found];
      const std::size_t record = group.claimed++;
      slots_[record].read = Read::ahead;
      ++ahead_;
      lock.unlock();
      Outcome<RecordLists> lists = Outcome<RecordLists>::of([&] { return reader.lists(*records_[record]); });
      lock.lock();
      group.failed = group.failed || lists.failed();
      slots_[record].lists = std::move(lists);
      slots_[record].read = Read::done;
      changed_.notify_all();
      continue;
    }
    if (!threaded_ || nothingLeftToRead()) return;
    changed_.wait(lock);
  }
}

std::optional<std::size_t> RecordListReads::groupToReadAhead() const {
  if (ahead_ >= window_) return std::nullopt;
  std::optional<std::size_t> found;
  std::size_t mostLeft = 0;
  for (std::size_t g : begun_) {
    const Group& group = groups_[g];
    if (g >= limit_ || group.failed) continue;
    const std::size_t left = group.end - group.claimed;
    if (left > mostLeft) {
      found = g;
      mostLeft = left;
    }
  }
  return found;
}

bool RecordListReads::nothingLeftToRead() const {
  return std::none_of(begun_.begin(), begun_.end(), [&](std::size_t g) {
    return g < limit_ && !groups_[g].failed && groups_[g].claimed < groups_[g].end;
  });
}

Outcome<RecordLists> RecordListReads::next(std::size_t g, ListReader& reader) {
  std::unique_lock lock(mutex_);
  Group& group = groups_[g];
  const std::size_t record = group.taken++;
  Slot& slot = slots_.at(record);
  if (slot.read == Read::none || slot.read == Read::byWork) {
    slot.read = Read::byWork;
    group.claimed = std::max(group.claimed, record + 1);
    const bool first = !decided_;
    decided_ = true;
    lock.unlock();
    Outcome<RecordLists> lists = Outcome<RecordLists>::of([&] { return reader.lists(*records_[record]); });
    // The first lists read tell how much the others may hold.
    if (first && !lists.failed()) {
      const RecordLists& read = lists.value();
      startThreads(read.measureValues.size() + read.flawedValues.size(), records_.size() - record - 1);
    }
    return lists;
  }
  --ahead_;
  changed_.notify_all();  // the window moved on
  changed_.wait(lock, [&] { return slot.read == Read::done; });
  Outcome<RecordLists> lists = *std::move(slot.lists);
  slot.lists.reset();
  return lists;
}

// The first lists are read by the calling thread, before any other thread takes part. The
// snapshot may grant fewer threads than asked for, or none, and may have more, from the
// scan of the records: the work is done on those it has.
void RecordListReads::startThreads(std::size_t firstListsLength, std::size_t recordsLeft) {
  const std::uint64_t objects = std::uint64_t{firstListsLength} * recordsLeft * scanObjectsPerExportObject;
  const std::size_t readers = std::min(readersWorth(objects), recordsLeft + 1);
  if (readers < 2) return;
  Snapshot& snapshot = repository_.snapshot();
  snapshot.open(readers);
  if (snapshot.readingThreads() == 0) return;
  {
    std::lock_guard lock(mutex_);
    threaded_ = true;
    window_ = 2 * (snapshot.readingThreads() + 1);  // two for each thread, the calling one among them
  }
  snapshot.startOnThreads([this](SnapshotReader& reader) {
    ListReader lists(repository_, reader);
    workOnThisThread(lists);
  });
}

}  // namespace results_reader
