// The export as a process on real databases: each document compared byte for byte with
// the one written out here, and checked against the published schema.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <fstream>

#include "test_database.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

// Gives the character's code in the 16-bit type of the stored precision: digit('3') is 51, not 3.
// Tests also pass 'a' to store a code that is no decimal digit.
constexpr std::uint16_t digit(char c) { return static_cast<std::uint16_t>(c); }

// Gives each test its own temporary directory. A test writes its records to a database there,
// closes it, and then runs the tool on it through expectExport or failureOf, which both go through
// run_.
class ExportRun : public ::testing::Test {
protected:
  // The tool's output for `-m DIRECTORY arguments...`, which must be one export line.
  void expectExport(std::vector<std::string> arguments, const std::string& expected) {
    ToolRun run = run_(std::move(arguments));
    // A mismatch ends this helper before the schema check, but not the test that called it, so
    // later exports of the same test are still run.
    ASSERT_EQ(run.out, expected + "\n");
    // The running number gives each export of a test its own file, so a failed check can be traced
    // to one document.
    std::string path = work / ("export-" + std::to_string(++exports_) + ".json");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the validator opens it.
    std::ofstream(path, std::ios::binary) << run.out;
    // The validator runs as a process of its own. Exit status 0 means that it accepted the
    // document, and on any other status its output is shown with the failure.
    ToolRun check = runProcess({"python3", EXPORT_VALIDATOR, EXPORT_SCHEMA, path}, {});
    EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
  }

  // The first line of a run that must end in the failure report alone.
  std::string failureOf(std::vector<std::string> arguments) {
    // A failed export also has to pass the checks in run_, an empty error stream and exit status
    // 0, so only the printed text tells it from a good one.
    ToolRun run = run_(std::move(arguments));
    // The newline before the word requires the trace to start a line of its own after the first.
    // EXPECT is used because the function has to return a string even when this fails.
    EXPECT_NE(run.out.find("\nStacktrace: "), std::string::npos) << run.out;
    return firstLine(run.out);
  }

  // Must stay declared before the directory below, which is built from it: members are initialised
  // in the order of their declaration.
  TempDir work;
  const std::string directory = work / "db";

private:
  // Puts the database option in front of the test's own arguments, so {"7", "U"} runs as
  // --measurements DIRECTORY 7 U.
  ToolRun run_(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--measurements", directory});
    ToolRun run = runResultsReader(arguments);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    return run;
  }
  int exports_ = 0;
};

// Seven measure values of one record fall into four styles, a style being a prefix with a
// precision. Styles are listed in the order in which they first occur, and each has the range of
// the magnitudes of its values.
TEST_F(ExportRun, MeasureValuesAreConvertedToTheBaseUnitAndAccumulated) {
  TestDatabase db(directory);
  // The text "9,H" would add a value of 9 if it were used; the export below has none.
  auto u = db.put(ResultDetailObject{.resultId = 7, .name = "U", .unit = "V", .flawedValuesString = "9,H"});
  // Stores one measure value under the record u. The prefix and mark are passed as they are
  // stored, so each call below shows one rule of the conversion.
  auto value = [&](std::uint16_t precision, std::optional<float> v, const char* prefix, const char* mark) {
    db.put(MeasureValuesObject{.precisionResolution = precision,
                               .originalValue = v,
                               .originalUnitPrefix = prefix,
                               .resultDetailId = u,
                               .flawedResult = mark});
  };
  value(digit('3'), 1500.0f, "mili", "No");
  // The value keeps its sign in the export, -2.0, but enters the range as its magnitude, 2.0.
  value(digit('3'), -2000.0f, "MILI", "TooLow");  // converted alike, but a style of its own
  // Without a number the entry is exported with a null value and leaves the range of its style as
  // it was.
  value(digit('3'), std::nullopt, "mili", "No");
  value(digit('1'), 2.5f, "kilo", "TooHigh");
  // The mark "Empty" turns the value into null. It also stays out of the range: 250 mili is 0.25
  // and would otherwise have lowered the bottom of that style from 1.5.
  value(digit('3'), 250.0f, "mili", "Empty");
  // An empty mark is exported as an empty string, not as null; null stands for the mark "No".
  value(digit('0'), 3.0f, "none", "");
  // "no" is not "No", so it is passed on as it stands. The value is written as -0.0, while its
  // magnitude makes the bottom of the range 0.0.
  value(digit('0'), -0.0f, "none", "no");
  // Measure values decide: the record's stored formatters, flawed values and text are not used.
  db.put(ValueFormatterInfoObject{.prefix = "giga", .precision = 9, .bottom = 1, .top = 2, .resultDetailId = u});
  db.put(FlawedValueObject{.value = 42, .flawedResult = "H", .resultDetailId = u});
  // The test still holds the writer here, so it is closed by hand before the tool's process opens
  // the database.
  db.close();

  // With measure values the version is 0. The marks "TooLow" and "TooHigh" come out as "L" and
  // "H", and 2.5 kilo comes out as 2500.0.
  expectExport(
      {"7"},
      R"({"dbVersion":0,"measurementData":[{"submeasure":[{"name":"U","valueFormatterInfo":{"styleThresholdList":[)"
      R"({"formatterStyle":{"prefix":"mili","precision":3},"thresholdRange":{"bottom":1.5,"top":1.5}},)"
      R"({"formatterStyle":{"prefix":"MILI","precision":3},"thresholdRange":{"bottom":2.0,"top":2.0}},)"
      R"({"formatterStyle":{"prefix":"kilo","precision":1},"thresholdRange":{"bottom":2500.0,"top":2500.0}},)"
      R"({"formatterStyle":{"prefix":"none","precision":0},"thresholdRange":{"bottom":0.0,"top":3.0}}]},)"
      R"("flawedValues":[{"value":1.5,"flawedResult":null},{"value":-2.0,"flawedResult":"L"},)"
      R"({"value":null,"flawedResult":null},{"value":2500.0,"flawedResult":"H"},)"
      R"({"value":null,"flawedResult":null},{"value":3.0,"flawedResult":""},)"
      R"({"value":-0.0,"flawedResult":"no"}],"unit":"V"}]}],"dischargingData":null})");
}

