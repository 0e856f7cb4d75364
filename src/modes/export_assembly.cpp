#include "modes/export_assembly.h"

#include <optional>
#include <string_view>
#include <unordered_map>

#include "document/flawed_value_database_serializer.h"
#include "document/measurement_data_output.h"
#include "document/precision_resolution.h"
#include "document/si_unit_converter.h"
#include "modes/record_list_reads.h"
#include "report/failure.h"
#include "report/outcome.h"
#include "text/json_writer.h"

namespace results_reader {

namespace {

// The storage generations, by the code that the document reports as `dbVersion`.
constexpr std::int64_t measureValuesGeneration = 0;
constexpr std::int64_t flawedValueRecordsGeneration = 1;
constexpr std::int64_t flawedValuesTextGeneration = 2;
// A sub-measurement that holds none of the three, and a name without records, report the
// code of the oldest generation.
constexpr std::int64_t valuelessRecordGeneration = measureValuesGeneration;

// Measure values are brought to the base unit; the style keeps the prefix they were stored in.
void addMeasureValues(MeasurementData& data, const ResultDetail& record, const std::vector<MeasureValues>& values) {
  data.addSubmeasure(SubmeasureData::withEmptyValues(record.name, record.unit));
  for (const MeasureValues& stored : values) {
    // The stored value is made at once in the base unit; the stored prefix stays as the one
    // it is displayed in.
    const MeasureValue converted{convertByPrefixName(stored.originalValue, stored.originalUnitPrefix),
                                 precisionFromFormatResolution(stored.precisionResolution), stored.originalUnitPrefix,
                                 stored.flawedResult};
    // Goes to the first entry of the name, which may have been made by an earlier record of
    // any generation; its values are appended there like any others.
    data.addMeasureValueToSubmeasure(record.name, converted);
  }
}

std::vector<FlawedValue> flawedValuesOf(const std::vector<entity::FlawedValue>& stored) {
  std::vector<FlawedValue> values;
  values.reserve(stored.size());
  for (const entity::FlawedValue& value : stored) values.push_back({value.value, value.flawedResult});
  return values;
}

// Adds what one stored sub-measurement holds, by its generation; returns that generation.
// Its measure values and flawed-value records come read; the formatter records are read
// here, and only where the generation uses them.
std::int64_t addRecord(MeasurementData& data, const ResultDetail& record, const RecordLists& lists,
                       ResultsRepository& repository) {
  // Both are read before the generation is chosen.
  const std::vector<MeasureValues>& measureValues = lists.measureValues;
  const std::vector<entity::FlawedValue>& flawedValues = lists.flawedValues;
  if (!measureValues.empty()) {
    addMeasureValues(data, record, measureValues);
    return measureValuesGeneration;
  }
  if (!flawedValues.empty()) {
    ValueFormatterInfo formatters = _convertValueFormatterInfoFromObjectBox(repository.getValueFormatterInfo(record));
    data.setSubmeasure(record.name, record.unit, flawedValuesOf(flawedValues), std::move(formatters));
    return flawedValueRecordsGeneration;
  }
  if (!record.flawedValuesString.empty()) {
    ValueFormatterInfo formatters = _convertValueFormatterInfoFromObjectBox(repository.getValueFormatterInfo(record));
    data.setSubmeasure(record.name, record.unit, FlawedValueDatabaseSerializer().deserialize(record.flawedValuesString),
                       std::move(formatters));
    return flawedValuesTextGeneration;
  }
  return valuelessRecordGeneration;
}

// What the export reads, planned from the one query before any list is read.
struct ExportPlan {
  // For each name, in order, the group of records it exports: a repeated name has the
  // group of its first coming.
  std::vector<std::size_t> groupOfName;
  // The records of each name, in the order the names first come, or the failure of the
  // first of them that did not decode.
  std::vector<Outcome<std::vector<const ResultDetail*>>> groups;
  // The records whose lists are read, in the order the export takes them: those of the
  // groups before the first that failed.
  std::vector<const ResultDetail*> toRead;
};

ExportPlan planExport(const std::vector<std::string>& names, const ResultRecords& records) {
  ExportPlan plan;
  std::unordered_map<std::string_view, std::size_t> groupOf;
  bool failed = false;
  for (const std::string& name : names) {
    const auto [group, first] = groupOf.try_emplace(name, plan.groups.size());
    plan.groupOfName.push_back(group->second);
    if (!first) continue;
    const Outcome<std::vector<const ResultDetail*>>& named = plan.groups.emplace_back(records.named(name));
    failed = failed || named.failed();
    if (!failed) plan.toRead.insert(plan.toRead.end(), named.value().begin(), named.value().end());
  }
  return plan;
}

}  // namespace

ValueFormatterInfo _convertValueFormatterInfoFromObjectBox(const std::vector<ValueFormatterInfoObjectbox>& records) {
  ValueFormatterInfo info;
  info.styleThresholdList.reserve(records.size());
  for (const ValueFormatterInfoObjectbox& stored : records)
    info.styleThresholdList.push_back(
        {FormatterStyle{stored.prefix, stored.precision}, ThresholdRange{stored.bottom, stored.top}});
  return info;
}

// The failures come in the report's order, the one that a query per name and a read per
// list, each made when its turn comes, would meet first: the query; then name by name, each
// record of the name decoded before the first one's lists are read, and record by record its
// two lists, then the conversion of what they hold and the read of its formatter records; a
// repeated name again as its first coming, with nothing more to read; then the discharging
// query. The encoding comes last (runExport). The query and the lists are read ahead, so
// each of their failures waits in an outcome until it is taken here.
MeasurementDataOutput assembleExport(const ExportRequest& request, ResultsRepository& repository) {
  MeasurementDataOutput root;
  const ResultRecords records = repository.getResultRecords(request.resultId);
  const std::vector<std::string>& names = request.names ? *request.names : records.names();
  ExportPlan plan = planExport(names, records);
  // The entry of each group once exported, and the generation it leaves: a repeated name
  // holds the same records, so its entry and its generation are the first one's again.
  struct Exported {
    std::size_t index;
    std::int64_t dbVersion;
  };
  std::vector<std::optional<Exported>> exported(plan.groups.size());
  // Fixed by the last name alone: -1 only when there is no name at all.
  std::int64_t dbVersion = -1;
  {
    // Any reading threads are done with this block, so the discharging query below, and
    // its failures, come after every record read.
    RecordListReads lists(repository, std::move(plan.toRead));
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::size_t group = plan.groupOfName[i];
      if (const std::optional<Exported> earlier = exported[group]) {
        MeasurementData again = root.measurementData[earlier->index];
        root.measurementData.push_back(std::move(again));
        dbVersion = earlier->dbVersion;
        continue;
      }
      const std::vector<const ResultDetail*>& named = plan.groups[group].value();
      if (named.empty()) dbVersion = valuelessRecordGeneration;
      MeasurementData data;
      for (const ResultDetail* record : named) dbVersion = addRecord(data, *record, lists.next().value(), repository);
      exported[group] = Exported{root.measurementData.size(), dbVersion};
      root.measurementData.push_back(std::move(data));
    }
  }
  const std::vector<DischargingValues> discharging = repository.getDischargingData(request.resultId);
  if (!discharging.empty()) root.dischargingData = DischargingValue{discharging.front().start, discharging.front().end};
  root.dbVersion = dbVersion;
  return root;
}

std::string runExport(const ExportRequest& request, ResultsRepository& repository) {
  JsonWriter writer;
  // The document is dropped once it is encoded, before its text is copied out: a large
  // export never holds the document and two copies of its text at once.
  writer.write(assembleExport(request, repository));
  std::string text;
  text.reserve(writer.text().size() + 1);  // and room for the line end that the run adds
  text.append(writer.text());
  return text;
}

}  // namespace results_reader
