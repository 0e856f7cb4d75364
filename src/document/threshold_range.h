#pragma once
// The smallest and the largest magnitude seen under one formatting style.

#include "text/json_writer.h"

namespace results_reader {

struct ThresholdRange {
  double bottom = 0.0;
  double top = 0.0;

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("bottom", bottom);
    writer.member("top", top);
    writer.endObject();
  }
};

}  // namespace results_reader
