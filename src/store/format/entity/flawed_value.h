#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "store/format/entity/relations.h"

namespace results_reader::entity {

struct ResultDetail;

// One stored flawed value of a sub-measurement (the export has a record of the same name).
struct FlawedValue {
  std::int64_t id = 0;
  std::optional<double> value;
  std::optional<std::string> flawedResult;
  ToOne<ResultDetail> resultDetail;
};

}  // namespace results_reader::entity
