#pragma once
#include <cstdint>
#include <string>

#include "store/format/entity/relations.h"

namespace results_reader::entity {

struct ResultDetail;

// One stored formatting style with its threshold range, belonging to a sub-measurement.
struct ValueFormatterInfoObjectbox {
  std::int64_t id = 0;
  std::string prefix;
  std::int64_t precision = 0;
  double bottom = 0.0;
  double top = 0.0;
  ToOne<ResultDetail> resultDetail;
};

}  // namespace results_reader::entity
