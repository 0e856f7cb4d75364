#pragma once
// The discharging interval of a result. A value type compared as IEEE doubles: an interval
// holding NaN equals only itself, and -0.0 equals 0.0.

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
