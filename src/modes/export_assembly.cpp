#include "modes/export_assembly.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "document/flawed_value_database_serializer.h"
#include "document/measurement_data_output.h"
#include "document/precision_resolution.h"
#include "document/si_unit_converter.h"
#include "report/failure.h"
#include "report/outcome.h"
#include "store/record_lists.h"
#include "text/joined_text.h"
#include "text/json_writer.h"
#include "text/text_buffer.h"

namespace results_reader {

namespace {

// The code that the document reports as `dbVersion` for each storage generation. A
// sub-measurement that holds none of the three, and a name without records, report the code
// of the oldest generation.
constexpr std::int64_t dbVersionOf(StorageGeneration generation) {
  switch (generation) {
    case StorageGeneration::flawedValueRecords: return 1;
    case StorageGeneration::flawedValuesText: return 2;
    case StorageGeneration::measureValues:
    case StorageGeneration::none: break;
  }
  return 0;
}

// Measure values are brought to the base unit; the style keeps the prefix they were stored in.
void addMeasureValues(MeasurementData& data, const entity::ResultDetail& record,
                      const std::vector<entity::MeasureValues>& values) {
  // The values go to the first entry of the name, which may have been made by an earlier
  // record of any generation; they are appended there like any others.
  SubmeasureData& entry = data.addSubmeasureTakingValues(SubmeasureData::withEmptyValues(record.name, record.unit));
  std::vector<FlawedValue>& flawed = entry.flawedValues;
  if (flawed.capacity() - flawed.size() < values.size())
    flawed.reserve(std::max(flawed.size() + values.size(), 2 * flawed.capacity()));
  PrefixConversion toBaseUnit;
  for (const entity::MeasureValues& stored : values) {
    // The MeasureValue that the stored value maps to is handed on at once in the base unit;
    // the stored prefix stays as the one it is displayed in.
    entry.addValue({toBaseUnit(stored.originalValue, stored.originalUnitPrefix),
                    precisionFromFormatResolution(stored.precisionResolution), stored.originalUnitPrefix,
                    stored.flawedResult});
  }
}

std::vector<FlawedValue> flawedValuesOf(const std::vector<entity::FlawedValue>& stored) {
  std::vector<FlawedValue> values;
  values.reserve(stored.size());
  for (const entity::FlawedValue& value : stored) values.push_back({value.value, value.flawedResult});
  return values;
}

// Adds what one stored sub-measurement holds, by its generation.
void addRecord(MeasurementData& data, const StoredSubmeasure& stored) {
  const entity::ResultDetail& record = *stored.record;
  switch (stored.generation) {
    case StorageGeneration::measureValues: addMeasureValues(data, record, stored.measureValues); return;
    case StorageGeneration::flawedValueRecords: {
      ValueFormatterInfo formatters = _convertValueFormatterInfoFromObjectBox(stored.formatters);
      data.setSubmeasure(record.name, record.unit, flawedValuesOf(stored.flawedValues), std::move(formatters));
      return;
    }
    case StorageGeneration::flawedValuesText: {
      ValueFormatterInfo formatters = _convertValueFormatterInfoFromObjectBox(stored.formatters);
      data.setSubmeasure(record.name, record.unit,
                         FlawedValueDatabaseSerializer().deserialize(record.flawedValuesString), std::move(formatters));
      return;
    }
    case StorageGeneration::none: return;
  }
}

// What the export reads, planned from the scan of the result's records before any list is
// read.
struct ExportPlan {
  // For each name, in order, the group of records it exports: a repeated name has the
  // group of its first coming.
  std::vector<std::size_t> groupOfName;
  // The records of each name, in the order the names first come, or the failure of the
  // first of them that did not decode.
  std::vector<Outcome<std::vector<const entity::ResultDetail*>>> groups;
  // The records of the groups before the first that failed, whose lists are read.
  std::vector<std::vector<const entity::ResultDetail*>> toRead;
};

ExportPlan planExport(const std::vector<std::string>& names, const ResultRecords& records) {
  ExportPlan plan;
  std::unordered_map<std::string_view, std::size_t> groupOf;
  bool failed = false;
  for (const std::string& name : names) {
    const auto [group, first] = groupOf.try_emplace(name, plan.groups.size());
    plan.groupOfName.push_back(group->second);
    if (!first) continue;
    const Outcome<std::vector<const entity::ResultDetail*>>& named = plan.groups.emplace_back(records.named(name));
    failed = failed || named.failed();
    if (!failed) plan.toRead.push_back(named.value());
  }
  return plan;
}

// The entry of one name in the document, encoded on its own.
struct EncodedEntry {
  Outcome<TextBuffer> text;  // or the failure of encoding it, which waits for its turn
  std::int64_t dbVersion;  // the generation it leaves: that of its last record
};

// The entry of the group's `records` sub-measurements is dropped once it is encoded: only its
// text is kept.
EncodedEntry encodedEntry(std::size_t records, GroupRecords& group) {
  MeasurementData data;
  std::int64_t dbVersion = dbVersionOf(StorageGeneration::none);  // a name without records
  for (std::size_t record = 0; record < records; ++record) {
    const StoredSubmeasure stored = group.next().value();
    addRecord(data, stored);
    dbVersion = dbVersionOf(stored.generation);
  }
  return {Outcome<TextBuffer>::of([&] { return encodeJson(data); }), dbVersion};
}

}  // namespace

ValueFormatterInfo _convertValueFormatterInfoFromObjectBox(
    const std::vector<entity::ValueFormatterInfoObjectbox>& records) {
  ValueFormatterInfo info;
  info.styleThresholdList.reserve(records.size());
  for (const entity::ValueFormatterInfoObjectbox& stored : records)
    info.styleThresholdList.push_back(
        {FormatterStyle{stored.prefix, stored.precision}, ThresholdRange{stored.bottom, stored.top}});
  return info;
}

// The failures come in the report's order, the one that a look-up of each name and a read of
// each list, each made when its turn comes, would meet first: the scan of the result's
// records; then name by name, each record of the name decoded before the first one's lists
// are read, and record by record its two lists and its formatter records, then the
// conversion of what they hold; a repeated name again as its first coming, with nothing
// more to read; then the discharging query; then the encoding, in the document's order. The
// names' entries are made, read and encoded ahead, side by side, so each of their failures
// waits in an outcome until it is taken here.
JoinedText runExport(const ExportRequest& request, ResultsRepository& repository) {
  const ResultRecords records = repository.getResultRecords(request.resultId);
  const std::vector<std::string>& names = request.names ? *request.names : records.names();
  const ExportPlan plan = planExport(names, records);
  std::vector<std::optional<Outcome<EncodedEntry>>> entries(plan.toRead.size());
  // Every thread is done when workOnGroups returns, so the discharging query below, and its
  // failures, come after every record read.
  workOnGroups(repository, plan.toRead, [&](std::size_t group, GroupRecords& stored) {
    entries[group] = Outcome<EncodedEntry>::of([&] { return encodedEntry(plan.toRead[group].size(), stored); });
    return !entries[group]->failed();
  });
  // Every group before the first that failed was done.
  for (std::size_t group = 0; group < plan.groups.size(); ++group) {
    plan.groups[group].value();
    entries.at(group).value().value();
  }
  const std::vector<entity::DischargingValues> discharging = repository.getDischargingData(request.resultId);

  // A repeated name holds the same records, so its entry and its generation are the first
  // one's again. The generation is fixed by the last name alone: -1 only when there is none.
  // The entries' texts are taken in the document's order, and with them their failures.
  JoinedText document;
  MeasurementDataOutput<JsonPlace> root;
  root.dbVersion = -1;
  std::vector<std::optional<std::string_view>> texts(entries.size());  // by group, once taken
  std::vector<std::size_t> at(plan.groupOfName.size());
  for (std::size_t name = 0; name < plan.groupOfName.size(); ++name) {
    EncodedEntry& entry = entries[plan.groupOfName[name]]->value();
    std::optional<std::string_view>& text = texts[plan.groupOfName[name]];
    if (!text) text = document.keep(std::move(entry.text).value());
    root.measurementData.push_back({&at[name]});
    root.dbVersion = entry.dbVersion;
  }
  if (!discharging.empty()) root.dischargingData = DischargingValue{discharging.front().start, discharging.front().end};
  // The root's own members, and each entry's text in its place: a text of megabytes is
  // printed from where it was encoded.
  const std::string_view rootText = document.keep(encodeJson(root));
  std::size_t written = 0;  // of the root's text
  for (std::size_t name = 0; name < plan.groupOfName.size(); ++name) {
    document.add(rootText.substr(written, at[name] - written));
    document.add(*texts[plan.groupOfName[name]]);
    written = at[name];
  }
  document.add(rootText.substr(written));
  return document;
}

}  // namespace results_reader
