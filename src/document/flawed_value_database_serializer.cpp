#include "document/flawed_value_database_serializer.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "text/white_space.h"

namespace results_reader {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t digitsAt(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && isDigit(text[end])) ++end;
  return end - at;
}

// A decimal number too large or too small for a double: infinity when its leading
// digit stands at a positive power of ten, else zero. `mantissa` is its digits with their
// point, if any, and `exponent` what follows the "e", if anything.
double beyondRange(std::string_view mantissa, std::string_view exponent) {
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t leading = mantissa.find_first_not_of("0.");
  long long power = static_cast<long long>(point) - static_cast<long long>(leading) - (leading < point ? 1 : 0);
  long long written = 0;
  for (char c : exponent) {
    if (isDigit(c) && written < 1'000'000'000) written = written * 10 + (c - '0');
  }
  power += !exponent.empty() && exponent[0] == '-' ? -written : written;
  return power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// The value of `text` when all of it, white space around it aside, is one number: an
// optional sign, then digits with an optional point and fraction, or a point and digits,
// each with an optional exponent; or NaN or Infinity. std::from_chars reads the digits
// only once the form is known, since it also takes forms such as "inf" and "nan(1)".
std::optional<double> readNumber(std::string_view text) {
  text = trimWhiteSpace(text);
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view body = text.substr(!text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0);
  if (body == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (body == "Infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }

  const std::size_t integerDigits = digitsAt(body, 0);
  std::size_t at = integerDigits;
  std::size_t fractionDigits = 0;
  if (at < body.size() && body[at] == '.') {
    fractionDigits = digitsAt(body, at + 1);
    at += 1 + fractionDigits;
  }
  if (integerDigits + fractionDigits == 0) return std::nullopt;
  const std::size_t mantissaEnd = at;
  if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
    ++at;
    if (at < body.size() && (body[at] == '+' || body[at] == '-')) ++at;
    const std::size_t exponentDigits = digitsAt(body, at);
    if (exponentDigits == 0) return std::nullopt;
    at += exponentDigits;
  }
  if (at != body.size()) return std::nullopt;

  double value = 0.0;
  const char* from = body.data() - (negative ? 1 : 0);  // from_chars takes "-", not "+"
  if (std::from_chars(from, body.data() + body.size(), value).ec == std::errc::result_out_of_range) {
    value = beyondRange(body.substr(0, mantissaEnd), body.substr(std::min(mantissaEnd + 1, body.size())));
    if (negative) value = -value;
  }
  return value;
}

FlawedValue decodeItem(std::string_view item) {
  const std::size_t firstComma = item.find(',');
  const std::string_view first = item.substr(0, firstComma);
  const std::string_view last = firstComma == std::string_view::npos ? item : item.substr(item.rfind(',') + 1);
  return {readNumber(first), last.empty() ? std::nullopt : std::optional<std::string>(std::string(last))};
}

}  // namespace

std::vector<FlawedValue> FlawedValueDatabaseSerializer::deserialize(std::string_view text) const {
  std::vector<FlawedValue> records;
  if (text.empty()) return records;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(';', start);
    records.push_back(decodeItem(text.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return records;
}

}  // namespace results_reader
