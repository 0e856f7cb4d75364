#pragma once
// One value of a sub-measurement in the export, with its flaw mark. Either field may be
// absent; an absent one is written as null.
#include <optional>
#include <string>

#include "text/json_writer.h"

namespace results_reader {

struct FlawedValue {
  std::optional<double> value;
  std::optional<std::string> flawedResult;  // absent for a flawless value, else "H", "L", ...

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("value", value);
    writer.member("flawedResult", flawedResult);
    writer.endObject();
  }
};

}  // namespace results_reader
