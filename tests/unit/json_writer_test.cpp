/*
 * Checks the JSON text written for numbers, strings, lists and objects. Fixed tables pin single
 * spellings, while a large sample of doubles is judged by rule: jsonText writes each number,
 * layoutFault takes the text apart into digits and exponent, and roundTripping supplies the digits
 * to hold them against. The sample is boundarySample plus random draws from a fixed seed. The last
 * tests cover values that cannot be encoded and the punctuation that the writer puts between
 * members.
 */
#include "text/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "failure_text.h"
#include "json_text.h"
#include "report/failure.h"

using namespace results_reader;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The layout changes at 1e-6 and 1e21: the lower bound is still positional, the upper one already
// in exponent form, and the neighbours from nextafter pin both sides. Positional digits beyond the
// shortest ones are filled with zeros, as in 123456789012345680000.0. The literal
// 9007199254740993.0 is 2^53 + 1, which no double holds, so it is already ...992 before the writer
// sees it.
TEST(JsonWriter, FloatingValuesUseShortestDigitsLaidOutByMagnitude) {
  const struct {
    double number;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {-2.5, "-2.5"},
      {0.001, "0.001"},
      {0.0015, "0.0015"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123.456, "123.456"},
      {100.0, "100.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {123456789012345680000.0, "123456789012345680000.0"},
      {1e20, "100000000000000000000.0"},
      {std::nextafter(1e21, 0.0), "999999999999999900000.0"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {-1e100, "-1e+100"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {1e-6, "0.000001"},
      {std::nextafter(1e-6, 1.0), "0.0000010000000000000002"},
      {std::nextafter(1e-6, 0.0), "9.999999999999997e-7"},
      {1e-7, "1e-7"},
      {-1.5e-7, "-1.5e-7"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonText(c.number), c.text) << c.number;
}

// A magnitude without its sign, in a form that does not depend on the layout: 123.456 and
// 1.23456e+2 both become digits "123456" with exponent 2, so texts of either layout can be
// compared.
struct Decimal {
  std::string digits;  // no leading or trailing zeros
  int exponent;  // of the first digit

  bool operator==(const Decimal&) const = default;
};

// `number` rounded correctly to `count` significant digits by printf, when that reads back
// as `number`: an oracle for the digits that does not share the writer's algorithm.
std::optional<Decimal> roundTripping(double number, std::size_t count) {
  // Room for 17 significant digits, which take at most 24 bytes: 17 digits, the point, the e, its
  // sign, three exponent digits and the terminator.
  char text[40];
  // The precision of %e counts the digits after the point, hence one less than `count`, which must
  // be at least 1.
  std::snprintf(text, sizeof text, "%.*e", static_cast<int>(count) - 1, std::fabs(number));
  if (std::strtod(text, nullptr) != std::fabs(number)) return std::nullopt;
  // atoi takes the sign and leading zeros that printf writes, so "e-07" gives -7.
  Decimal decimal{"", std::atoi(std::strchr(text, 'e') + 1)};
  for (const char* c = text; *c != 'e'; ++c) {
    if (*c != '.') decimal.digits.push_back(*c);
  }
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
  return decimal;
}

// What is wrong with `text` as the writing of `number`, or nothing.
std::string layoutFault(double number, const std::string& text) {
  // The signs are compared apart because 0.0 == -0.0 would let a lost minus pass.
  if (std::strtod(text.c_str(), nullptr) != number ||
      std::signbit(std::strtod(text.c_str(), nullptr)) != std::signbit(number)) {
    return "does not read back";
  }
  std::size_t at = std::signbit(number) ? 1 : 0;
  if (std::signbit(number) && text[0] != '-') return "sign missing";
  const std::string body = text.substr(at);
  const std::size_t e = body.find('e');
  // Restates the layout rule independently of the writer; zero needs its own clause since it lies
  // below 1e-6.
  const bool positional = number == 0.0 || (std::fabs(number) >= 1e-6 && std::fabs(number) < 1e21);

  Decimal written{"", 0};
  if (positional) {
    const std::size_t point = body.find('.');
    if (e != std::string::npos || point == std::string::npos || point + 1 == body.size()) {
      return "not positional with a digit after the point";
    }
    if (body.find_first_not_of("0123456789.") != std::string::npos) return "stray character";
    if (point > 1 && body[0] == '0') return "leading zero";
    const std::string fraction = body.substr(point + 1);
    if (fraction.size() > 1 && fraction.back() == '0') return "trailing zero after the point";
    // Joins the digits without the point, whose place then yields the exponent. For "0.0015" the
    // digits are "00015", the point is at 1 and the first nonzero digit at 3, so the exponent is 1
    // - 1 - 3 = -3.
    const std::string all = body.substr(0, point) + fraction;
    const std::size_t first = all.find_first_not_of('0');
    // Only zeros: there is no first digit to compare, so the check ends here and accepts just
    // "0.0".
    if (first == std::string::npos) return body == "0.0" ? "" : "zero written long";
    written.digits = all.substr(first, all.find_last_not_of('0') + 1 - first);
    written.exponent = static_cast<int>(point) - 1 - static_cast<int>(first);
  } else {
    // After the e there must be at least two characters, a sign and a digit, which the checks of
    // exponent[0] and exponent[1] below rely on.
    if (e == std::string::npos || e + 2 >= body.size()) return "not in exponent form";
    const std::string mantissa = body.substr(0, e);
    const std::string exponent = body.substr(e + 1);
    // A mantissa of two characters is either "1." or "12", both refused; one digit alone is fine.
    if (mantissa.size() == 2 || (mantissa.size() > 2 && mantissa[1] != '.') ||
        mantissa.find_first_not_of("0123456789.") != std::string::npos || mantissa[0] == '0') {
      return "mantissa not one digit, a point only before more digits";
    }
    if ((exponent[0] != '+' && exponent[0] != '-') || exponent[1] == '0' ||
        exponent.find_first_not_of("0123456789", 1) != std::string::npos) {
      return "exponent without its sign or with a leading zero";
    }
    for (char c : mantissa) {
      if (c != '.') written.digits.push_back(c);
    }
    if (written.digits.size() > 1 && written.digits.back() == '0') return "trailing zero";
    written.exponent = std::atoi(exponent.c_str());
  }
  // Shortest: one digit fewer does not read back. Nearest: where the correctly rounded
  // text of as many digits reads back, it is the one written. Beside a power of two, where
  // the values reading back lie unevenly around the number, a shorter text than printf's
  // may read back; only its round trip is checked then.
  const std::size_t count = written.digits.size();
  // For 0.1 written as 0.10000000000000001, 17 digits, the 16-digit rounding reads back too, so
  // this reports it.
  if (count > 1 && roundTripping(number, count - 1)) return "a shorter text reads back";
  // The smallest double shows why reading back is not enough: 4e-324 reads back as it, but printf
  // rounds it to 5e-324, so only 5 is accepted.
  const std::optional<Decimal> nearest = roundTripping(number, count);
  if (nearest && *nearest != written) {
    return "not the nearest: expected " + nearest->digits + "e" + std::to_string(nearest->exponent);
  }
  return "";
}

std::vector<double> boundarySample() {
  std::vector<double> sample = {0.0,
                                -0.0,
                                1e-6,
                                1e21,
                                1e20,
                                DBL_MAX,
                                DBL_MIN,
                                std::numeric_limits<double>::denorm_min(),
                                std::nextafter(DBL_MIN, 0.0),
                                0.1,
                                0.5,
                                1.0,
                                2.0};
  for (double edge : {1e-6, 1e21, DBL_MIN, 1.0}) {
    sample.push_back(std::nextafter(edge, 0.0));
    sample.push_back(std::nextafter(edge, kInfinity));
  }
  // Starts below the smallest subnormal, so the lowest powers round to zero.
  for (int power = -325; power <= 308; ++power) sample.push_back(std::pow(10.0, power));
  // Covers the powers of two from the smallest subnormal to the largest a double holds.
  for (int power = -1074; power <= 1023; ++power) sample.push_back(std::ldexp(1.0, power));
  // Taken before the loop, which appends to the same vector and would otherwise never reach its
  // end.
  const std::size_t positive = sample.size();
  for (std::size_t i = 0; i < positive; ++i) sample.push_back(-sample[i]);
  return sample;
}

TEST(JsonWriter, EveryFiniteDoubleReadsBackAndFollowsTheLayoutRule) {
  std::vector<double> sample = boundarySample();
  std::mt19937_64 random(20240611);
  while (sample.size() < 100'000) {
    // Random bits spread the draws over all binary exponents, where a uniform draw would yield
    // almost only huge numbers. Infinities and NaN are dropped because the writer refuses them.
    const double number = std::bit_cast<double>(random());
    if (std::isfinite(number)) sample.push_back(number);
  }
  // Subnormals and the magnitudes around the layout boundaries, drawn densely.
  std::uniform_int_distribution<std::uint64_t> subnormal(1, (std::uint64_t{1} << 52) - 1);
  // Bit patterns from 1 to 2^52 - 1 have a zero exponent field, which makes them exactly the
  // positive subnormals.
  for (int i = 0; i < 10'000; ++i) sample.push_back(std::bit_cast<double>(subnormal(random)));
  std::uniform_real_distribution<double> nearEdge(-3.0, 3.0);
  for (int i = 0; i < 10'000; ++i) {
    // Three powers of ten to either side: 1e-9 to 1e-3 here, 1e18 to 1e24 below.
    sample.push_back(1e-6 * std::pow(10.0, nearEdge(random)));
    sample.push_back(1e21 * std::pow(10.0, nearEdge(random)));
  }

  int faults = 0;
  for (double number : sample) {
    const std::string text = jsonText(number);
    const std::string fault = layoutFault(number, text);
    // Counts every fault but prints the first ten, so a broken writer does not flood the log.
    if (!fault.empty() && ++faults <= 10) {
      ADD_FAILURE() << std::hexfloat << number << " written " << text << ": " << fault;
    }
  }
  EXPECT_EQ(faults, 0);
}

TEST(JsonWriter, IntegersArePlainDecimal) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},
      {5, "5"},
      {-1, "-1"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(jsonText(number), text);
}

// Escapes without a short form use four lower-case hex digits. DEL, the slash and text beyond
// ASCII pass through unchanged.
TEST(JsonWriter, StringsEscapeQuoteBackslashAndControlCharactersOnly) {
  const std::pair<std::string, const char*> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x0e\x1f", R"("\u0001\u000b\u000e\u001f")"},
      {"\x7f /", "\"\x7f /\""},
      {"Spannung \xC3\xA4\xE2\x82\xAC \xF0\x9F\x98\x80", "\"Spannung \xC3\xA4\xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\"\n\"", R"("\"\n\"")"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(jsonText(text), json);
}

// The bad number follows a good one in a list, so the failure must come out of a nested value. NaN
// is named without its sign, infinity with it.
TEST(JsonWriter, NonFiniteFloatingValueFailsTheEncoding) {
  const std::pair<double, const char*> cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {kInfinity, "Infinity"},
      {-kInfinity, "-Infinity"},
  };
  for (const auto& [number, name] : cases) {
    EXPECT_EQ(failureText([&] {
                jsonText(std::vector<double>{1.0, number});
              }),
              std::string("Converting object to an encodable object failed: ") + name);
  }
}

// Commas must come out right after an empty list, between nested lists and after a null; an absent
// optional is written as null, not left out. The element type decides the form: the integer 1
// stays 1, the double 1.0 keeps its point.
TEST(JsonWriter, ValuesAreSeparatedByCommasWithoutWhiteSpace) {
  JsonWriter writer;
  writer.beginObject();
  writer.member("a", std::int64_t{1});
  writer.member("b", std::vector<std::optional<double>>{1.0, std::nullopt, 2.5});
  writer.member("c", std::vector<std::vector<std::int64_t>>{{}, {1}, {2, 3}});
  writer.member("d", std::optional<std::string>());
  writer.member("e", std::string("x"));
  writer.endObject();
  EXPECT_EQ(writer.text(), R"({"a":1,"b":[1.0,null,2.5],"c":[[],[1],[2,3]],"d":null,"e":"x"})");
}

}  // namespace
