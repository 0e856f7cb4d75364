/*
 * Checks how measured values accumulate into a submeasure's records and into the per-style ranges
 * used for formatting. The AddValue tests feed values through SubmeasureData::addValue and compare
 * the JSON text of the resulting lists, so field order, null handling and number formatting are
 * part of what they pin down. The Update tests call ValueFormatterInfo::update directly and
 * compare doubles, because NaN, infinity and the sign of zero need exact checks. Most tests are
 * tables of cases, and each case starts from a fresh object so that no range carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/measure_value.h"
#include "document/submeasure_data.h"
#include "document/value_formatter_info.h"
#include "json_text.h"
#include "text/json_writer.h"

using namespace results_reader;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A value already in the base unit, as the export hands it on.
MeasureValue converted(std::optional<double> value, std::string_view displayPrefix, std::int64_t precision,
                       std::string_view flawedResult = "No") {
  // The initializer follows the member order of MeasureValue, where precision comes before the
  // prefix, unlike the parameter order here.
  return {value, precision, displayPrefix, flawedResult};
}

// The mark is matched exactly, including case: "No" becomes null, "TooHigh" becomes "H" and
// "TooLow" becomes "L", while other text such as "no" or "" passes through unchanged. "Empty" also
// discards the number, so 2.5 is recorded as null.
TEST(AddValue, FlawMarkDecidesTheRecord) {
  const struct {
    std::optional<double> value;
    const char* mark;
    const char* record;
  } cases[] = {
      {2.5, "No", R"({"value":2.5,"flawedResult":null})"},
      {std::nullopt, "No", R"({"value":null,"flawedResult":null})"},
      {2.5, "Empty", R"({"value":null,"flawedResult":null})"},
      {-1.0, "TooHigh", R"({"value":-1.0,"flawedResult":"H"})"},
      {-1.0, "TooLow", R"({"value":-1.0,"flawedResult":"L"})"},
      {std::nullopt, "TooLow", R"({"value":null,"flawedResult":"L"})"},
      {3.0, "no", R"({"value":3.0,"flawedResult":"no"})"},
      {3.0, "empty", R"({"value":3.0,"flawedResult":"empty"})"},
      {3.0, "", R"({"value":3.0,"flawedResult":""})"},
      {3.0, "H", R"({"value":3.0,"flawedResult":"H"})"},
  };
  for (const auto& c : cases) {
    SubmeasureData data = SubmeasureData::withEmptyValues("U", "V");
    data.addValue(converted(c.value, "none", 1, c.mark));
    // Stops the test before the index below could read an empty list.
    ASSERT_EQ(data.flawedValues.size(), 1u);
    EXPECT_EQ(jsonText(data.flawedValues[0]), c.record) << c.mark;
  }
}

// A style is the pair of prefix and exact precision, and its range covers absolute values. For
// -3.0, 2.0 and 7.0 the magnitudes are 3, 2 and 7, giving bottom 2.0 and top 7.0, while the
// records keep -3.0. A value marked "TooHigh" still widens the range; only a missing number or an
// "Empty" mark leaves it alone.
TEST(AddValue, StylesCollectTheRangeOfMagnitudesInFirstSeenOrder) {
  const struct {
    const char* scenario;
    std::vector<MeasureValue> values;
    const char* styles;
    const char* records;
  } cases[] = {
      {"range in base unit, style keeps the prefix",
       {converted(0.0015, "mili", 3)},
       R"([{"formatterStyle":{"prefix":"mili","precision":3},"thresholdRange":{"bottom":0.0015,"top":0.0015}}])",
       R"([{"value":0.0015,"flawedResult":null}])"},
      {"one style widens",
       {converted(5.0, "none", 1), converted(5.0, "none", 1), converted(7.0, "none", 1)},
       R"([{"formatterStyle":{"prefix":"none","precision":1},"thresholdRange":{"bottom":5.0,"top":7.0}}])",
       R"([{"value":5.0,"flawedResult":null},{"value":5.0,"flawedResult":null},{"value":7.0,"flawedResult":null}])"},
      {"magnitudes in the range, signed values in the records",
       {converted(-3.0, "kilo", 0), converted(2.0, "kilo", 0), converted(7.0, "kilo", 0, "TooHigh")},
       R"([{"formatterStyle":{"prefix":"kilo","precision":0},"thresholdRange":{"bottom":2.0,"top":7.0}}])",
       R"([{"value":-3.0,"flawedResult":null},{"value":2.0,"flawedResult":null},{"value":7.0,"flawedResult":"H"}])"},
      {"styles differ by precision and by prefix case",
       {converted(0.004, "mili", 3), converted(0.2, "mili", 1), converted(0.5, "Mili", 3), converted(0.001, "mili", 3)},
       R"([{"formatterStyle":{"prefix":"mili","precision":3},"thresholdRange":{"bottom":0.001,"top":0.004}},)"
       R"({"formatterStyle":{"prefix":"mili","precision":1},"thresholdRange":{"bottom":0.2,"top":0.2}},)"
       R"({"formatterStyle":{"prefix":"Mili","precision":3},"thresholdRange":{"bottom":0.5,"top":0.5}}])",
       R"([{"value":0.004,"flawedResult":null},{"value":0.2,"flawedResult":null},)"
       R"({"value":0.5,"flawedResult":null},{"value":0.001,"flawedResult":null}])"},
      {"negative zero has magnitude zero",
       {converted(-0.0, "none", 2)},
       R"([{"formatterStyle":{"prefix":"none","precision":2},"thresholdRange":{"bottom":0.0,"top":0.0}}])",
       R"([{"value":-0.0,"flawedResult":null}])"},
      {"empty marks and absent values leave the styles alone",
       {converted(9.0, "giga", 4, "Empty"), converted(std::nullopt, "giga", 4, "No"),
        converted(std::nullopt, "giga", 4, "TooLow")},
       R"([])",
       R"([{"value":null,"flawedResult":null},{"value":null,"flawedResult":null},{"value":null,"flawedResult":"L"}])"},
  };
  for (const auto& c : cases) {
    SubmeasureData data = SubmeasureData::withEmptyValues("U", "V");
    // Order matters here: styles are listed as first seen, and a later value with a known style
    // widens that entry instead of adding another.
    for (const MeasureValue& value : c.values) data.addValue(value);
    EXPECT_EQ(jsonText(data.valueFormatterInfo.styleThresholdList), c.styles) << c.scenario;
    EXPECT_EQ(jsonText(data.flawedValues), c.records) << c.scenario;
  }
}

// Plain equality is not enough, since NaN never equals itself and -0.0 equals 0.0; the sign bit
// tells the zeros apart.
bool sameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// Ranges can start from stored formatter records, so either bound may be any double.
TEST(Update, BoundsWidenWithNaNWinningAndZerosKeepingTheirSign) {
  const struct {
    double bottom, top, value;
    double newBottom, newTop;
  } cases[] = {
      {1.0, 2.0, 1.5, 1.0, 2.0},     {1.0, 2.0, -0.5, 0.5, 2.0},
      {1.0, 2.0, 3.0, 1.0, 3.0},     {1.0, 2.0, kInfinity, 1.0, kInfinity},
      {-0.0, -0.0, 0.0, -0.0, 0.0},  {0.0, 0.0, -0.0, 0.0, 0.0},
      {-0.0, 5.0, -0.0, -0.0, 5.0},  {1.0, 2.0, kNaN, kNaN, kNaN},
      {kNaN, kNaN, 1.0, kNaN, kNaN}, {0.0, 0.0, kNaN, kNaN, kNaN},
      {kNaN, 2.0, 1.0, kNaN, 2.0},
  };
  for (const auto& c : cases) {
    // Seeds one record whose style equals that of the value added next, so the update has to widen
    // this range rather than append a second one.
    ValueFormatterInfo info{{{{"none", 1}, {c.bottom, c.top}}}};
    info.update(converted(c.value, "none", 1));
    ASSERT_EQ(info.styleThresholdList.size(), 1u);
    const ThresholdRange& range = info.styleThresholdList[0].thresholdRange;
    EXPECT_TRUE(sameDouble(range.bottom, c.newBottom) && sameDouble(range.top, c.newTop))
        << "(" << c.bottom << ", " << c.top << ") + " << c.value << " gave (" << range.bottom << ", " << range.top
        << ")";
  }
}

// Starts from an empty list, so the first value sets both bounds, and the later 4.0 must not
// displace the NaN.
TEST(Update, NaNValueStartsANaNRangeThatStaysNaN) {
  ValueFormatterInfo info;
  info.update(converted(kNaN, "none", 1));
  info.update(converted(4.0, "none", 1));
  ASSERT_EQ(info.styleThresholdList.size(), 1u);
  EXPECT_TRUE(std::isnan(info.styleThresholdList[0].thresholdRange.bottom));
  EXPECT_TRUE(std::isnan(info.styleThresholdList[0].thresholdRange.top));
}

}  // namespace
