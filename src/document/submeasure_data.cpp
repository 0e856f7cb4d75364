#include "document/submeasure_data.h"

#include <optional>
#include <string_view>
#include <utility>

namespace results_reader {

namespace {

// The record of one value by its flaw mark: "Empty" keeps neither field, "No" keeps the
// value alone, "TooHigh" and "TooLow" become "H" and "L", and any other mark is kept as is.
FlawedValue flawedValueOf(std::optional<double> value, std::string_view mark) {
  if (mark == "No") return {value, std::nullopt};
  if (mark == "Empty") return {std::nullopt, std::nullopt};
  if (mark == "TooHigh") return {value, "H"};
  if (mark == "TooLow") return {value, "L"};
  return {value, std::string(mark)};
}

}  // namespace

SubmeasureData SubmeasureData::withEmptyValues(std::string name, std::string unit) {
  return {std::move(name), ValueFormatterInfo{}, {}, std::move(unit)};
}

void SubmeasureData::addValue(const MeasureValue& value) {
  valueFormatterInfo.update(value);
  flawedValues.push_back(flawedValueOf(value.value, value.flawedResult));
}

}  // namespace results_reader
