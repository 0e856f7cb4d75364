// The JSON form of a floating value on arbitrary doubles: eight input bytes are the bits of
// the double, any other input is read as decimal text (so that the fuzzer can reach the
// magnitudes around the layout's boundaries by their digits). A finite value must be
// written as text that strtod and std::from_chars both read back to the same double, in
// the fewest significant digits that do so, laid out
// - positionally, with a point and at least one digit after it, for zero and for
//   magnitudes from 1e-6 up to (not including) 1e21;
// - otherwise as one digit, a point and more digits only when there are more, "e", the
//   exponent's sign and its digits, with no leading zero.
// A value that is not finite must fail with the text that names it.
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "report/failure.h"
#include "text/json_writer.h"

using namespace results_reader;

namespace {

[[noreturn]] void fault(const char* what, double number, const std::string& text) {
  std::fprintf(stderr, "json number: %s: %a written \"%s\"\n", what, number, text.c_str());
  std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How many significant digits the shortest text that reads back as `number` has, by
// asking printf for one digit more at a time.
int fewestDigits(double number) {
  for (int digits = 1; digits <= 17; ++digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, number);
    if (std::strtod(text, nullptr) == number) return digits;
  }
  return 17;
}

void checkLayout(double number, const std::string& text) {
  const char* end = nullptr;
  errno = 0;
  const double strtodReading = std::strtod(text.c_str(), const_cast<char**>(&end));
  if (end != text.c_str() + text.size()) fault("strtod stops short", number, text);
  double fromCharsReading = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), fromCharsReading);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) fault("from_chars refuses", number, text);
  const auto bits = std::bit_cast<std::uint64_t>(number);
  if (std::bit_cast<std::uint64_t>(strtodReading) != bits || std::bit_cast<std::uint64_t>(fromCharsReading) != bits)
    fault("does not read back", number, text);

  std::string_view body = text;
  if (std::signbit(number)) {
    if (body[0] != '-') fault("sign missing", number, text);
    body.remove_prefix(1);
  }
  std::size_t significant = 0;
  const double magnitude = std::fabs(number);
  if (number == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    const std::size_t point = body.find('.');
    if (point == std::string_view::npos || point == 0 || point + 1 == body.size())
      fault("not positional with digits around the point", number, text);
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (i != point && !isDigit(body[i])) fault("stray character", number, text);
    }
    if (point > 1 && body[0] == '0') fault("leading zero", number, text);
    if (body.size() - point > 2 && body.back() == '0') fault("trailing zero after the point", number, text);
    std::string digits(body.substr(0, point));
    digits += body.substr(point + 1);
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
      if (body != "0.0") fault("zero not written 0.0", number, text);
      return;
    }
    significant = digits.find_last_not_of('0') + 1 - first;
  } else {
    const std::size_t e = body.find('e');
    if (e == std::string_view::npos || e == 0) fault("not in exponent form", number, text);
    const std::string_view mantissa = body.substr(0, e);
    const std::string_view exponent = body.substr(e + 1);
    if (!isDigit(mantissa[0]) || mantissa[0] == '0') fault("mantissa does not start with a digit 1-9", number, text);
    if (mantissa.size() == 2 || (mantissa.size() > 2 && mantissa[1] != '.'))
      fault("point not after the first digit, or without digits after it", number, text);
    for (std::size_t i = 2; i < mantissa.size(); ++i) {
      if (!isDigit(mantissa[i])) fault("stray character in the mantissa", number, text);
    }
    if (mantissa.size() > 2 && mantissa.back() == '0') fault("trailing zero in the mantissa", number, text);
    if (exponent.size() < 2 || (exponent[0] != '+' && exponent[0] != '-') || exponent[1] == '0')
      fault("exponent without its sign, or with a leading zero", number, text);
    for (std::size_t i = 1; i < exponent.size(); ++i) {
      if (!isDigit(exponent[i])) fault("stray character in the exponent", number, text);
    }
    significant = mantissa.size() == 1 ? 1 : mantissa.size() - 1;
  }
  // Beside a power of two a text shorter than printf's nearest may read back; never longer.
  if (static_cast<int>(significant) > fewestDigits(magnitude)) fault("not the shortest", number, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double number = 0;
  if (size == sizeof number) {
    std::memcpy(&number, data, sizeof number);
  } else {
    const char* text = reinterpret_cast<const char*>(data);
    if (std::from_chars(text, text + size, number).ec != std::errc()) return 0;
  }

  if (!std::isfinite(number)) {
    const std::string name = std::isnan(number) ? "NaN" : number > 0 ? "Infinity" : "-Infinity";
    try {
      encodeJson(number);
    } catch (const Failure& failure) {
      if (failure.text() != "Converting object to an encodable object failed: " + name)
        fault("wrong failure", number, failure.text());
      return 0;
    }
    fault("not-finite value written", number, "");
  }

  const std::string text(encodeJson(number).view());
  checkLayout(number, text);
  // Within a document the same text, separated by commas.
  JsonWriter writer;
  writer.beginArray();
  writer.value(number);
  writer.value(-number);
  writer.endArray();
  if (writer.text() != "[" + text + "," + std::string(encodeJson(-number).view()) + "]")
    fault("differs inside an array", number, text);
  return 0;
}