// Without measure values, flawed-value records decide and the version is 1. Their numbers and
// marks are exported as stored, with no conversion by a prefix, and a missing number or mark
// becomes null.
TEST_F(ExportRun, FlawedValueRecordsComeWithTheStoredFormattersAndTheTextIsNotUsed) {
  TestDatabase db(directory);
  auto i = db.put(ResultDetailObject{.resultId = 7, .name = "I", .unit = "A", .flawedValuesString = "9.0,H"});
  db.put(FlawedValueObject{.value = 0.5, .resultDetailId = i});
  db.put(FlawedValueObject{.flawedResult = "L", .resultDetailId = i});
  // A very small number is printed with an exponent that has no padding zero: 1e-7, not 1e-07.
  db.put(FlawedValueObject{.value = 1e-7, .flawedResult = "H", .resultDetailId = i});
  db.put(ValueFormatterInfoObject{.prefix = "mili", .precision = 2, .bottom = 0.5, .top = 0.75, .resultDetailId = i});
  // Same prefix and precision as the formatter before it, yet both are exported, in the order
  // stored. Ranges are joined only when they are worked out from measure values.
  db.put(ValueFormatterInfoObject{.prefix = "mili", .precision = 2, .bottom = 0.1, .top = 0.2, .resultDetailId = i});
  db.close();

  expectExport(
      {"7"},
      R"({"dbVersion":1,"measurementData":[{"submeasure":[{"name":"I","valueFormatterInfo":{"styleThresholdList":[)"
      R"({"formatterStyle":{"prefix":"mili","precision":2},"thresholdRange":{"bottom":0.5,"top":0.75}},)"
      R"({"formatterStyle":{"prefix":"mili","precision":2},"thresholdRange":{"bottom":0.1,"top":0.2}}]},)"
      R"("flawedValues":[{"value":0.5,"flawedResult":null},{"value":null,"flawedResult":"L"},)"
      R"({"value":1e-7,"flawedResult":"H"}],"unit":"A"}]}],"dischargingData":null})");
}

// With neither kind of list record, the text of the record itself is decoded and the version is 2.
// The ranges are again the stored ones, not worked out from the values.
TEST_F(ExportRun, FlawedValuesTextIsDecodedWithTheStoredFormatters) {
  TestDatabase db(directory);
  // The unit is written as two literals because a hexadecimal escape would take the following C as
  // one more digit. In the text, semicolons part the entries and a comma parts number from mark:
  // "21.5," has an empty mark and gives null, "x,L" has no readable number and gives a null value,
  // and "19.25" without a comma serves as both number and mark.
  auto t = db.put(ResultDetailObject{.resultId = 7,
                                     .name = "T",
                                     .unit = "\xC2\xB0"
                                             "C",
                                     .flawedValuesString = "21.5,;22.75,H;x,L;19.25"});
  db.put(
      ValueFormatterInfoObject{.prefix = "none", .precision = 1, .bottom = 19.25, .top = 22.75, .resultDetailId = t});
  db.close();

  expectExport(
      {"7"},
      R"({"dbVersion":2,"measurementData":[{"submeasure":[{"name":"T","valueFormatterInfo":{"styleThresholdList":[)"
      R"({"formatterStyle":{"prefix":"none","precision":1},"thresholdRange":{"bottom":19.25,"top":22.75}}]},)"
      R"("flawedValues":[{"value":21.5,"flawedResult":null},{"value":22.75,"flawedResult":"H"},)"
      R"({"value":null,"flawedResult":"L"},{"value":19.25,"flawedResult":"19.25"}],"unit":"°C"}]}],)"
      R"("dischargingData":null})");
}

