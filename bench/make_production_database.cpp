// Writes a database shaped like a year of production data: 1,000,000 sub-measurement
// records (ResultDetail), 10 to 50 per result under the few names of the result's test plan,
// so that names repeat within a result; each record holds a few values (1 to 8). The results
// follow one another in the store as the three storage generations did in time:
//
//   the first third of the records     measure values
//   the second third                   flawed-value records, with one or two formatter records
//   the last third                     a flawed-values text, with one formatter record
//
// Result ids run from 1 without a gap; every fourth result has a discharging interval. One
// result of the last third holds exactly 47 records. The values come from a fixed seed, so
// the same database comes out each time. On success it prints one line of JSON: the last
// result id, the id of the 47-record result and the number of records.
//
//   make-production-database DIRECTORY [RECORDS]     (a new or empty folder)
//
// RECORDS (at least 1,000) asks for a store of that many records of the same shape, for
// measuring how the tool's reading scales with the store (bench/threshold).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_writer.h"

using namespace results_reader;
using namespace results_reader::bench;

namespace {

int records = 1'000'000;
constexpr int fewestPerResult = 10, mostPerResult = 50;
constexpr int recordsOfTheExportedResult = 47;
// The exported result is the first that starts at or past three quarters of the records.
int exportedResultFrom() { return records / 4 * 3; }
constexpr int recordsPerTransaction = 20'000;

struct Quantity {
  const char* name;
  const char* unit;
  const char* prefix;
  double low, high;
};

constexpr Quantity quantities[] = {
    {"Voltage", "V", "none", 200.0, 250.0},
    {"Current", "A", "mili", 10.0, 900.0},
    {"Insulation resistance", "\xCE\xA9", "mega", 1.0, 500.0},
    {"Leakage current", "A", "micro", 1.0, 999.0},
    {"Protective conductor resistance", "\xCE\xA9", "mili", 10.0, 300.0},
    {"Temperature",
     "\xC2\xB0"
     "C",
     "none", 15.0, 95.0},
    {"Frequency", "Hz", "none", 49.0, 51.0},
    {"Power", "W", "kilo", 0.1, 3.5},
    {"Touch current", "A", "mili", 0.01, 0.5},
    {"Discharge time", "s", "none", 0.1, 5.0},
    {"Earth resistance", "\xCE\xA9", "none", 0.5, 20.0},
    {"Loop impedance", "\xCE\xA9", "mili", 50.0, 900.0},
};
constexpr int quantityCount = sizeof quantities / sizeof quantities[0];

const char* const resultNames[] = {"Routine test", "Type test", "Repair check", "Acceptance test"};
const char* const prefixes[] = {"mili", "none", "kilo", "micro", "mega"};

enum class Generation { MeasureValues, FlawedValueRecords, FlawedValuesText };

Generation generationAt(int record) {
  if (record < records / 3) return Generation::MeasureValues;
  if (record < 2 * (records / 3)) return Generation::FlawedValueRecords;
  return Generation::FlawedValuesText;
}

// A flaw mark of the oldest generation, most values having none.
const char* measureMark(int roll) {
  return roll < 85 ? "No" : roll < 90 ? "TooHigh" : roll < 95 ? "TooLow" : roll < 98 ? "Empty" : "Unstable";
}

// Of the later generations: empty, "L" or "H".
const char* flawMark(int roll) { return roll >= 95 ? "H" : roll >= 90 ? "L" : ""; }

class Writer {
public:
  explicit Writer(TestDatabase& db) : db_(db), random_(20241218) {}

