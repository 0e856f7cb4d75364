#include "document/submeasure_data.h"

#include <utility>

namespace results_reader {

namespace {

// The record of one value by its flaw mark: "Empty" keeps neither field, "No" keeps the
// value alone, "TooHigh" and "TooLow" become "H" and "L", and any other mark is kept as is.
FlawedValue flawedValueOf(const MeasureValue& value) {
  const std::string& mark = value.flawedResult;
  if (mark == "No") return {value.value, std::nullopt};
  if (mark == "Empty") return {std::nullopt, std::nullopt};
  if (mark == "TooHigh") return {value.value, "H"};
  if (mark == "TooLow") return {value.value, "L"};
  return {value.value, mark};
}

}  // namespace

SubmeasureData SubmeasureData::withEmptyValues(std::string name, std::string unit) {
  return {std::move(name), ValueFormatterInfo{}, {}, std::move(unit)};
}

void SubmeasureData::addValue(const MeasureValue& value) {
  valueFormatterInfo.update(value);
  flawedValues.push_back(flawedValueOf(value));
}

}  // namespace results_reader
