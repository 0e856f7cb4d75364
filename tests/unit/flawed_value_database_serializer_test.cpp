/*
 * Checks how a database text becomes a list of records, each an optional number with an optional
 * flawed result. The first test covers the splitting into records and parts, the second holds the
 * rest of the record fixed and varies only the number's text. Both feed their tables through
 * expectRecords, which deserializes one text and compares the outcome record by record, so a new
 * case needs only a new row.
 */
#include "document/flawed_value_database_serializer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace results_reader;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

using Record = std::pair<std::optional<double>, std::optional<std::string>>;

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  // With one side absent the two match only if the other is absent too; past this line both may be
  // dereferenced.
  if (!a || !b) return !a && !b;
  return (std::isnan(*a) && std::isnan(*b)) || (*a == *b && std::signbit(*a) == std::signbit(*b));
}

std::string describe(const std::vector<FlawedValue>& records) {
  std::string text;
  for (const FlawedValue& record : records) {
    text += "(" + (record.value ? std::to_string(*record.value) : "absent") + ", " +
            (record.flawedResult ? "\"" + *record.flawedResult + "\"" : "absent") + ") ";
  }
  return text;
}

// Deserializes with a fresh serializer for each call, so no case can depend on the one before.
void expectRecords(std::string_view text, const std::vector<Record>& expected) {
  const std::vector<FlawedValue> records = FlawedValueDatabaseSerializer().deserialize(text);
  bool equal = records.size() == expected.size();
  // `equal` starts as the comparison of the sizes and is part of the loop condition, so with
  // differing sizes no element of `expected` is indexed, and the first mismatch ends the loop.
  for (std::size_t i = 0; equal && i < records.size(); ++i) {
    equal = same(records[i].value, expected[i].first) && records[i].flawedResult == expected[i].second;
  }
  EXPECT_TRUE(equal) << "\"" << text << "\" gave " << describe(records);
}

// An empty text holds no records, but in other texts the piece after a last semicolon counts, so
// "1.5,H;" gives two. The number comes from the first part and the flawed result from the last:
// "1,a,b" gives 1.0 and "b", and "3.25", having no comma, supplies both. An empty last part is
// absent, and its blanks are kept.
TEST(Deserialize, ItemsSplitAtSemicolonsThenCommas) {
  const std::nullopt_t absent = std::nullopt;
  const struct {
    const char* text;
    std::vector<Record> records;
  } cases[] = {
      {"", {}},
      {"1.5,H;2,L", {{1.5, "H"}, {2.0, "L"}}},
      {"1.5,H;", {{1.5, "H"}, {absent, absent}}},
      {";", {{absent, absent}, {absent, absent}}},
      {";;1,L", {{absent, absent}, {absent, absent}, {1.0, "L"}}},
      {"3.25", {{3.25, "3.25"}}},
      {"4,", {{4.0, absent}}},
      {",TooLow", {{absent, "TooLow"}}},
      {"x,H", {{absent, "H"}}},
      {"1,a,b", {{1.0, "b"}}},
      {"1,a,", {{1.0, absent}}},
      {",", {{absent, absent}}},
      {" 7 ,H", {{7.0, "H"}}},
      {"7, H ", {{7.0, " H "}}},
      {" x ", {{absent, " x "}}},
      {"NaN,H", {{kNaN, "H"}}},
      {"5,Gr\xC3\xB6\xC3\x9F"
       "e",
       {{5.0,
         "Gr\xC3\xB6\xC3\x9F"
         "e"}}},
  };
  for (const auto& c : cases) expectRecords(c.text, c.records);
}

TEST(Deserialize, FirstPartIsANumberOnlyInTheDecimalGrammar) {
  // Long enough that digits and exponent must be weighed together: "1", 400 zeros and e-10 make
  // 1e390, still beyond a double, while "0.", 400 zeros and "1e+10" make 1e-391, which rounds to
  // zero.
  const std::string zeros(400, '0');
  const struct {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"1", 1.0},
      {"-1.5", -1.5},
      {"+2", 2.0},
      {"-0", -0.0},
      {"007", 7.0},
      {".5", 0.5},
      {"-.5e1", -5.0},
      {"5.", 5.0},
      {"1.e2", 100.0},
      {"1e5", 1e5},
      {"1E+5", 1e5},
      {"2.5e-3", 0.0025},
      {"0.1", 0.1},
      {"1.7976931348623157e308", DBL_MAX},
      {"3e-324", 5e-324},
      {"NaN", kNaN},
      {"-NaN", kNaN},
      {"+NaN", kNaN},
      {"Infinity", kInfinity},
      {"+Infinity", kInfinity},
      {"-Infinity", -kInfinity},
      // Beyond the range of a double: infinity or zero, with the sign.
      {"1e400", kInfinity},
      {"-1e400", -kInfinity},
      {"1.7976931348623159e308", kInfinity},
      {"1" + zeros + "e-10", kInfinity},
      {"1" + zeros, kInfinity},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"2e-324", 0.0},
      {"0." + zeros + "1e+10", 0.0},
      {"1e-99999999999999999999", 0.0},
      {"0e99999999999999999999", 0.0},
      // White space around the number, ASCII or not, is ignored.
      {"\t\n\v\f\r 3 ", 3.0},
      {"\xC2\xA0"
       "3\xE3\x80\x80",
       3.0},
      {"\xEF\xBB\xBF"
       "4\xE2\x80\xA8",
       4.0},
      {"\xC2\x85\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F"
       "6",
       6.0},
      {" Infinity ", kInfinity},
      // Everything else is not a number.
      {"", std::nullopt},
      {" ", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"e5", std::nullopt},
      {".e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1e5.0", std::nullopt},
      {"1..2", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"1 2", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"0x1p3", std::nullopt},
      {"inf", std::nullopt},
      {"infinity", std::nullopt},
      {"INFINITY", std::nullopt},
      {"Inf", std::nullopt},
      {"nan", std::nullopt},
      {"NAN", std::nullopt},
      {"nan(1)", std::nullopt},
      {"NaN1", std::nullopt},
      {"1d", std::nullopt},
      {"1f", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
      {"\xE2\x80\x8B"
       "5",
       std::nullopt},  // ZERO WIDTH SPACE is not white space
      {"\xC0\xA0"
       "5",
       std::nullopt},  // an overlong form of the blank is no blank
      {"5\xA0", std::nullopt},  // nor is a stray continuation byte
  };
  // The ",m" makes the case text the first part and gives the record a fixed flawed result. It
  // also keeps the empty text a record with an absent number, where "" alone would give no record.
  for (const auto& c : cases) expectRecords(c.text + ",m", {{c.value, "m"}});
}

}  // namespace
