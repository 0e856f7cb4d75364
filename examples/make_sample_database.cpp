// Writes a small database that shows every way the results can be stored:
//   result 1: "Voltage" twice as measure values (in "mili", with every flaw mark), "Current"
//             as flawed-value records, "Temperature" as a flawed-values text, a record
//             without a name, and two discharging intervals;
//   result 2: a discharging interval only, no sub-measurement.
//   make-sample-database DIRECTORY
#include <cstdio>
#include <filesystem>
#include <string>

#include "test_database.h"

using namespace results_reader;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make-sample-database DIRECTORY (a new or empty folder)\n", stdout);
    return 2;
  }
  const std::string directory = argv[1];
  if (std::filesystem::exists(directory) && !std::filesystem::is_empty(directory)) {
    std::printf("%s is not empty; the sample goes into a new folder\n", directory.c_str());
    return 2;
  }
  TestDatabase db(directory);

  const auto precision = [](char digit) { return static_cast<std::uint16_t>(digit); };
  std::uint64_t voltage = db.put(ResultDetailObject{
      .resultId = 1, .resultName = "Battery test", .name = "Voltage", .unit = "V", .unitPrefix = "mili"});
  struct Value {
    float value;
    const char* mark;
  };
  for (auto [value, mark] : {Value{1500.0f, "No"}, Value{1480.5f, "No"}, Value{1620.0f, "TooHigh"},
                             Value{0.0f, "Empty"}, Value{910.25f, "TooLow"}, Value{1500.0f, "Unstable"}})
    db.put(MeasureValuesObject{.precisionResolution = precision('3'),
                               .originalValue = value,
                               .originalUnitPrefix = "mili",
                               .resultDetailId = voltage,
                               .flawedResult = mark});
  db.put(MeasureValuesObject{.precisionResolution = precision('1'),
                             .originalValue = 1.5f,
                             .originalUnitPrefix = "none",
                             .resultDetailId = voltage,
                             .flawedResult = "No"});
  // Stored formatter records of a measure-value record are not used: its values decide.
  db.put(
      ValueFormatterInfoObject{.prefix = "kilo", .precision = 9, .bottom = 1.0, .top = 2.0, .resultDetailId = voltage});

  // A second record of the same name: its values join those of the first.
  std::uint64_t voltageAgain = db.put(ResultDetailObject{
      .resultId = 1, .resultName = "Battery test", .name = "Voltage", .unit = "V", .unitPrefix = "mili"});
  db.put(MeasureValuesObject{.precisionResolution = precision('3'),
                             .originalValue = 1510.0f,
                             .originalUnitPrefix = "mili",
                             .resultDetailId = voltageAgain,
                             .flawedResult = "No"});

  std::uint64_t current = db.put(ResultDetailObject{.resultId = 1,
                                                    .resultName = "Battery test",
                                                    .name = "Current",
                                                    .unit = "A",
                                                    .unitPrefix = "mili",
                                                    .flawedValuesString = "9.9,H"});  // not used: records win
  db.put(FlawedValueObject{.value = 0.25, .resultDetailId = current});
  db.put(FlawedValueObject{.value = 0.31, .flawedResult = "H", .resultDetailId = current});
  db.put(FlawedValueObject{.flawedResult = "L", .resultDetailId = current});
  db.put(ValueFormatterInfoObject{
      .prefix = "mili", .precision = 2, .bottom = 0.25, .top = 0.31, .resultDetailId = current});

  std::uint64_t temperature = db.put(ResultDetailObject{.resultId = 1,
                                                        .resultName = "Battery test",
                                                        .name = "Temperature",
                                                        .unit = "\xC2\xB0"
                                                                "C",
                                                        .unitPrefix = "none",
                                                        .flawedValuesString = "21.5,;22.75,H;x,L;19.25"});
  db.put(ValueFormatterInfoObject{
      .prefix = "none", .precision = 2, .bottom = 19.25, .top = 22.75, .resultDetailId = temperature});

  db.put(ResultDetailObject{.resultId = 1, .resultName = "Battery test", .unit = "V"});  // no name

  db.put(DischargingValuesObject{.resultId = 1, .start = 12.5f, .end = 300.0f});
  db.put(DischargingValuesObject{.resultId = 1, .start = 0.0f, .end = 1.0f});  // only the first counts
  db.put(DischargingValuesObject{.resultId = 2, .start = 1.0f, .end = 2.0f});
  db.close();
  std::printf("sample database written to %s\n", directory.c_str());
  return 0;
}