// Each named record contributes its name to the default list of names, and each name in that list
// gathers every record that bears it. Two records named U therefore give two equal entries in the
// document.
TEST_F(ExportRun, RecordsOfOneNameShareTheFirstEntryAndARepeatedNameIsExportedTwice) {
  TestDatabase db(directory);
  auto first = db.put(ResultDetailObject{.resultId = 7, .name = "U", .unit = "V"});
  db.put(MeasureValuesObject{.precisionResolution = digit('1'),
                             .originalValue = 1.5f,
                             .originalUnitPrefix = "none",
                             .resultDetailId = first,
                             .flawedResult = "No"});
  // This record has text that would yield a flawed value, so it would be seen in the export if
  // records without a name were counted.
  db.put(ResultDetailObject{.resultId = 7, .unit = "V", .flawedValuesString = "1,H"});  // no name
  auto second = db.put(ResultDetailObject{.resultId = 7, .name = "U", .unit = "V"});
  db.put(MeasureValuesObject{.precisionResolution = digit('1'),
                             .originalValue = 2.5f,
                             .originalUnitPrefix = "none",
                             .resultDetailId = second,
                             .flawedResult = "No"});
  db.close();

  // Both records' values, 1.5 and 2.5, go into the first of the two submeasures and make one
  // range. The second submeasure is still written, with its lists empty.
  const std::string entries =
      R"({"submeasure":[{"name":"U","valueFormatterInfo":{"styleThresholdList":[)"
      R"({"formatterStyle":{"prefix":"none","precision":1},"thresholdRange":{"bottom":1.5,"top":2.5}}]},)"
      R"("flawedValues":[{"value":1.5,"flawedResult":null},{"value":2.5,"flawedResult":null}],"unit":"V"},)"
      R"({"name":"U","valueFormatterInfo":{"styleThresholdList":[]},"flawedValues":[],"unit":"V"}]})";
  expectExport({"7"},
               R"({"dbVersion":0,"measurementData":[)" + entries + "," + entries + R"(],"dischargingData":null})");
  // Asking for U once gives the group once, though two records have that name.
  expectExport({"7", "U"}, R"({"dbVersion":0,"measurementData":[)" + entries + R"(],"dischargingData":null})");
}

// The two records of the name hold different kinds of data. Both kinds end up in the first
// submeasure, stored formatter first, and the version is 0, that of the later record, not 1.
TEST_F(ExportRun, MeasureValuesAfterAFlawedValueRecordOfTheNameAreAppendedToItsEntry) {
  TestDatabase db(directory);
  auto records = db.put(ResultDetailObject{.resultId = 7, .name = "U", .unit = "V"});
  db.put(FlawedValueObject{.value = 0.5, .resultDetailId = records});
  db.put(
      ValueFormatterInfoObject{.prefix = "mili", .precision = 2, .bottom = 0.5, .top = 0.5, .resultDetailId = records});
  auto values = db.put(ResultDetailObject{.resultId = 7, .name = "U", .unit = "V"});
  // The style has the same prefix as the stored formatter but precision 3 instead of 2, so it
  // becomes a second entry in the list instead of widening the first.
  db.put(MeasureValuesObject{.precisionResolution = digit('3'),
                             .originalValue = 1500.0f,
                             .originalUnitPrefix = "mili",
                             .resultDetailId = values,
                             .flawedResult = "TooHigh"});
  db.close();

  expectExport(
      {"7", "U"},
      R"({"dbVersion":0,"measurementData":[{"submeasure":[{"name":"U","valueFormatterInfo":{"styleThresholdList":[)"
      R"({"formatterStyle":{"prefix":"mili","precision":2},"thresholdRange":{"bottom":0.5,"top":0.5}},)"
      R"({"formatterStyle":{"prefix":"mili","precision":3},"thresholdRange":{"bottom":1.5,"top":1.5}}]},)"
      R"("flawedValues":[{"value":0.5,"flawedResult":null},{"value":1.5,"flawedResult":"H"}],"unit":"V"},)"
      R"({"name":"U","valueFormatterInfo":{"styleThresholdList":[]},"flawedValues":[],"unit":"V"}]}],)"
      R"("dischargingData":null})");
}

