#include "modes/record_list_reads.h"

#include <algorithm>
#include <system_error>

#include "report/crash_handler.h"

namespace results_reader {

namespace {

RecordLists readLists(ResultsRepository& repository, const ResultDetail& record) {
  RecordLists lists;
  lists.measureValues = repository.getMeasureValues(record);
  lists.flawedValues = repository.getFlawedValues(record);
  return lists;
}

// Below this many stored objects still to read, starting threads costs more than it saves.
constexpr std::size_t objectsWorthThreads = 16384;
constexpr std::size_t mostThreads = 8;

}  // namespace

RecordListReads::RecordListReads(ResultsRepository& repository, std::vector<const ResultDetail*> records)
    : repository_(repository), records_(std::move(records)) {}

RecordListReads::~RecordListReads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

Outcome<RecordLists> RecordListReads::next() {
  const std::size_t index = taken_;
  if (threads_.empty()) {
    taken_ = index + 1;  // no thread reads it yet
    RecordLists lists = readLists(repository_, *records_.at(index));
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
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t count = std::min({cores, mostThreads, remaining});
  if (count < 2 || firstListsLength * remaining < objectsWorthThreads) return;
  slots_.resize(records_.size());
  claimed_ = 1;
  window_ = 2 * count;
  threads_.reserve(count);
  // A machine that refuses more threads keeps those it gave; with none, the caller reads.
  try {
    for (std::size_t i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        prepareThreadForCrashes();
        readOnThisThread();
      });
  } catch (const std::system_error&) {
  }
}

void RecordListReads::readOnThisThread() {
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
    Outcome<RecordLists> lists = Outcome<RecordLists>::of([&] { return readLists(repository_, *records_[index]); });
    {
      std::lock_guard lock(mutex_);
      readFailed_ = readFailed_ || lists.failed();
      slots_[index] = std::move(lists);
    }
    changed_.notify_all();
  }
}

}  // namespace results_reader
