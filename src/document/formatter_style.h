#pragma once
// The unit prefix and precision that a value is displayed with: a value is displayed in the
// style whose both fields are its own (ValueFormatterInfo::update).
#include <cstdint>
#include <string>

#include "text/json_writer.h"

namespace results_reader {

struct FormatterStyle {
  std::string prefix;  // a unit-prefix name, such as "mili"
  std::int64_t precision = 0;

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("prefix", prefix);
    writer.member("precision", precision);
    writer.endObject();
  }
};

}  // namespace results_reader