TEST_F(ExportRun, DbVersionIsFixedByTheLastNameAlone) {
  TestDatabase db(directory);
  auto records = db.put(ResultDetailObject{.resultId = 7, .name = "I", .unit = "A"});
  db.put(FlawedValueObject{.value = 1, .resultDetailId = records});
  db.put(ResultDetailObject{.resultId = 7, .name = "T", .unit = "C", .flawedValuesString = "1,H"});
  db.put(ResultDetailObject{.resultId = 7, .name = "E", .unit = "C"});  // of no generation
  db.close();

  const std::pair<std::string, std::string> cases[] = {
      {"I,T", "2"}, {"T,I", "1"}, {"I,T,missing", "0"}, {"T,I,E", "0"}, {"E,I", "1"},
  };
  for (const auto& [names, version] : cases) {
    ToolRun run = runResultsReader({"-m", directory, "7", names});
    // The opening brace, the quoted key, the colon and the comma after the number make 14
    // characters. Including the comma keeps a version 1 from matching a longer number such as 10.
    EXPECT_EQ(run.out.substr(0, 14 + version.size()), R"({"dbVersion":)" + version + ",") << names << run.out;
  }
  // A record without list records or text gives the same empty group as a name that is not in the
  // database.
  expectExport({"7", "missing,E"},
               R"({"dbVersion":0,"measurementData":[{"submeasure":[]},{"submeasure":[]}],"dischargingData":null})");
}

// Result 8 has two intervals, and the one stored first is exported. There are no ResultDetail
// records at all, so no name is exported and the version is -1, unlike the 0 for a name that was
// asked for and not found.
TEST_F(ExportRun, TheFirstDischargingIntervalOfTheResultIsExported) {
  TestDatabase db(directory);
  db.put(DischargingValuesObject{.resultId = 8, .start = 12.5f, .end = 300.0f});
  db.put(DischargingValuesObject{.resultId = 8, .start = 1.0f, .end = 2.0f});
  db.put(DischargingValuesObject{.resultId = 9, .start = 3.0f, .end = 4.0f});
  db.close();

  expectExport({"8"}, R"({"dbVersion":-1,"measurementData":[],"dischargingData":{"start":12.5,"end":300.0}})");
  // Nothing is stored for result 10, and the export is still a complete document, with null for
  // the interval.
  expectExport({"10"}, R"({"dbVersion":-1,"measurementData":[],"dischargingData":null})");
}

// The three records belong to one result but are asked for by name, one per run, because a run
// ends at its first failure and would hide the others.
TEST_F(ExportRun, AValueThatCannotBeExportedEndsInTheReportAlone) {
  TestDatabase db(directory);
  auto badPrecision = db.put(ResultDetailObject{.resultId = 7, .name = "P", .unit = "V"});
  db.put(MeasureValuesObject{.precisionResolution = digit('a'),
                             .originalValue = 1.0f,
                             .originalUnitPrefix = "none",
                             .resultDetailId = badPrecision,
                             .flawedResult = "No"});
  auto notANumber = db.put(ResultDetailObject{.resultId = 7, .name = "N", .unit = "V"});
  db.put(FlawedValueObject{.value = std::numeric_limits<double>::quiet_NaN(), .resultDetailId = notANumber});
  // The text is read as the number minus infinity, unlike the unreadable "x" in an earlier test,
  // which became null. JSON has no such number, so the failure comes when the document is encoded.
  db.put(ResultDetailObject{.resultId = 7, .name = "X", .unit = "V", .flawedValuesString = "-Infinity,H"});
  db.close();

  EXPECT_EQ(failureOf({"7", "P"}), "FormatException: Invalid radix-10 number");
  EXPECT_EQ(failureOf({"7", "N"}), "Converting object to an encodable object failed: NaN");
  EXPECT_EQ(failureOf({"7", "X"}), "Converting object to an encodable object failed: -Infinity");
}

