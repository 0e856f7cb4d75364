#pragma once
// One measured value on its way into a sub-measurement; never part of the document. Its
// texts are views of the stored record's, which outlives it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace results_reader {

struct MeasureValue {
  std::optional<double> value;  // in the base unit
  std::int64_t precision = 0;
  std::string_view displayPrefix;  // the prefix the value was stored with
  std::string_view flawedResult;  // "No", "Empty", "TooHigh", "TooLow" or any other text
};

}  // namespace results_reader
