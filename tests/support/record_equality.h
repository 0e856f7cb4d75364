#pragma once
// The value equality of the export's three value types, which the tests compare records by:
// field by field, the floating ones as IEEE doubles (NaN equals nothing, -0.0 equals 0.0),
// and an object always equals itself. The tool itself compares none of them: the styles
// are matched where a value is added (ValueFormatterInfo::update).
#include "document/discharging_value.h"
#include "document/formatter_style.h"
#include "document/threshold_range.h"

namespace results_reader {

inline bool operator==(const FormatterStyle& a, const FormatterStyle& b) {
  return a.prefix == b.prefix && a.precision == b.precision;
}

inline bool operator==(const ThresholdRange& a, const ThresholdRange& b) {
  return &a == &b || (a.bottom == b.bottom && a.top == b.top);
}

inline bool operator==(const DischargingValue& a, const DischargingValue& b) {
  return &a == &b || (a.start == b.start && a.end == b.end);
}

}  // namespace results_reader
