#pragma once
// The one place where the tool queries the store. Each operation asks the provider for the
// box of its entity (the first request of a run opens the store), runs one query and
// returns a new list; records come decoded, with their lists attached but unread.
#include <cstdint>
#include <string>
#include <vector>

#include "models/entity/discharging_values.h"
#include "models/entity/result_details.h"
#include "objectbox_provider.h"

namespace results_reader {

class ResultsRepository {
public:
  explicit ResultsRepository(ObjectBox& provider) : provider_(provider) {}

  // Whether any sub-measurement of the result is stored; decodes the first match only.
  bool measurementExists(std::int64_t id);
  // The sub-measurements of the result whose name is exactly `name`.
  std::vector<ResultDetail> getSubmeasureDataNew(std::int64_t resultId, const std::string& name);
  // The name of each sub-measurement of the result that has one, repeats included; decodes
  // no record.
  std::vector<std::string> getCombinations(std::int64_t resultId);
  std::vector<DischargingValues> getDischargingData(std::int64_t resultId);

private:
  ObjectBox& provider_;
};

}  // namespace results_reader
