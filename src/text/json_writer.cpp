#include "text/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "report/failure.h"

namespace results_reader {

namespace {

// Lays out the shortest round-trip digits of a finite `number` by the rule of the JSON
// form; returns the end of the text written at `text`, which holds at least 32 bytes.
// std::to_chars in scientific form gives the digits and the decimal exponent; only their
// placing is done here.
char* layOutFloating(double number, char* text) {
  char scientific[32];
  const char* end =
      std::to_chars(scientific, scientific + sizeof scientific, number, std::chars_format::scientific).ptr;
  const char* in = scientific;
  char* out = text;
  if (*in == '-') *out++ = *in++;

  // "d.ddde±xx": the significant digits without their point, then the exponent.
  char digits[17];
  int count = 0;
  digits[count++] = *in++;
  if (*in == '.') {
    for (++in; *in != 'e'; ++in) digits[count++] = *in;
  }
  ++in;  // 'e'
  const bool negativeExponent = *in++ == '-';
  int exponent = 0;
  for (; in != end; ++in) exponent = exponent * 10 + (*in - '0');
  if (negativeExponent) exponent = -exponent;

  // Zero comes out of to_chars with the exponent 0, so it falls in the positional range.
  if (exponent >= -6 && exponent < 21) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = -1; i > exponent; --i) *out++ = '0';
      for (int i = 0; i < count; ++i) *out++ = digits[i];
    } else if (exponent >= count - 1) {
      for (int i = 0; i < count; ++i) *out++ = digits[i];
      for (int i = count - 1; i < exponent; ++i) *out++ = '0';
      *out++ = '.';
      *out++ = '0';
    } else {
      for (int i = 0; i <= exponent; ++i) *out++ = digits[i];
      *out++ = '.';
      for (int i = exponent + 1; i < count; ++i) *out++ = digits[i];
    }
    return out;
  }

  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    for (int i = 1; i < count; ++i) *out++ = digits[i];
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  return std::to_chars(out, text + 32, exponent < 0 ? -exponent : exponent).ptr;
}

[[noreturn]] void failNotFinite(double number) {
  const char* name = std::isnan(number) ? "NaN" : number > 0 ? "Infinity" : "-Infinity";
  throw Failure(FailureKind::Other, std::string("Converting object to an encodable object failed: ") + name);
}

}  // namespace

void JsonWriter::value(std::int64_t number) {
  char* at = room(20);
  wrote(std::to_chars(at, at + 20, number).ptr, true);
}

void JsonWriter::value(double number) {
  if (!std::isfinite(number)) failNotFinite(number);
  wrote(layOutFloating(number, room(32)), true);
}

// The text is valid UTF-8 (stored texts are checked when they are read), so it holds no
// lone surrogate: the escape that the JSON form gives such a code unit cannot arise, and
// every byte from 0x20 up, other than the quote and the backslash, is copied unchanged.
void JsonWriter::value(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // An escape takes at most six bytes for one.
  char* at = room(text.size() * 6 + 2);
  *at++ = '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      *at++ = c;
      continue;
    }
    *at++ = '\\';
    switch (byte) {
      case '"': *at++ = '"'; break;
      case '\\': *at++ = '\\'; break;
      case '\b': *at++ = 'b'; break;
      case '\t': *at++ = 't'; break;
      case '\n': *at++ = 'n'; break;
      case '\f': *at++ = 'f'; break;
      case '\r': *at++ = 'r'; break;
      default:
        at = std::copy_n("u00", 3, at);
        *at++ = hex[byte >> 4];
        *at++ = hex[byte & 0xF];
    }
  }
  *at++ = '"';
  wrote(at, true);
}

void JsonWriter::value(JsonPlace place) {
  char* at = room(0);
  *place.at = static_cast<std::size_t>(at - text_.data());
  wrote(at, true);
}

}  // namespace results_reader