// A record without a name gives no name and matches none, not even the empty one, which
// only a record whose name is the empty text holds.
TEST_F(ExportRun, NamesAreThoseOfTheNamedRecordsAndMatchByTheirExactBytes) {
  TestDatabase db(directory);
  // Every record gets one value of its own, so the numbers in the export tell which records were
  // matched.
  auto value = [&](std::uint64_t detail, float v) {
    db.put(MeasureValuesObject{.precisionResolution = digit('0'),
                               .originalValue = v,
                               .originalUnitPrefix = "none",
                               .resultDetailId = detail,
                               .flawedResult = "No"});
  };
  // The value 1.0 must appear in no export below, since its record has no name.
  value(db.put(ResultDetailObject{.resultId = 7, .unit = "V"}), 1.0f);
  value(db.put(ResultDetailObject{.resultId = 7, .name = "", .unit = "V"}), 2.0f);
  value(db.put(ResultDetailObject{.resultId = 7, .name = "U", .unit = "V"}), 3.0f);
  // Same name but another result: 5.0 must not reach the export of result 7.
  value(db.put(ResultDetailObject{.resultId = 8, .name = "U", .unit = "V"}), 5.0f);
  value(db.put(ResultDetailObject{.resultId = 7, .name = "", .unit = "V"}), 4.0f);
  db.close();

  // Builds one submeasure from its name, its range and its values. Empty strings for the last two
  // give the entry with empty lists that a second record of a name leaves.
  auto entry = [](const std::string& name, const std::string& range, const std::string& values) {
    return R"({"name":")" + name + R"(","valueFormatterInfo":{"styleThresholdList":[)" + range +
           R"(]},"flawedValues":[)" + values + R"(],"unit":"V"})";
  };
  // The records with values 2.0 and 4.0 share the empty name, though one named U lies between
  // them, so the range runs from 2.0 to 4.0.
  const std::string empty =
      R"({"submeasure":[)" +
      entry("", R"({"formatterStyle":{"prefix":"none","precision":0},"thresholdRange":{"bottom":2.0,"top":4.0}})",
            R"({"value":2.0,"flawedResult":null},{"value":4.0,"flawedResult":null})") +
      "," + entry("", "", "") + "]}";
  const std::string u =
      R"({"submeasure":[)" +
      entry("U", R"({"formatterStyle":{"prefix":"none","precision":0},"thresholdRange":{"bottom":3.0,"top":3.0}})",
            R"({"value":3.0,"flawedResult":null})") +
      "]}";
  const std::string none = R"({"submeasure":[]})";
  auto document = [](const std::string& data) {
    return R"({"dbVersion":0,"measurementData":[)" + data + R"(],"dischargingData":null})";
  };
  // The names follow the order of the named records, empty, U, empty, so the group of the empty
  // name is there twice.
  expectExport({"7"}, document(empty + "," + u + "," + empty));
  // An empty argument asks for the one empty name; it is not the same as leaving the argument out,
  // which exports every name.
  expectExport({"7", ""}, document(empty));
  // The list is split at commas and nothing is trimmed: " U" with its space and the lower-case "u"
  // find no record, and each leaves an empty group in its place.
  expectExport({"7", "u,U, U,V"}, document(none + "," + u + "," + none + "," + none));
}

// As when each name had a query of its own: the records of a name are all decoded before
// the first one's lists are read, and a record that no name asks for is never decoded.
TEST_F(ExportRun, TheFirstFailureIsTheEarliestNamesInTheOrderOfItsReads) {
  TestDatabase db(directory);
  // Stores a record that decodes well but has a measure value whose precision is no digit, so it
  // fails only once its lists are used. The inner put runs first, because its id is the relation's
  // target.
  auto badPrecision = [&](std::int64_t resultId, const std::string& name) {
    db.put(MeasureValuesObject{.precisionResolution = digit('a'),
                               .originalValue = 1.0f,
                               .originalUnitPrefix = "none",
                               .resultDetailId = db.put(ResultDetailObject{.resultId = resultId, .name = name}),
                               .flawedResult = "No"});
  };
  badPrecision(7, "U");
  // The second record of U cannot be decoded, while the first one's flaw is in its list. This pair
  // shows which of the two steps comes first.
  db.put(ResultDetailObject{.resultId = 7, .name = "U", .unit = std::string("m\xB5")});
  db.put(ResultDetailObject{.resultId = 7, .name = "I"});
  db.put(ResultDetailObject{.resultId = 7, .unit = std::string("m\xB5")});  // no name: asked for by none
  // Here the name itself is not valid, so the failure has offset 0 and not 1, which tells it from
  // a bad unit.
  db.put(ResultDetailObject{.resultId = 7, .name = std::string("\xB5")});
  db.put(ResultDetailObject{.resultId = 8, .name = "I"});
  db.put(ResultDetailObject{.resultId = 8, .name = std::string("\xB5")});
  badPrecision(9, "P");
  db.put(ResultDetailObject{.resultId = 9, .name = "Q", .unit = std::string("m\xB5")});
  db.close();

  const std::string decoding = "FormatException: Unexpected extension byte (at offset 1)";
  const std::string name = "FormatException: Unexpected extension byte (at offset 0)";
  const std::string precision = "FormatException: Invalid radix-10 number";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"7"}, decoding},  {{"7", "U"}, decoding},   {{"7", "I,U"}, decoding},  {{"8"}, name},
      {{"9"}, precision}, {{"9", "Q,P"}, decoding}, {{"9", "P,Q"}, precision},
  };
  for (const auto& [arguments, first] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(failureOf(arguments), first);
  }
  expectExport({"7", "I"}, R"({"dbVersion":0,"measurementData":[{"submeasure":[]}],"dischargingData":null})");
}

