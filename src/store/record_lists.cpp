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

StorageGeneration generationOf(const entity::ResultDetail& record,
                               const std::vector<entity::MeasureValues>& measureValues,
                               const std::vector<entity::FlawedValue>& flawedValues) {
  if (!measureValues.empty()) return StorageGeneration::measureValues;
  if (!flawedValues.empty()) return StorageGeneration::flawedValueRecords;
  if (!record.flawedValuesString.empty()) return StorageGeneration::flawedValuesText;
  return StorageGeneration::none;
}

// Measure values first, then flawed-value records, both before the generation is chosen;
// then the formatter records, of a generation that uses them.
StoredSubmeasure readWhole(ResultsRepository& repository, SnapshotReader& reader, const entity::ResultDetail& record) {
  StoredSubmeasure stored;
  stored.record = &record;
  stored.measureValues = repository.getMeasureValues(record, reader);
  stored.flawedValues = repository.getFlawedValues(record, reader);
  stored.generation = generationOf(record, stored.measureValues, stored.flawedValues);
  if (stored.generation == StorageGeneration::flawedValueRecords ||
      stored.generation == StorageGeneration::flawedValuesText)
    stored.formatters = repository.getValueFormatterInfo(record, reader);
  return stored;
}

}  // namespace

Outcome<StoredSubmeasure> GroupRecords::next() {
  std::optional<Outcome<StoredSubmeasure>>& read = read_.at(steps_.next());
  Outcome<StoredSubmeasure> stored = *std::move(read);
  read.reset();
  return stored;
}

void workOnGroups(ResultsRepository& repository, const std::vector<std::vector<const entity::ResultDetail*>>& groups,
                  const GroupWork& work) {
  std::vector<const entity::ResultDetail*> records;
  std::vector<std::size_t> steps;
  for (const std::vector<const entity::ResultDetail*>& group : groups) {
    records.insert(records.end(), group.begin(), group.end());
    steps.push_back(group.size());
  }
  std::vector<std::optional<Outcome<StoredSubmeasure>>> read(records.size());
  OrderedWork reads(
      repository.snapshot(), steps,
      [&](SnapshotReader& reader, std::size_t record) {
        read[record] = Outcome<StoredSubmeasure>::of([&] { return readWhole(repository, reader, *records[record]); });
        return !read[record]->failed();
      },
      // The first lists read tell how much the others may hold.
      [&](std::size_t first) {
        const StoredSubmeasure& stored = read[first]->value();
        const std::size_t left = records.size() - first - 1;
        const std::uint64_t objects =
            std::uint64_t{stored.measureValues.size() + stored.flawedValues.size()} * left * scanObjectsPerExportObject;
        return std::min(repository.snapshot().readersWorth(objects), left + 1);
      });
  reads.run([&](std::size_t group, PieceSteps& pieceSteps) {
    GroupRecords groupRecords(pieceSteps, read);
    return work(group, groupRecords);
  });
}

}  // namespace results_reader
