/*
 * Pins the exact JSON text of the export records, their equality rules, and how MeasurementData
 * gathers its entries. The first tests build records directly, encode them with `jsonText` and
 * compare whole strings, so key order, number form and escaping all count. Failing encodings and
 * look-ups go through `failureText`, which turns what was raised into text. Equality is checked
 * partly at run time and partly by static assertions, and the last tests follow entries as they
 * are appended and then found by name.
 */
#include <gtest/gtest.h>

#include <concepts>
#include <limits>
#include <string>
#include <utility>

#include "document/discharging_value.h"
#include "document/flawed_value.h"
#include "document/formatter_style.h"
#include "document/measurement_data.h"
#include "document/measurement_data_output.h"
#include "document/submeasure_data.h"
#include "document/threshold_range.h"
#include "document/value_formatter.h"
#include "document/value_formatter_info.h"
#include "failure_text.h"
#include "json_text.h"
#include "record_equality.h"
#include "report/failure.h"
#include "text/json_writer.h"

using namespace results_reader;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Absent values must appear as null and empty lists as [], never as missing keys; whole doubles
// keep their fraction, so 12.0 is written as 12.0 and not 12.
TEST(ExportRecords, EachRecordIsWrittenWithEveryKeyInTableOrder) {
  const std::pair<std::string, const char*> cases[] = {
      {jsonText(FormatterStyle{"mili", 3}), R"({"prefix":"mili","precision":3})"},
      {jsonText(ThresholdRange{0.5, 12.0}), R"({"bottom":0.5,"top":12.0})"},
      {jsonText(DischargingValue{-1.5, 7.0}), R"({"start":-1.5,"end":7.0})"},
      {jsonText(FlawedValue{2.0, std::nullopt}), R"({"value":2.0,"flawedResult":null})"},
      {jsonText(FlawedValue{}), R"({"value":null,"flawedResult":null})"},
      {jsonText(FlawedValue{std::nullopt, "L"}), R"({"value":null,"flawedResult":"L"})"},
      {jsonText(ValueFormatter{{"kilo", 5}, {5.0, 5.0}}),
       R"({"formatterStyle":{"prefix":"kilo","precision":5},"thresholdRange":{"bottom":5.0,"top":5.0}})"},
      {jsonText(ValueFormatterInfo{}), R"({"styleThresholdList":[]})"},
      {jsonText(SubmeasureData::withEmptyValues("U1", "V")),
       R"({"name":"U1","valueFormatterInfo":{"styleThresholdList":[]},"flawedValues":[],"unit":"V"})"},
      {jsonText(MeasurementData{}), R"({"submeasure":[]})"},
      {jsonText(MeasurementDataOutput<>{}), R"({"dbVersion":0,"measurementData":[],"dischargingData":null})"},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(json, expected);
}

// Nesting is checked together with awkward content: escapes, UTF-8, negative zero, absent values
// and exponents at both ends, where 1e21 becomes 1e+21 and 1e-7 stays as it is.
TEST(ExportRecords, WholeDocumentNestsEveryRecordByItsOwnForm) {
  MeasurementDataOutput<> root;
  root.dbVersion = 2;
  MeasurementData first;
  // The name needs a quote, backslash, tab and newline escaped, while the unit's UTF-8 bytes must
  // pass through unchanged.
  first.setSubmeasure("Ri\"so\\\t\n", "M\xC3\xA9g\xE2\x84\xA6",
                      {{1.5, "H"}, {std::nullopt, std::nullopt}, {-0.0, "TooLow"}},
                      ValueFormatterInfo{{{{"mili", 2}, {0.001, 1e21}}, {{"none", 0}, {0.0, 3.0}}}});
  // An empty name and unit are still an entry, written as empty strings.
  first.addSubmeasure(SubmeasureData::withEmptyValues("", ""));
  root.measurementData.push_back(std::move(first));
  root.measurementData.push_back(MeasurementData{});
  root.dischargingData = DischargingValue{1e-7, 100.0};

  // The unit's bytes stand in an ordinary literal between raw ones, because a raw literal would
  // keep \x as plain characters.
  EXPECT_EQ(jsonText(root),
            R"({"dbVersion":2,"measurementData":[{"submeasure":[)"
            R"({"name":"Ri\"so\\\t\n","valueFormatterInfo":{"styleThresholdList":[)"
            R"({"formatterStyle":{"prefix":"mili","precision":2},"thresholdRange":{"bottom":0.001,"top":1e+21}},)"
            R"({"formatterStyle":{"prefix":"none","precision":0},"thresholdRange":{"bottom":0.0,"top":3.0}}]},)"
            R"("flawedValues":[{"value":1.5,"flawedResult":"H"},{"value":null,"flawedResult":null},)"
            R"({"value":-0.0,"flawedResult":"TooLow"}],"unit":"M)"
            "\xC3\xA9g\xE2\x84\xA6"
            R"("},)"
            R"({"name":"","valueFormatterInfo":{"styleThresholdList":[]},"flawedValues":[],"unit":""}]},)"
            R"({"submeasure":[]}],"dischargingData":{"start":1e-7,"end":100.0}})");
}