// A record's formatter records are read after its two lists, and only for the generations
// that use them: a formatter record that cannot be decoded fails the export of a flawed-value
// record or of a flawed-values text, before the next record's lists, and is never read for a
// record of measure values. The byte's offset tells which read failed.
TEST_F(ExportRun, FormatterRecordsAreReadAfterBothListsAndOnlyWhereTheGenerationUsesThem) {
  TestDatabase db(directory);
  // The number of letters before the bad byte is the offset reported: 1 for a formatter record, 2
  // for a flawed value, 3 for a measure value.
  const std::string badFormatter = "r\xB5", badFlawedValue = "rr\xB5", badMeasureValue = "rrr\xB5";
  auto measureValue = [&](std::uint64_t detail, const std::string& mark) {
    db.put(MeasureValuesObject{.precisionResolution = digit('0'),
                               .originalValue = 1.0f,
                               .originalUnitPrefix = "none",
                               .resultDetailId = detail,
                               .flawedResult = mark});
  };
  auto m = db.put(ResultDetailObject{.resultId = 7, .name = "M", .unit = "V"});
  measureValue(m, "No");
  db.put(ValueFormatterInfoObject{.prefix = badFormatter, .resultDetailId = m});
  // Both the flawed value and the formatter are bad here. Offset 2 in the cases below shows that
  // the list is read first.
  auto f = db.put(ResultDetailObject{.resultId = 7, .name = "F", .unit = "V"});
  db.put(FlawedValueObject{.value = 1.0, .flawedResult = badFlawedValue, .resultDetailId = f});
  db.put(ValueFormatterInfoObject{.prefix = badFormatter, .resultDetailId = f});
  // G's first record has a good list and a bad formatter, and its second has a bad measure value.
  // Offset 1, not 3, shows that the first record is finished before the second one's lists are
  // read.
  auto g = db.put(ResultDetailObject{.resultId = 7, .name = "G", .unit = "V"});
  db.put(FlawedValueObject{.value = 1.0, .resultDetailId = g});
  db.put(ValueFormatterInfoObject{.prefix = badFormatter, .resultDetailId = g});
  measureValue(db.put(ResultDetailObject{.resultId = 7, .name = "G", .unit = "V"}), badMeasureValue);
  auto t = db.put(ResultDetailObject{.resultId = 7, .name = "T", .unit = "V", .flawedValuesString = "1.0,H"});
  db.put(ValueFormatterInfoObject{.prefix = badFormatter, .resultDetailId = t});
  db.close();

  auto failure = [](int offset) {
    return "FormatException: Unexpected extension byte (at offset " + std::to_string(offset) + ")";
  };
  // In "M,T,F" the formatter of T fails before the list of F is reached, so the offset is 1. With
  // F ahead of T it is 2.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"7", "F"}, failure(2)},   {{"7", "G"}, failure(1)},     {{"7", "T"}, failure(1)},
      {{"7", "M,G"}, failure(1)}, {{"7", "M,T,F"}, failure(1)}, {{"7", "F,T"}, failure(2)},
  };
  for (const auto& [arguments, first] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(failureOf(arguments), first);
  }
  // M has a bad formatter record too, but its measure values supply the ranges, so the export
  // succeeds.
  expectExport(
      {"7", "M"},
      R"({"dbVersion":0,"measurementData":[{"submeasure":[{"name":"M","valueFormatterInfo":{"styleThresholdList":[)"
      R"({"formatterStyle":{"prefix":"none","precision":0},"thresholdRange":{"bottom":1.0,"top":1.0}}]},)"
      R"("flawedValues":[{"value":1.0,"flawedResult":null}],"unit":"V"}]}],"dischargingData":null})");
}

// The large exports, whose records' lists are read on several threads where the machine has
// them: whichever threads do the work, the tool prints what one thread prints.
class ExportRunOnThreads : public ExportRun {};

