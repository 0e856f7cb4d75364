#pragma once
#include <cstdint>
#include <string>

#include "models/entity/flawed_value.h"
#include "models/entity/measure_values.h"
#include "models/entity/relations.h"
#include "models/entity/value_formatter_info_object_box.h"

namespace results_reader {

// One stored sub-measurement of a result. Its three lists are read at their first use.
struct ResultDetail {
  std::int64_t id = 0;
  std::int64_t resultId = 0;
  std::string resultName;
  std::string name;
  std::string unit;
  std::string unitPrefix;
  std::string flawedValuesString;
  ToMany<MeasureValues> measureValues;
  ToMany<ValueFormatterInfoObjectbox> valueFormatterInfo;
  ToMany<entity::FlawedValue> flawedValues;
};

}  // namespace results_reader
