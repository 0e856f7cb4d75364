#pragma once
// The smallest and the largest magnitude seen under one formatting style. A value type
// compared as IEEE doubles: a range holding NaN equals only itself, and -0.0 equals 0.0.
#include <cstddef>
#include <functional>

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

template <>
struct std::hash<results_reader::ThresholdRange> {
  // Adding 0.0 turns -0.0 into 0.0, so bounds that compare equal hash alike.
  std::size_t operator()(const results_reader::ThresholdRange& range) const noexcept {
    return std::hash<double>{}(range.bottom + 0.0) * 31 + std::hash<double>{}(range.top + 0.0);
  }
};
