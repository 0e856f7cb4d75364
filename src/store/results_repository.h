#pragma once
// The one place where the tool reads the store. Each operation asks the provider for the
// box of its entity (the first request of a run opens the store), then makes one query, or
// reads one list of a sub-measurement in a read transaction of its own. Records come
// decoded, as plain data; the caller owns every list it is given.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/format/entity/discharging_values.h"
#include "store/format/entity/flawed_value.h"
#include "store/format/entity/measure_values.h"
#include "store/format/entity/result_details.h"
#include "store/format/entity/value_formatter_info_object_box.h"
#include "store/objectbox_provider.h"

namespace results_reader {

// Which of the asked result ids have a stored sub-measurement, each with the outcome of
// decoding its first match in the store's order.
class FirstMatches {
public:
  // Whether the result has a sub-measurement; raises the failure of decoding its first match.
  bool exists(std::int64_t resultId) const;

private:
  friend class ResultsRepository;
  std::unordered_map<std::int64_t, std::exception_ptr> decoding_;  // null: decoded
};

// The sub-measurements of one result, from one query, grouped by name in memory. Each is
// decoded once; a record that does not decode keeps its failure for when it is asked for.
class ResultRecords {
public:
  // The name of each record that has one, in the store's order, repeats kept.
  const std::vector<std::string>& names() const { return names_; }
  // The records named exactly `name`, byte for byte as the library's case-sensitive
  // condition compares them, in the store's order; raises the failure of the first of
  // them that did not decode.
  std::vector<const ResultDetail*> named(const std::string& name) const&;
  // The records live as long as this: asking a passing one for them is a mistake.
  std::vector<const ResultDetail*> named(const std::string& name) const&& = delete;

private:
  friend class ResultsRepository;
  struct Stored {
    std::optional<ResultDetail> record;
    std::exception_ptr failure;
  };
  std::vector<Stored> stored_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::vector<std::size_t>> byName_;  // a record without a name has none
};

class ResultsRepository {
public:
  explicit ResultsRepository(ObjectBox& provider) : provider_(provider) {}

  // The first match of every id, from one query; only those are decoded. A failure to
  // decode one is kept for its id, so that it surfaces when that id's answer is asked.
  FirstMatches firstMatches(std::span<const std::int64_t> ids);
  // Every sub-measurement of the result, from one query.
  ResultRecords getResultRecords(std::int64_t resultId);
  std::vector<DischargingValues> getDischargingData(std::int64_t resultId);

  // The lists of a sub-measurement: the objects whose relation points at it, in the order
  // of the ids the library gives, an id without an object skipped.
  std::vector<MeasureValues> getMeasureValues(const ResultDetail& record);
  std::vector<ValueFormatterInfoObjectbox> getValueFormatterInfo(const ResultDetail& record);
  std::vector<entity::FlawedValue> getFlawedValues(const ResultDetail& record);

private:
  ObjectBox& provider_;
};

}  // namespace results_reader
