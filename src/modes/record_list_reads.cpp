#include "modes/record_list_reads.h"

#include <algorithm>

#include "store/reading_threads.h"

namespace results_reader {

namespace {

RecordLists readLists(ResultsRepository& repository, const ResultDetail& record, SnapshotReader& reader) {
  RecordLists lists;
  lists.measureValues = repository.getMeasureValues(record, reader);
  lists.flawedValues = repository.getFlawedValues(record, reader);
  return lists;
}

}  // namespace

RecordListReads::RecordListReads(ResultsRepository& repository, std::vector<const ResultDetail*> records)
    : repository_(repository), records_(std::move(records)) {}

RecordListReads::~RecordListReads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (threadsRead_) repository_.snapshot().waitForThreads();
}

Outcome<RecordLists> RecordListReads::next() {
  const std::size_t index = taken_;
  if (!threadsRead_) {
    taken_ = index + 1;  // no thread reads it yet
    RecordLists lists = readLists(repository_, *records_.at(index), repository_.snapshot().reader());
    // The first record's lists, read here, tell how much the others may hold.
    if (index == 0) startThreads(lists.measureValues.size() + lists.flawedValues.size());
    return lists;
  }
  std::unique_lock lock(mutex_);
  taken_ = index + 1;
  changed_.notify_all();  // the window moved on
  changed_.wait(lock, [&] { return slots_.at(index).has_value(); });
  return *std::move(slots_[index]);
}

void RecordListReads::startThreads(std::size_t firstListsLength) {
  const std::size_t remaining = records_.size() - 1;
  // The lists of the others are taken to be about as long as the first's.
  const std::size_t readers = std::min(readersWorth(firstListsLength * remaining), remaining + 1);
  if (readers < 2) return;
  Snapshot& snapshot = repository_.snapshot();
  snapshot.open(readers);
  if (snapshot.readingThreads() == 0) return;
  slots_.resize(records_.size());
  claimed_ = 1;
  window_ = 2 * snapshot.readingThreads();
  threadsRead_ = true;
  snapshot.startOnThreads([this](SnapshotReader& reader) { readOnThisThread(reader); });
}

void RecordListReads::readOnThisThread(SnapshotReader& reader) {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      // After a failed read the export ends at that record: a read of a later one would
      // never be used, and could only crash on a damaged store before the failure is told.
      const auto done = [&] { return stopping_ || readFailed_ || claimed_ >= records_.size(); };
      changed_.wait(lock, [&] { return done() || claimed_ < taken_ + window_; });
      if (done()) return;
      index = claimed_++;
    }
    Outcome<RecordLists> lists =
        Outcome<RecordLists>::of([&] { return readLists(repository_, *records_[index], reader); });
    {
      std::lock_guard lock(mutex_);
      readFailed_ = readFailed_ || lists.failed();
      slots_[index] = std::move(lists);
    }
    changed_.notify_all();
  }
}

}  // namespace results_reader
