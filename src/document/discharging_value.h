#pragma once
// The discharging interval of a result. A value type compared as IEEE doubles: an interval
// holding NaN equals only itself, and -0.0 equals 0.0.
#include <cstddef>
#include <functional>

#include "text/json_writer.h"

namespace results_reader {

struct DischargingValue {
  double start = 0.0;
  double end = 0.0;

  bool operator==(const DischargingValue& other) const {
    return this == &other || (start == other.start && end == other.end);
  }

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("start", start);
    writer.member("end", end);
    writer.endObject();
  }
};

}  // namespace results_reader

template <>
struct std::hash<results_reader::DischargingValue> {
  // Adding 0.0 turns -0.0 into 0.0, so bounds that compare equal hash alike.
  std::size_t operator()(const results_reader::DischargingValue& interval) const noexcept {
    return std::hash<double>{}(interval.start + 0.0) * 31 + std::hash<double>{}(interval.end + 0.0);
  }
};
