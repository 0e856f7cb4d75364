#pragma once
// The formatting styles of a sub-measurement, each with the range of magnitudes seen
// under it, in the order the styles were first seen.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "document/measure_value.h"
#include "document/value_formatter.h"
#include "text/json_writer.h"

namespace results_reader {

struct ValueFormatterInfo {
  std::vector<ValueFormatter> styleThresholdList;

  // Widens the range of the value's style by its magnitude, adding the style when it is
  // new. An absent value or one marked "Empty" changes nothing.
  void update(const MeasureValue& value) {
    update(value.value, value.displayPrefix, value.precision, value.flawedResult);
  }
  // The same for a value given by the fields of a MeasureValue that it reads.
  void update(std::optional<double> value, std::string_view displayPrefix, std::int64_t precision,
              std::string_view flawedResult);

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("styleThresholdList", styleThresholdList);
    writer.endObject();
  }
};

}  // namespace results_reader
