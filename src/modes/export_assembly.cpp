#include "modes/export_assembly.h"

#include <exception>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "document/flawed_value_database_serializer.h"
#include "document/measurement_data_output.h"
#include "document/precision_resolution.h"
#include "document/si_unit_converter.h"
#include "modes/record_list_reads.h"
#include "report/failure.h"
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

const std::string& resultIdArgument(const CommandLine& line) { return line.positionalAt(2, "the result id"); }

// The names of the third positional argument, when there are exactly three.
std::optional<std::vector<std::string>> namesGiven(const CommandLine& line) {
  if (line.positional.size() != 3) return std::nullopt;
  std::vector<std::string> names;
  for (std::string_view piece : splitAtComma(line.positional[2])) names.emplace_back(piece);
  return names;
}

// The factors that bring values to the base unit, by prefix: a record's values come in a
// few prefixes, so each is looked up once. Multiplying by the factor is what
// convertByPrefixName does; the factor of "none" and of an unknown prefix is 1.
class BaseUnitFactors {
public:
  double of(const std::string& prefix) {
    for (const auto& [known, factor] : factors_)
      if (known == prefix) return factor;
    return factors_.emplace_back(prefix, getPrefixMultiplier(prefix)).second;
  }

private:
  std::vector<std::pair<std::string, double>> factors_;
};

// Measure values are brought to the base unit; the style keeps the prefix they were stored in.
void addMeasureValues(MeasurementData& data, const ResultDetail& record, const std::vector<MeasureValues>& values) {
  data.addSubmeasure(SubmeasureData::withEmptyValues(record.name, record.unit));
  BaseUnitFactors factors;
  for (const MeasureValues& stored : values) {
    // The stored value mapped to a MeasureValue is made at once in the base unit: its
    // prefix becomes "none" and the stored prefix stays as the one it is displayed in.
    std::optional<double> inBaseUnit;
    if (stored.originalValue) inBaseUnit = *stored.originalValue * factors.of(stored.originalUnitPrefix);
    const MeasureValue converted{inBaseUnit, "none", precisionFromFormatResolution(stored.precisionResolution),
                                 stored.originalUnitPrefix, stored.flawedResult};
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

// The records of each name, in the order the names first come, up to a name whose records
// do not all decode; and the records of those names in that order, whose lists the export
// reads one after the other.
struct ReadPlan {
  std::vector<std::vector<const ResultDetail*>> groups;
  std::exception_ptr undecodable;  // of the name after the last group, if one fails
  std::vector<const ResultDetail*> sequence;
};

ReadPlan planReads(const std::vector<std::string>& names, const ResultRecords& records) {
  ReadPlan plan;
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (!seen.insert(name).second) continue;
    try {
      plan.groups.push_back(records.named(name));
    } catch (const Failure&) {
      plan.undecodable = std::current_exception();
      break;
    }
    plan.sequence.insert(plan.sequence.end(), plan.groups.back().begin(), plan.groups.back().end());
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

MeasurementDataOutput assembleExport(const CommandLine& line, ResultsRepository& repository) {
  const std::optional<std::vector<std::string>> given = namesGiven(line);
  MeasurementDataOutput root;
  // Parsed before the one query, so an id that does not parse opens no store.
  const std::int64_t resultId = parseResultId(resultIdArgument(line));
  const ResultRecords records = repository.getResultRecords(resultId);
  const std::vector<std::string>& names = given ? *given : records.names();
  ReadPlan plan = planReads(names, records);
  // A repeated name holds the same records, so its entry is the first one's again, and so
  // is the generation it leaves.
  struct Exported {
    std::size_t index;
    std::int64_t dbVersion;
  };
  std::unordered_map<std::string_view, Exported> exported;
  // Fixed by the last name alone: -1 only when there is no name at all.
  std::int64_t dbVersion = -1;
  {
    // Any reading threads are done with this block, so the discharging query below, and
    // its failures, come after every record read.
    RecordListReads lists(repository, std::move(plan.sequence));
    std::size_t group = 0;
    for (const std::string& name : names) {
      if (const auto earlier = exported.find(name); earlier != exported.end()) {
        MeasurementData again = root.measurementData[earlier->second.index];
        root.measurementData.push_back(std::move(again));
        dbVersion = earlier->second.dbVersion;
        continue;
      }
      // Every record of the name is decoded before the first one's lists are read.
      if (group == plan.groups.size()) std::rethrow_exception(plan.undecodable);
      const std::vector<const ResultDetail*>& named = plan.groups[group++];
      if (named.empty()) dbVersion = valuelessRecordGeneration;
      MeasurementData data;
      for (const ResultDetail* record : named) dbVersion = addRecord(data, *record, lists.next(), repository);
      exported.emplace(name, Exported{root.measurementData.size(), dbVersion});
      root.measurementData.push_back(std::move(data));
    }
  }
  const std::vector<DischargingValues> discharging = repository.getDischargingData(resultId);
  if (!discharging.empty()) root.dischargingData = DischargingValue{discharging.front().start, discharging.front().end};
  root.dbVersion = dbVersion;
  return root;
}

std::string runExport(const CommandLine& line, ResultsRepository& repository) {
  JsonWriter writer;
  // The document is dropped once it is encoded, before its text is copied out: a large
  // export never holds the document and two copies of its text at once.
  writer.write(assembleExport(line, repository));
  std::string text;
  text.reserve(writer.text().size() + 1);  // and room for the line end that the run adds
  text.append(writer.text());
  return text;
}

}  // namespace results_reader
