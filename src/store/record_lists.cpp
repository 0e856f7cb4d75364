#include "store/record_lists.h"

#include <algorithm>
#include <cstdint>

namespace results_reader {

namespace {

// An object the export reads, builds and encodes costs about as much as six that the scan
// reads: threads paid off from about 4,096 objects still to read, measured on exports of
// four names of one record each, which take 4.6 ms on one thread and 4.7 on several with
// 3,072 objects after the first record's, 6.4 against 5.9 ms with 6,144 (bench/README.md).
constexpr std::uint64_t scanObjectsPerExportObject = 6;

}  // namespace

RecordLists ListReader::lists(const entity::ResultDetail& record) {
  RecordLists lists;
  lists.measureValues = repository_.getMeasureValues(record, reader_);
  lists.flawedValues = repository_.getFlawedValues(record, reader_);
  return lists;
}

std::vector<entity::ValueFormatterInfoObjectbox> ListReader::formatters(const entity::ResultDetail& record) {
  return repository_.getValueFormatterInfo(record, reader_);
}

Outcome<RecordLists> GroupReads::next() {
  std::optional<Outcome<RecordLists>>& read = lists_.at(steps_.next());
  Outcome<RecordLists> lists = *std::move(read);
  read.reset();
  return lists;
}

void workOnGroups(ResultsRepository& repository, const std::vector<std::vector<const entity::ResultDetail*>>& groups,
                  const GroupWork& work) {
  std::vector<const entity::ResultDetail*> records;
  std::vector<std::size_t> steps;
  for (const std::vector<const entity::ResultDetail*>& group : groups) {
    records.insert(records.end(), group.begin(), group.end());
    steps.push_back(group.size());
  }
  std::vector<std::optional<Outcome<RecordLists>>> lists(records.size());
  OrderedWork reads(
      repository.snapshot(), steps,
      [&](SnapshotReader& reader, std::size_t record) {
        lists[record] =
            Outcome<RecordLists>::of([&] { return ListReader(repository, reader).lists(*records[record]); });
        return !lists[record]->failed();
      },
      // The first lists read tell how much the others may hold.
      [&](std::size_t first) {
        const RecordLists& read = lists[first]->value();
        const std::size_t left = records.size() - first - 1;
        const std::uint64_t objects =
            std::uint64_t{read.measureValues.size() + read.flawedValues.size()} * left * scanObjectsPerExportObject;
        return std::min(repository.snapshot().readersWorth(objects), left + 1);
      });
  reads.run([&](std::size_t group, PieceSteps& pieceSteps) {
    ListReader reader(repository, pieceSteps.reader());
    GroupReads groupReads(pieceSteps, reader, lists);
    return work(group, groupReads);
  });
}

}  // namespace results_reader
