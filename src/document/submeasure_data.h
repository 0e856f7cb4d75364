#pragma once
// One stored sub-measurement in the export: its name and unit, its formatting styles and
// one flawed-value record per value.
#include <string>
#include <vector>

#include "document/flawed_value.h"
#include "document/measure_value.h"
#include "document/value_formatter_info.h"
#include "text/json_writer.h"

namespace results_reader {

struct SubmeasureData {
  std::string name;
  ValueFormatterInfo valueFormatterInfo;
  std::vector<FlawedValue> flawedValues;
  std::string unit;

  // A sub-measurement with no styles and no values yet.
  static SubmeasureData withEmptyValues(std::string name, std::string unit);

  // Lets the styles learn the value, then appends the value's flawed-value record.
  void addValue(const MeasureValue& value);

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("name", name);
    writer.member("valueFormatterInfo", valueFormatterInfo);
    writer.member("flawedValues", flawedValues);
    writer.member("unit", unit);
    writer.endObject();
  }
};

}  // namespace results_reader
