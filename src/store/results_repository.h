#pragma once
// Where the modes read the store's records (the provider and the snapshot read the store's
// other files). Every read of a run is made in the run's one snapshot of the store, which its
// first read opens (the store with it): the sub-measurements of both modes come from one scan
// of them in the store's order, side by side on the snapshot's readers where the store is
// large; a result's discharging interval from one query; the lists of a sub-measurement from
// its backlinks, on whichever thread reads them. Records come decoded, as plain data; the
// caller owns every list it is given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/outcome.h"
#include "store/format/entity/discharging_values.h"
#include "store/format/entity/flawed_value.h"
#include "store/format/entity/measure_values.h"
#include "store/format/entity/result_details.h"
#include "store/format/entity/value_formatter_info_object_box.h"
#include "store/objectbox_provider.h"
#include "store/snapshot/range_scan.h"
#include "store/snapshot/snapshot.h"

namespace results_reader {

// The answer for each result id asked for, from one scan: whether a sub-measurement of it
// is stored, as the outcome of decoding its first match in the store's order.
class FirstMatches {
public:
  // Keeps `decoded` (true, or the failure of decoding it) as the answer of `resultId`,
  // unless an earlier match gave one.
  void add(std::int64_t resultId, Outcome<bool> decoded) { answers_.try_emplace(resultId, std::move(decoded)); }
  // How many of the ids have a match.
  std::size_t size() const noexcept { return answers_.size(); }
  // The existence check's answer for the result: false without a match; true, or the
  // failure of decoding it, with one.
  const Outcome<bool>& answer(std::int64_t resultId) const;

private:
  std::unordered_map<std::int64_t, Outcome<bool>> answers_;
};

// The sub-measurements of one result, from one scan, grouped by name in memory. Each is
// decoded once, and kept as it decoded or with the failure of decoding it.
class ResultRecords {
public:
  // Adds the next record in the store's order, under its name as stored (the records are
  // grouped by the whole of it), or under none.
  void add(std::optional<std::string_view> name, Outcome<entity::ResultDetail> record);

  // The name of each record that has one, in the store's order, repeats kept.
  const std::vector<std::string>& names() const { return names_; }
  // The records named exactly `name`, byte for byte as the library's case-sensitive
  // condition compares them, in the store's order; or the failure of the first of them
  // that did not decode, as a query of that name alone would fail.
  Outcome<std::vector<const entity::ResultDetail*>> named(const std::string& name) const&;
  // The records live as long as this: asking a passing one for them is a mistake.
  Outcome<std::vector<const entity::ResultDetail*>> named(const std::string& name) const&& = delete;

private:
  std::vector<Outcome<entity::ResultDetail>> records_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::vector<std::size_t>> byName_;  // a record without a name has none
};

class ResultsRepository {
public:
  explicit ResultsRepository(ObjectBox& provider) : provider_(provider), snapshot_(provider) {}

  // The first match of every id, from one scan of the sub-measurements that ends once each
  // id has one; only those are decoded.
  FirstMatches firstMatches(std::span<const std::int64_t> ids);
  // Every sub-measurement of the result, from one scan.
  ResultRecords getResultRecords(std::int64_t resultId);
  std::vector<entity::DischargingValues> getDischargingData(std::int64_t resultId);

  // The lists of a sub-measurement: the objects whose relation points at it, in the order
  // of the ids the library gives, an id without an object skipped. Read in the reader of the
  // thread that reads them: the calling thread's, or a reading thread's of the snapshot.
  std::vector<entity::MeasureValues> getMeasureValues(const entity::ResultDetail& record, SnapshotReader& reader);
  std::vector<entity::ValueFormatterInfoObjectbox> getValueFormatterInfo(const entity::ResultDetail& record,
                                                                         SnapshotReader& reader);
  std::vector<entity::FlawedValue> getFlawedValues(const entity::ResultDetail& record, SnapshotReader& reader);

  // The run's snapshot, for reads on its threads.
  Snapshot& snapshot() noexcept { return snapshot_; }

private:
  // Opens the snapshot, and the store with it, with as many readers as a scan of the
  // entity's objects pays for; returns the ranges of ids to scan, none for no objects.
  std::vector<IdRange> openForScanOf(obx_schema_id entityId);

  ObjectBox& provider_;
  Snapshot snapshot_;
};

}  // namespace results_reader