// The document is encoded in key order, so the first non-finite value met names the failure.
TEST(ExportRecords, NonFiniteValueAnywhereFailsTheDocumentNamingTheFirstMet) {
  // The parameters are not in encoding order: `top` is met first, inside valueFormatterInfo, then
  // `flawed`, and `start` last, in dischargingData.
  const auto documentWith = [](double flawed, double top, double start) {
    MeasurementDataOutput<> root;
    MeasurementData data;
    data.setSubmeasure("U", "V", {{flawed, std::nullopt}}, ValueFormatterInfo{{{{"none", 1}, {0.0, top}}}});
    root.measurementData.push_back(std::move(data));
    root.dischargingData = DischargingValue{start, 0.0};
    return root;
  };
  // Each row puts a different non-finite value in an earlier place while keeping the later ones,
  // so the reported name shows which was met first. In the last row all three are present and NaN,
  // the range's top, wins.
  const struct {
    MeasurementDataOutput<> root;
    const char* name;
  } cases[] = {
      {documentWith(1.0, 1.0, -kInfinity), "-Infinity"},
      {documentWith(kInfinity, 1.0, -kInfinity), "Infinity"},
      {documentWith(kInfinity, kNaN, -kInfinity), "NaN"},  // formatters come before values
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureText([&] { jsonText(c.root); }),
              std::string("Converting object to an encodable object failed: ") + c.name);
  }
}

// The prefix is compared with case, so "Mili" differs from "mili". The extra parentheses keep the
// macro from splitting its arguments at the commas inside braces.
TEST(ExportRecords, FormatterStylesAreEqualByExactPrefixAndPrecision) {
  const FormatterStyle style{"mili", 3};
  EXPECT_EQ(style, (FormatterStyle{"mili", 3}));
  EXPECT_NE(style, (FormatterStyle{"Mili", 3}));
  EXPECT_NE(style, (FormatterStyle{"mili", 2}));
}

// Works for a type that is built from two doubles and has ==.
template <class Pair>
void expectIeeeEquality() {
  const Pair withNaN{kNaN, 1.0};
  const Pair copy = withNaN;
  // An object equals itself even when it holds NaN, yet not its own copy. Comparing members alone
  // would fail the first expectation, and comparing bytes would fail the second.
  EXPECT_TRUE(withNaN == withNaN);
  EXPECT_FALSE(withNaN == copy);
  EXPECT_FALSE((Pair{1.0, kNaN} == Pair{1.0, kNaN}));

  // The two zeros differ in their sign bit but are equal as doubles, which also rules out a
  // bytewise comparison.
  const Pair negativeZeros{-0.0, -0.0};
  const Pair zeros{0.0, 0.0};
  EXPECT_TRUE(negativeZeros == zeros);
  // Bounds are compared by position, so the same two numbers swapped are unequal.
  EXPECT_FALSE((Pair{1.0, 2.0} == Pair{2.0, 1.0}));
  EXPECT_TRUE((Pair{1.0, 2.0} == Pair{1.0, 2.0}));
}

TEST(ExportRecords, RangesAndIntervalsCompareTheirBoundsAsIeeeDoubles) {
  expectIeeeEquality<ThresholdRange>();
  expectIeeeEquality<DischargingValue>();
}

// The other records compare by identity, and value types of different kinds never compare.
static_assert(!std::equality_comparable_with<ThresholdRange, DischargingValue>);
// Checked at compile time: giving one of these records a usable == stops the build instead of
// failing a test.
static_assert(!std::equality_comparable<FlawedValue>);
static_assert(!std::equality_comparable<ValueFormatter>);
static_assert(!std::equality_comparable<ValueFormatterInfo>);
static_assert(!std::equality_comparable<SubmeasureData>);
static_assert(!std::equality_comparable<MeasurementData>);
static_assert(!std::equality_comparable<MeasurementDataOutput<>>);

