#pragma once
// The unit prefix and precision that a value is displayed with. A value type: two styles
// are equal when both fields are.
#include <cstdint>
#include <string>

#include "text/json_writer.h"

namespace results_reader {

struct FormatterStyle {
  std::string prefix;  // a unit-prefix name, such as "mili"
  std::int64_t precision = 0;

  bool operator==(const FormatterStyle&) const = default;

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("prefix", prefix);
    writer.member("precision", precision);
    writer.endObject();
  }
};

}  // namespace results_reader
