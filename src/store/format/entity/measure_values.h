#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "store/format/entity/relations.h"

namespace results_reader::entity {

struct ResultDetail;

// One stored measured value of a sub-measurement.
struct MeasureValues {
  std::int64_t id = 0;
  std::int64_t precisionResolution = 0;  // the character code of one decimal digit
  std::optional<double> originalValue;
  std::string originalUnitPrefix;
  ToOne<ResultDetail> resultDetail;
  std::string flawedResult;
};

}  // namespace results_reader::entity
