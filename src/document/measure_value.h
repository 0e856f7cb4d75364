#pragma once
// One measured value on its way into a sub-measurement; never part of the document.
#include <cstdint>
#include <optional>
#include <string>

namespace results_reader {

struct MeasureValue {
  std::optional<double> value;  // in the base unit
  std::int64_t precision = 0;
  std::string displayPrefix;  // the prefix the value was stored with
  std::string flawedResult;  // "No", "Empty", "TooHigh", "TooLow" or any other text
};

}  // namespace results_reader
