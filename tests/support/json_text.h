#pragma once
// The JSON text that the export encodes a record (or any value `JsonWriter::write` takes)
// into, as a string to compare.
#include <string>

#include "text/json_writer.h"

namespace results_reader {

template <class T>
std::string jsonText(const T& item) {
  return std::string(encodeJson(item).view());
}

}  // namespace results_reader
