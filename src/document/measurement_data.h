#pragma once
// The sub-measurements found under one name, in the order they were added. Several may
// bear the same name.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "document/flawed_value.h"
#include "document/measure_value.h"
#include "document/submeasure_data.h"
#include "document/value_formatter_info.h"
#include "report/failure.h"
#include "text/json_writer.h"

namespace results_reader {

struct MeasurementData {
  std::vector<SubmeasureData> submeasure;

  void addSubmeasure(SubmeasureData submeasureData);
  // Appends, as addSubmeasure does, an entry made of the four; it replaces none, whatever
  // its name says.
  void setSubmeasure(std::string name, std::string unit, std::vector<FlawedValue> flawedValues,
                     ValueFormatterInfo valueFormatterInfo);
  // Appends the entry of a record of measure values, which holds none of them yet, and
  // returns the entry that takes them: the first one of its name, which an earlier record
  // of the name, of any generation, may have made. So it never misses.
  SubmeasureData& addSubmeasureTakingValues(SubmeasureData submeasureData);
  // Hands one value to the first sub-measurement named exactly `name`; raises the Failure
  // "Bad state: No element" when there is none. The export takes the entry once per
  // record, from addSubmeasureTakingValues, rather than look for it value by value.
  void addMeasureValueToSubmeasure(std::string_view name, const MeasureValue& value) {
    auto found = std::find_if(submeasure.begin(), submeasure.end(),
                              [&](const SubmeasureData& entry) { return entry.name == name; });
    if (found == submeasure.end()) throw Failure(FailureKind::BadState, "No element");
    found->addValue(value);
  }

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("submeasure", submeasure);
    writer.endObject();
  }
};

}  // namespace results_reader
