#pragma once
// The sub-measurements found under one name, in the order they were added. Several may
// bear the same name.
#include <string>
#include <string_view>
#include <vector>

#include "document/flawed_value.h"
#include "document/measure_value.h"
#include "document/submeasure_data.h"
#include "document/value_formatter_info.h"
#include "text/json_writer.h"

namespace results_reader {

struct MeasurementData {
  std::vector<SubmeasureData> submeasure;

  void addSubmeasure(SubmeasureData submeasureData);
  void setSubmeasure(std::string name, std::string unit, std::vector<FlawedValue> flawedValues,
                     ValueFormatterInfo valueFormatterInfo);
  // Hands the value to the first sub-measurement named exactly `name`; raises the
  // Failure "Bad state: No element" when there is none.
  void addMeasureValueToSubmeasure(std::string_view name, const MeasureValue& value) {
    submeasureTakingValuesOf(name).addValue(value);
  }
  // The sub-measurement that takes the measure values of `name`, the first one named
  // exactly that, for many values at once; raises the Failure as above.
  SubmeasureData& submeasureTakingValuesOf(std::string_view name);

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("submeasure", submeasure);
    writer.endObject();
  }
};

}  // namespace results_reader