TEST(MeasurementData, SubmeasuresAreAppendedInOrderAndNamesMayRepeat) {
  MeasurementData data;
  data.addSubmeasure(SubmeasureData::withEmptyValues("a", "V"));
  // Despite its name, `setSubmeasure` appends: the earlier "a" keeps its unit V and empty lists,
  // and a second "a" follows it.
  data.setSubmeasure("a", "A", {{2.0, "H"}}, ValueFormatterInfo{{{{"kilo", 1}, {1.0, 2.0}}}});
  data.addSubmeasure(SubmeasureData::withEmptyValues("b", "W"));
  EXPECT_EQ(
      jsonText(data),
      R"({"submeasure":[{"name":"a","valueFormatterInfo":{"styleThresholdList":[]},"flawedValues":[],"unit":"V"},)"
      R"({"name":"a","valueFormatterInfo":{"styleThresholdList":[{"formatterStyle":{"prefix":"kilo","precision":1},)"
      R"("thresholdRange":{"bottom":1.0,"top":2.0}}]},"flawedValues":[{"value":2.0,"flawedResult":"H"}],"unit":"A"},)"
      R"({"name":"b","valueFormatterInfo":{"styleThresholdList":[]},"flawedValues":[],"unit":"W"}]})");
}

// The entries before the target differ from it only by case or a leading blank, and the one after
// it has the same name, so a loose match or a last match would show.
TEST(MeasurementData, MeasureValueGoesToTheFirstEntryOfExactlyThatName) {
  MeasurementData data;
  data.addSubmeasure(SubmeasureData::withEmptyValues("A", ""));
  data.addSubmeasure(SubmeasureData::withEmptyValues(" a", ""));
  data.setSubmeasure("a", "", {{1.0, "L"}}, ValueFormatterInfo{});
  data.addSubmeasure(SubmeasureData::withEmptyValues("a", ""));

  // One value extends both lists of the entry: a style of kilo and 2 whose range is 4.0 to 4.0,
  // and a flawed value whose "TooHigh" is stored as "H". `setSubmeasure`, by contrast, keeps the
  // text it is given, as "TooLow" above shows.
  data.addMeasureValueToSubmeasure("a", MeasureValue{4.0, 2, "kilo", "TooHigh"});

  // Asserted rather than expected, since the indexing below needs all four entries.
  ASSERT_EQ(data.submeasure.size(), 4u);
  EXPECT_TRUE(data.submeasure[0].flawedValues.empty());
  EXPECT_TRUE(data.submeasure[1].flawedValues.empty());
  EXPECT_EQ(
      jsonText(data.submeasure[2]),
      R"({"name":"a","valueFormatterInfo":{"styleThresholdList":[{"formatterStyle":{"prefix":"kilo","precision":2},)"
      R"("thresholdRange":{"bottom":4.0,"top":4.0}}]},"flawedValues":[{"value":1.0,"flawedResult":"L"},)"
      R"({"value":4.0,"flawedResult":"H"}],"unit":""})");
  EXPECT_TRUE(data.submeasure[3].flawedValues.empty());
}

TEST(MeasurementData, EntryThatTakesARecordsMeasureValuesIsTheFirstOfExactlyThatName) {
  MeasurementData data;
  data.addSubmeasure(SubmeasureData::withEmptyValues("A", ""));
  data.addSubmeasure(SubmeasureData::withEmptyValues(" a", ""));
  data.setSubmeasure("a", "", {{1.0, "L"}}, ValueFormatterInfo{});

  // The new entry is appended at index 3, but the reference returned is to the earlier "a" at
  // index 2, the one that `addMeasureValueToSubmeasure` would pick.
  const SubmeasureData* taking = &data.addSubmeasureTakingValues(SubmeasureData::withEmptyValues("a", "V"));
  EXPECT_EQ(taking, &data.submeasure[2]);
  // No earlier entry is named "b", so the appended one, at index 4, takes its own values.
  taking = &data.addSubmeasureTakingValues(SubmeasureData::withEmptyValues("b", "W"));
  EXPECT_EQ(taking, &data.submeasure[4]);
  ASSERT_EQ(data.submeasure.size(), 5u);
  // The second "a" is kept with its own unit, not merged into the first.
  EXPECT_EQ(jsonText(data.submeasure[3]),
            R"({"name":"a","valueFormatterInfo":{"styleThresholdList":[]},"flawedValues":[],"unit":"V"})");
}

// "u" does not match "U", and a missing name raises a failure instead of creating an entry.
TEST(MeasurementData, MeasureValueForAnAbsentNameFailsWithNoElement) {
  MeasurementData data;
  data.addSubmeasure(SubmeasureData::withEmptyValues("U", "V"));
  EXPECT_EQ(failureText([&] {
              data.addMeasureValueToSubmeasure("u", MeasureValue{1.0, 0, "none", "No"});
            }),
            "Bad state: No element");
  // The failed call leaves the existing entry's values untouched.
  EXPECT_TRUE(data.submeasure[0].flawedValues.empty());
}

}  // namespace
