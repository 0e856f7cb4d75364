#pragma once
// The discharging interval of a result.

#include "text/json_writer.h"

namespace results_reader {

struct DischargingValue {
  double start = 0.0;
  double end = 0.0;

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("start", start);
    writer.member("end", end);
    writer.endObject();
  }
};

}  // namespace results_reader