  // One result of `count` records, starting at record `first`.
  void writeResult(std::int64_t resultId, int first, int count) {
    const Generation generation = generationAt(first);
    const int planSize = uniform(2, 5);
    const int planStart = uniform(0, quantityCount - 1);
    const char* resultName = resultNames[uniform(0, 3)];
    for (int k = 0; k < count; ++k) {
      const Quantity& quantity = quantities[(planStart + k % planSize) % quantityCount];
      writeRecord(resultId, resultName, quantity, generation);
    }
    if (resultId % 4 == 0)
      db_.put(DischargingValuesObject{
          .resultId = resultId, .start = reading(random_, 0.0, 20.0, 1), .end = reading(random_, 100.0, 400.0, 1)});
  }

private:
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void writeRecord(std::int64_t resultId, const char* resultName, const Quantity& quantity, Generation generation) {
    const int values = uniform(1, 8);
    const int decimals = uniform(0, 3);
    ResultDetailObject record{.resultId = resultId,
                              .resultName = resultName,
                              .name = quantity.name,
                              .unit = quantity.unit,
                              .unitPrefix = quantity.prefix};
    if (generation == Generation::FlawedValuesText) {
      std::string text;
      for (int i = 0; i < values; ++i) {
        char item[64];
        std::snprintf(item, sizeof item, "%s%.*f,%s", i > 0 ? ";" : "", decimals,
                      static_cast<double>(reading(random_, quantity.low, quantity.high, decimals)),
                      flawMark(uniform(0, 99)));
        text += item;
      }
      record.flawedValuesString = text;
    }
    const std::uint64_t detail = db_.put(record);
    switch (generation) {
      case Generation::MeasureValues:
        for (int i = 0; i < values; ++i) {
          const int roll = uniform(0, 99);
          db_.put(MeasureValuesObject{
              .precisionResolution = static_cast<std::uint16_t>('0' + (roll < 80 ? decimals : uniform(0, 4))),
              .originalValue = reading(random_, quantity.low, quantity.high, decimals),
              .originalUnitPrefix = roll < 90 ? quantity.prefix : prefixes[roll % 5],
              .resultDetailId = detail,
              .flawedResult = measureMark(uniform(0, 99))});
        }
        break;
      case Generation::FlawedValueRecords:
        for (int i = 0; i < values; ++i) {
          const int roll = uniform(0, 99);
          FlawedValueObject value{.resultDetailId = detail};
          if (roll >= 3) value.value = static_cast<double>(reading(random_, quantity.low, quantity.high, decimals));
          if (roll >= 90) value.flawedResult = flawMark(roll);
          db_.put(value);
        }
        writeFormatter(detail, quantity, decimals);
        if (uniform(0, 3) == 0) writeFormatter(detail, quantity, decimals + 1);
        break;
      case Generation::FlawedValuesText: writeFormatter(detail, quantity, decimals); break;
    }
  }

  void writeFormatter(std::uint64_t detail, const Quantity& quantity, int precision) {
    db_.put(ValueFormatterInfoObject{.prefix = quantity.prefix,
                                     .precision = precision,
                                     .bottom = quantity.low,
                                     .top = quantity.high,
                                     .resultDetailId = detail});
  }

  TestDatabase& db_;
  std::mt19937_64 random_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    records = std::max(1000, std::atoi(argv[2]));
    argc = 2;
  }
  return generateDatabase(argc, argv, "make-production-database", [](TestDatabase& db) {
    Writer writer(db);
    std::mt19937_64 counts(20241219);
    std::int64_t resultId = 0, exportedResultId = 0;
    int written = 0;
    while (written < records) {
      WriteTransaction transaction(db.store());
      const int until = std::min(records, written + recordsPerTransaction);
      while (written < until) {
        // Every result keeps 10 to 50 records, the last ones included.
        const int remaining = records - written;
        int count = std::uniform_int_distribution<int>(fewestPerResult, mostPerResult)(counts);
        if (remaining <= mostPerResult)
          count = remaining;
        else if (remaining < mostPerResult + fewestPerResult)
          count = remaining / 2;
        if (exportedResultId == 0 && written >= exportedResultFrom()) {
          count = recordsOfTheExportedResult;
          exportedResultId = resultId + 1;
        }
        writer.writeResult(++resultId, written, count);
        written += count;
      }
      transaction.commit();
    }
    std::printf("{\"lastResultId\": %lld, \"exportedResultId\": %lld, \"records\": %d}\n",
                static_cast<long long>(resultId), static_cast<long long>(exportedResultId), written);
  });
}
