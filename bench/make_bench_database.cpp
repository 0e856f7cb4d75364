// Writes the benchmark database: a large result of each storage generation beside many
// small results, through the real library with FlatBuffers' builder, as the tests do.
//
//   result 1       50 sub-measurements of 20,000 measure values each (one million values),
//                  in several unit prefixes and precisions, with every flaw mark
//   result 2       20 sub-measurements of 1,000 flawed-value records each
//   result 3       20 sub-measurements of a flawed-values text of 1,000 values each
//   results 4 to 10,000, but none whose id is a multiple of 10: one sub-measurement each
//   results 1 to 3 have a discharging interval
//
// The values come from a fixed seed, so the same database comes out each time.
//   make-bench-database DIRECTORY     (a new or empty folder)
#include <cstdio>
#include <random>
#include <string>

#include "bench_writer.h"

using namespace results_reader;
using namespace results_reader::bench;

namespace {

// The ids 1 to 3 must stay consecutive: writeSmallResults starts at the id after the last of them
// and gives a discharging interval to each id from the first to the last.
constexpr std::int64_t measureValuesResult = 1;
constexpr int measureValuesNames = 50;
constexpr int valuesPerName = 20'000;
constexpr std::int64_t flawedValueRecordsResult = 2;
constexpr std::int64_t flawedValuesTextResult = 3;
constexpr int namesOfOtherGenerations = 20;
constexpr int flawedValuesPerName = 1'000;
constexpr std::int64_t lastResultId = 10'000;

// Each sub-measurement gets a transaction of its own, which commits 20,002 objects: the record,
// one formatter record and 20,000 values. The values point to their record through the id that put
// returned, so the record has to be written first.
void writeMeasureValuesResult(TestDatabase& db, std::mt19937_64& random) {
  // Indexed by n % 5 together with the units, so both arrays need five entries; channel 1 is in
  // mili V, channel 5 in mega Hz.
  static const char* const prefixes[] = {"mili", "none", "kilo", "micro", "mega"};
  // The degree sign and the C are separate literals because a hex escape takes every hex digit
  // that follows, and C is one.
  static const char* const units[] = {"V", "A", "\xCE\xA9",
                                      "\xC2\xB0"
                                      "C",
                                      "Hz"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 4);
  for (int n = 0; n < measureValuesNames; ++n) {
    WriteTransaction transaction(db.store());
    const std::uint64_t detail = db.put(ResultDetailObject{.resultId = measureValuesResult,
                                                           .resultName = "Endurance test",
                                                           .name = numbered("Channel", n + 1),
                                                           .unit = units[n % 5],
                                                           .unitPrefix = prefixes[n % 5]});
    // Stored formatter records of a measure-value record are read by nobody.
    db.put(ValueFormatterInfoObject{
        .prefix = "kilo", .precision = 2, .bottom = 1.0, .top = 2.0, .resultDetailId = detail});
    for (int i = 0; i < valuesPerName; ++i) {
      // Mostly the record's own prefix and precision, now and then another.
      const int roll = percent(random);
      // The offset 1 + roll % 4 runs from 1 to 4, so the other prefix is never the record's own.
      // With n = 0 and roll = 93 it is 2, which gives "kilo" instead of "mili".
      const char* prefix = roll < 90 ? prefixes[n % 5] : prefixes[(n + 1 + roll % 4) % 5];
      const int markRoll = percent(random);
      const char* mark = markRoll < 85   ? "No"
                         : markRoll < 90 ? "TooHigh"
                         : markRoll < 95 ? "TooLow"
                         : markRoll < 98 ? "Empty"
                                         : "Unstable";
      // The roll that chose the prefix is used again: below 80 both prefix and precision are the
      // record's own, from 80 to 89 only the precision is drawn, and from 90 the prefix differs as
      // well.
      const int decimals = roll < 80 ? n % 4 : digit(random);
      // The precision is stored as the character code of its digit, so 2 decimals become 50. That
      // holds for one digit only; decimals never exceeds 4 here.
      db.put(MeasureValuesObject{.precisionResolution = static_cast<std::uint16_t>('0' + decimals),
                                 .originalValue = reading(random, 0.0, 2000.0, decimals),
                                 .originalUnitPrefix = prefix,
                                 .resultDetailId = detail,
                                 .flawedResult = mark});
    }
    transaction.commit();
  }
}

void writeFlawedValueRecordsResult(TestDatabase& db, std::mt19937_64& random) {
  std::uniform_int_distribution<int> percent(0, 99);
  for (int n = 0; n < namesOfOtherGenerations; ++n) {
    WriteTransaction transaction(db.store());
    const std::uint64_t detail = db.put(ResultDetailObject{.resultId = flawedValueRecordsResult,
                                                           .resultName = "Leakage test",
                                                           .name = numbered("Leakage", n + 1),
                                                           .unit = "A",
                                                           .unitPrefix = "mili"});
    db.put(ValueFormatterInfoObject{
        .prefix = "mili", .precision = 2, .bottom = 0.01, .top = 9.99, .resultDetailId = detail});
    db.put(ValueFormatterInfoObject{
        .prefix = "micro", .precision = 0, .bottom = 1.0, .top = 999.0, .resultDetailId = detail});
    for (int i = 0; i < flawedValuesPerName; ++i) {
      const int roll = percent(random);
      // Fields not set below keep their defaults. A roll under 3 leaves both value and mark unset,
      // 3 to 89 sets the value alone, 90 to 94 adds "L" and 95 to 99 adds "H", so a mark never
      // comes without a value.
      FlawedValueObject value{.resultDetailId = detail};
      if (roll >= 3) value.value = static_cast<double>(reading(random, 0.0, 10.0, 3));
      if (roll >= 90) value.flawedResult = roll >= 95 ? "H" : "L";
      db.put(value);
    }
    transaction.commit();
  }
}

// All 1,000 values of a sub-measurement go into one string on the record itself, so a transaction
// writes just two objects.
void writeFlawedValuesTextResult(TestDatabase& db, std::mt19937_64& random) {
  std::uniform_int_distribution<int> percent(0, 99);
  for (int n = 0; n < namesOfOtherGenerations; ++n) {
    std::string text;
    for (int i = 0; i < flawedValuesPerName; ++i) {
      if (i > 0) text += ';';
      const int roll = percent(random);
      char item[48];
      // The comma is written even without a mark, and semicolons only separate items: 20.5
      // unmarked followed by 91.25 marked high gives "20.50,;91.25,H".
      std::snprintf(item, sizeof item, "%.2f,%s", static_cast<double>(reading(random, 15.0, 95.0, 2)),
                    roll >= 95   ? "H"
                    : roll >= 90 ? "L"
                                 : "");
      text += item;
    }
    WriteTransaction transaction(db.store());
    const std::uint64_t detail = db.put(ResultDetailObject{.resultId = flawedValuesTextResult,
                                                           .resultName = "Thermal test",
                                                           .name = numbered("Temperature", n + 1),
                                                           .unit = "\xC2\xB0"
                                                                   "C",
                                                           .unitPrefix = "none",
                                                           .flawedValuesString = text});
    db.put(ValueFormatterInfoObject{
        .prefix = "none", .precision = 2, .bottom = 15.0, .top = 95.0, .resultDetailId = detail});
    transaction.commit();
  }
}

void writeSmallResults(TestDatabase& db) {
  WriteTransaction transaction(db.store());
  for (std::int64_t id = flawedValuesTextResult + 1; id <= lastResultId; ++id) {
    // Leaves ids such as 10 and 10,000 without any record, so lookups can also ask for absent
    // results; 8,997 small results remain.
    if (id % 10 == 0) continue;
    db.put(ResultDetailObject{
        .resultId = id, .resultName = "Routine test", .name = "Voltage", .unit = "V", .unitPrefix = "none"});
  }
  for (std::int64_t id = measureValuesResult; id <= flawedValuesTextResult; ++id)
    db.put(DischargingValuesObject{.resultId = id, .start = 12.5f, .end = 300.0f});
  transaction.commit();
}

}  // namespace

int main(int argc, char** argv) {
  return generateDatabase(argc, argv, "make-bench-database", [](TestDatabase& db) {
    // One generator runs through the writers in turn, so an added or dropped draw, or another
    // order of calls, changes all random values after it. writeSmallResults draws nothing.
    std::mt19937_64 random(20240601);
    writeMeasureValuesResult(db, random);
    writeFlawedValueRecordsResult(db, random);
    writeFlawedValuesTextResult(db, random);
    writeSmallResults(db);
  });
}
