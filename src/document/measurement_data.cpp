#include "document/measurement_data.h"

#include <algorithm>
#include <utility>

namespace results_reader {

void MeasurementData::addSubmeasure(SubmeasureData submeasureData) { submeasure.push_back(std::move(submeasureData)); }

void MeasurementData::setSubmeasure(std::string name, std::string unit, std::vector<FlawedValue> flawedValues,
                                    ValueFormatterInfo valueFormatterInfo) {
  submeasure.push_back({std::move(name), std::move(valueFormatterInfo), std::move(flawedValues), std::move(unit)});
}

// An entry made from stored flawed-value records takes the values too: its list is a plain
// list like any other, and appending keeps the export going where failing would gain nothing.
SubmeasureData& MeasurementData::addSubmeasureTakingValues(SubmeasureData submeasureData) {
  const SubmeasureData& added = submeasure.emplace_back(std::move(submeasureData));
  // The search ends at the entry just added, at the latest.
  return *std::find_if(submeasure.begin(), submeasure.end(),
                       [&](const SubmeasureData& entry) { return entry.name == added.name; });
}

}  // namespace results_reader
