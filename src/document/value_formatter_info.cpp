#include "document/value_formatter_info.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace results_reader {

namespace {

// The smaller of an old bound `a` and a magnitude `b`. Unlike std::min, a NaN on either side
// wins, so a range once NaN stays NaN, and of two zeros a -0.0 wins.
double smaller(double a, double b) {
  if (a > b) return b;
  if (a < b) return a;
  if (a == 0.0) return (a + b) * a * b;
  return std::isnan(b) ? b : a;
}

// The larger of an old bound `a` and a magnitude `b`: a NaN on either side wins, and of two
// zeros a 0.0 wins.
double larger(double a, double b) {
  if (a > b) return a;
  if (a < b) return b;
  if (a == 0.0) return a + b;
  return std::isnan(b) ? b : a;
}

}  // namespace

void ValueFormatterInfo::update(const MeasureValue& value) {
  if (!value.value || value.flawedResult == "Empty") return;
  const double magnitude = std::fabs(*value.value);
  // The style's equality, its cheaper field first; the style is made only when it is new.
  auto found = std::find_if(styleThresholdList.begin(), styleThresholdList.end(), [&](const ValueFormatter& f) {
    return f.formatterStyle.precision == value.precision && f.formatterStyle.prefix == value.displayPrefix;
  });
  if (found == styleThresholdList.end()) {
    styleThresholdList.push_back(
        {FormatterStyle{std::string(value.displayPrefix), value.precision}, {magnitude, magnitude}});
    return;
  }
  const ThresholdRange& old = found->thresholdRange;
  found->thresholdRange = {smaller(old.bottom, magnitude), larger(old.top, magnitude)};
}

}  // namespace results_reader
