#pragma once
// The formatting styles of a sub-measurement, each with the range of magnitudes seen
// under it, in the order the styles were first seen.
#include <vector>

#include "document/measure_value.h"
#include "document/value_formatter.h"
#include "text/json_writer.h"

namespace results_reader {

struct ValueFormatterInfo {
  std::vector<ValueFormatter> styleThresholdList;

  // Widens the range of the value's style by its magnitude, adding the style when it is
  // new. An absent value or one marked "Empty" changes nothing.
  void update(const MeasureValue& value);

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("styleThresholdList", styleThresholdList);
    writer.endObject();
  }
};

}  // namespace results_reader