// Each result has six records of 4,000 measure values; a flaw is put into a record's list at
// the value given: a precision that is not a digit (found while the values are added up), a
// flaw mark that is not UTF-8 (found as the list is read), or a value that cannot be encoded
// (found when the document is encoded, after every read); or the record holds its values as
// flawed-value records, with a formatter record whose prefix is not UTF-8 (found as its
// formatter records are read, after its lists). Every run prints the document, or the first
// failure of one thread: a later name's read before an earlier name's value that cannot be
// encoded, an earlier name's precision or formatter record before a later name's read, and
// of two values that cannot be encoded the one first in the document. Each is run as it comes and
// held to one core, where the export reads, builds and encodes every name on the calling
// thread alone.
TEST_F(ExportRunOnThreads, ALargeResultPrintsTheDocumentOrTheFirstFailureOfOneThreadOnOneCoreOrOnSeveral) {
  enum class Flaw { precision, text, notANumber, infinite, formatter };
  // Where a flaw goes: the record counts from 0 and the value from 1. A formatter flaw concerns
  // the whole record, so its value is given as 0 and not used.
  struct Flawed {
    int record, value;
    Flaw flaw;
  };
  constexpr int records = 6, values = 4000;
  TestDatabase db(directory);
  // Writes one result with records N0 to N5. The order of the flaws in the argument has no effect,
  // since each is placed by its record and value.
  auto writeResult = [&](std::int64_t resultId, std::vector<Flawed> flaws) {
    // Puts the result's roughly 24,000 records into one transaction, rather than each into one of
    // its own.
    db.inOneTransaction([&] {
      for (int r = 0; r < records; ++r) {
        std::string name = "N";
        name += std::to_string(r);
        const std::uint64_t detail = db.put(ResultDetailObject{.resultId = resultId, .name = name, .unit = "V"});
        if (std::any_of(flaws.begin(), flaws.end(),
                        [&](const Flawed& f) { return f.record == r && f.flaw == Flaw::formatter; })) {
          // Flawed-value records take the place of measure values here because formatter records
          // are not read for a record of measure values, and the flaw would never be met.
          for (int v = 1; v <= values; ++v) db.put(FlawedValueObject{.value = v, .resultDetailId = detail});
          // The byte's offset tells the record.
          db.put(ValueFormatterInfoObject{.prefix = std::string(static_cast<std::size_t>(r), 'r') + "\xB5",
                                          .resultDetailId = detail});
          continue;
        }
        for (int v = 1; v <= values; ++v) {
          // Each value is the record times 10000 plus its position, so record 2 holds 20001 to
          // 24000. Any value out of place would show in the document, and whole numbers of this
          // size are exact in a float.
          MeasureValuesObject value{.precisionResolution = digit('0'),
                                    .originalValue = static_cast<float>(r * 10000 + v),
                                    .originalUnitPrefix = "none",
                                    .resultDetailId = detail,
                                    .flawedResult = "No"};
          for (const Flawed& f : flaws) {
            if (f.record != r || f.value != v) continue;
            if (f.flaw == Flaw::precision) value.precisionResolution = digit('a');
            // The byte's offset tells the record.
            if (f.flaw == Flaw::text) value.flawedResult = std::string(static_cast<std::size_t>(r), 'r') + "\xB5";
            if (f.flaw == Flaw::notANumber) value.originalValue = std::numeric_limits<float>::quiet_NaN();
            if (f.flaw == Flaw::infinite) value.originalValue = std::numeric_limits<float>::infinity();
          }
          db.put(value);
        }
      }
    });
  };
  writeResult(1, {});
  // The bad precision is the very last value of record 2, while record 5 has its flaw at the first
  // value. A thread working on record 5 may meet its flaw sooner, but record 2 must still be the
  // one reported.
  writeResult(2, {{4, 9, Flaw::text}, {2, 4000, Flaw::precision}, {5, 1, Flaw::text}});
  writeResult(3, {{3, 3, Flaw::precision}, {1, 4000, Flaw::text}, {4, 1, Flaw::text}});
  // The NaN is the first value of the whole result and the bad text is in the last record. The
  // text is reported, at offset 5, because encoding starts only after every read.
  writeResult(4, {{0, 1, Flaw::notANumber}, {5, 2000, Flaw::text}});
  writeResult(5, {{5, 4000, Flaw::notANumber}, {0, 2, Flaw::notANumber}});
  writeResult(6, {{1, 5, Flaw::notANumber}, {3, 1900, Flaw::text}});
  writeResult(7, {{1, 3999, Flaw::precision}, {3, 1, Flaw::text}});
  // The two flaws have different messages, NaN and Infinity, so asking for N3 ahead of N1 shows
  // that the order in the document decides, not the order in the database.
  writeResult(8, {{1, 7, Flaw::notANumber}, {3, 1500, Flaw::infinite}});
  writeResult(9, {{2, 0, Flaw::formatter}, {4, 1, Flaw::text}});
  // Record 0 has no letters before its bad byte, so its failure has offset 0. Other orders of the
  // names bring out the precision of record 1 or the formatter of record 3 instead.
  writeResult(10, {{3, 0, Flaw::formatter}, {1, 4000, Flaw::precision}, {0, 1, Flaw::formatter}});
  db.close();

  // Writes out the group expected for one record. All its values have one style, so there is a
  // single range, from the record's first value to its last: 20001.0 to 24000.0 for N2.
  auto entry = [&](int r) {
    std::string text = R"({"submeasure":[{"name":"N)";
    text.append(std::to_string(r))
        .append(R"(","valueFormatterInfo":{"styleThresholdList":[{"formatterStyle":{"prefix":"none","precision":0},)")
        .append(R"("thresholdRange":{"bottom":)")
        .append(std::to_string(r * 10000 + 1))
        .append(R"(.0,"top":)")
        .append(std::to_string(r * 10000 + values))
        .append(R"(.0}}]},"flawedValues":[)");
    for (int v = 1; v <= values; ++v) {
      if (v > 1) text += ',';
      text.append(R"({"value":)").append(std::to_string(r * 10000 + v)).append(R"(.0,"flawedResult":null})");
    }
    return text.append(R"(],"unit":"V"}]})");
  };
  std::string all;
  for (int r = 0; r < records; ++r) {
    if (r > 0) all += ',';
    all += entry(r);
  }
  const std::string document = R"({"dbVersion":0,"measurementData":[)";
  const std::string end = R"(],"dischargingData":null})";
  const std::string notEncodable = "Converting object to an encodable object failed: ";
  // A case with an empty failure expects the document; otherwise the failure is compared and the
  // document is left empty.
  const struct {
    std::vector<std::string> arguments;
    std::string document;  // or else
    std::string failure;  // the first line printed
  } cases[] = {
      {{"1"}, document + all + end, ""},
      {{"1", "N5,N0,N5"}, document + entry(5) + "," + entry(0) + "," + entry(5) + end, ""},
      {{"2"}, "", "FormatException: Invalid radix-10 number"},
      {{"3"}, "", "FormatException: Unexpected extension byte (at offset 1)"},
      {{"4"}, "", "FormatException: Unexpected extension byte (at offset 5)"},
      {{"5"}, "", notEncodable + "NaN"},
      {{"6"}, "", "FormatException: Unexpected extension byte (at offset 3)"},
      {{"7"}, "", "FormatException: Invalid radix-10 number"},
      {{"8"}, "", notEncodable + "NaN"},
      {{"8", "N3,N1,N3"}, "", notEncodable + "Infinity"},
      {{"9"}, "", "FormatException: Unexpected extension byte (at offset 2)"},
      {{"9", "N4,N2"}, "", "FormatException: Unexpected extension byte (at offset 4)"},
      {{"10"}, "", "FormatException: Unexpected extension byte (at offset 0)"},
      {{"10", "N3,N1"}, "", "FormatException: Unexpected extension byte (at offset 3)"},
      {{"10", "N1,N3"}, "", "FormatException: Invalid radix-10 number"},
  };

  // Asks which cores this process may use, which can be fewer than the machine has, because a run
  // can only be held to one of those.
  cpu_set_t usable;
  ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
  // Finds the lowest usable core. The search ends because a running process has at least one.
  int core = 0;
  while (!CPU_ISSET(core, &usable)) ++core;
  // The command taskset, the core's number, then the tool's own command words: the tool is started
  // already bound to that core.
  std::vector<std::string> heldToOneCore = {"taskset", "-c", std::to_string(core)};
  for (const std::string& word : toolCommand()) heldToOneCore.push_back(word);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    if (c.failure.empty())
      expectExport(c.arguments, c.document);
    else
      EXPECT_EQ(failureOf(c.arguments), c.failure);
    // On a machine of one core, the run above was held to it already.
    if (CPU_COUNT(&usable) < 2) continue;
    // These runs do not go through run_, so the database option is added here in the same way.
    std::vector<std::string> arguments = {"--measurements", directory};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun one = runProcess(heldToOneCore, arguments);
    EXPECT_EQ(one.err, "");
    // The same document or first line is expected as from the run before it. The schema check is
    // not repeated, since the bytes are compared with a document that has already had it.
    if (c.failure.empty())
      EXPECT_EQ(one.out, c.document + "\n");
    else
      EXPECT_EQ(firstLine(one.out), c.failure);
  }
}

}  // namespace
