#pragma once
#include <cstdint>

namespace results_reader::entity {

// The discharging interval stored for one result.
struct DischargingValues {
  std::int64_t id = 0;
  std::int64_t resultId = 0;
  double start = 0.0;
  double end = 0.0;
};

}  // namespace results_reader::entity
