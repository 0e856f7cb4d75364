#pragma once
// The unit prefix and precision that a value is displayed with. A value type: two styles
// are equal when both fields are, and equal styles hash alike.
#include <cstddef>
#include <cstdint>
#include <functional>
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

template <>
struct std::hash<results_reader::FormatterStyle> {
  std::size_t operator()(const results_reader::FormatterStyle& style) const noexcept {
    return std::hash<std::string>{}(style.prefix) * 31 + std::hash<std::int64_t>{}(style.precision);
  }
};
