#pragma once
// The root of the export document. `encodeJson` (text/json_writer.h) gives its text. Its
// entries are the records themselves, or the place of the JSON text of each where they were
// encoded apart (`MeasurementDataOutput<JsonPlace>`), so that a large document need never
// be held whole as records.
#include <cstdint>
#include <optional>
#include <vector>

#include "document/discharging_value.h"
#include "document/measurement_data.h"
#include "text/json_writer.h"

namespace results_reader {

template <class Entry = MeasurementData>
struct MeasurementDataOutput {
  std::int64_t dbVersion = 0;  // the storage generation met last
  std::vector<Entry> measurementData;
  std::optional<DischargingValue> dischargingData;

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("dbVersion", dbVersion);
    writer.member("measurementData", measurementData);
    writer.member("dischargingData", dischargingData);
    writer.endObject();
  }
};

}  // namespace results_reader
