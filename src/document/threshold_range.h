#pragma once
// The smallest and the largest magnitude seen under one formatting style. A value type
// compared as IEEE doubles: a range holding NaN equals only itself, and -0.0 equals 0.0.

#include "text/json_writer.h"

namespace results_reader {

struct ThresholdRange {
  double bottom = 0.0;
  double top = 0.0;

  bool operator==(const ThresholdRange& other) const {
    return this == &other || (bottom == other.bottom && top == other.top);
  }

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("bottom", bottom);
    writer.member("top", top);
    writer.endObject();
  }
};

}  // namespace results_reader
