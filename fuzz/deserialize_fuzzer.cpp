// The stored flawed-values text on arbitrary bytes. Decoding never fails. For a text that is
// UTF-8, as every stored text is once the reader has checked it, each record is checked
// against a reading written here from the text's format: one record per ";"-separated item,
// the mark the last ","-separated part (absent when empty), and the value what the C
// library's strtod reads from the first part when that part, white space around it aside,
// is a number of the decimal grammar, NaN or Infinity, and absent otherwise. Each record's
// JSON form is checked too: its mark as a JSON string escaped by the rules of the JSON form
// (written out here once more), and a value that is not finite failing the encoding.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/flawed_value_database_serializer.h"
#include "report/failure.h"
#include "text/json_writer.h"
#include "text_oracles.h"

using namespace results_reader;

namespace {

[[noreturn]] void fault(const char* what, std::string_view item) {
  std::fprintf(stderr, "deserialize: %s in item \"%.*s\"\n", what, static_cast<int>(item.size()), item.data());
  std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool isDecimal(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    return at - start;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

std::optional<double> expectedValue(std::string_view part) {
  const std::string number(trimmedOfWhiteSpace(part));
  const std::string_view unsigned_ =
      std::string_view(number).substr(!number.empty() && (number[0] == '+' || number[0] == '-'));
  const double sign = !number.empty() && number[0] == '-' ? -1.0 : 1.0;
  if (unsigned_ == "NaN") return std::nan("");
  if (unsigned_ == "Infinity") return sign * HUGE_VAL;
  if (!isDecimal(number)) return std::nullopt;
  return std::strtod(number.c_str(), nullptr);
}

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// A JSON string: the quote and the backslash escaped with a backslash, the five control
// characters that have one by their short escape, every other one below 0x20 as \u00 and two
// lowercase hexadecimal digits, every other byte unchanged.
std::string quoted(std::string_view text) {
  std::string json = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte >= 0x20) {
      json += c;
    } else if (const char* shortForm = std::strchr("\bb\tt\nn\ff\rr", c); shortForm != nullptr && c != 0) {
      json += '\\';
      json += shortForm[1];
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      json += escape;
    }
  }
  return json + "\"";
}

void checkJson(const FlawedValue& record, std::string_view item) {
  std::string json;
  try {
    json = encodeJson(record).view();
  } catch (const Failure& failure) {
    if (!record.value || std::isfinite(*record.value)) fault("a finite record could not be encoded", item);
    const char* name = std::isnan(*record.value) ? "NaN" : *record.value > 0 ? "Infinity" : "-Infinity";
    if (failure.text() != std::string("Converting object to an encodable object failed: ") + name)
      fault("wrong encoding failure", item);
    return;
  }
  if (record.value && !std::isfinite(*record.value)) fault("a value that is not finite was encoded", item);
  const std::string expected = "{\"value\":" + (record.value ? std::string(encodeJson(*record.value).view()) : "null") +
                               ",\"flawedResult\":" + (record.flawedResult ? quoted(*record.flawedResult) : "null") +
                               "}";
  if (json != expected) fault("wrong JSON form", item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<FlawedValue> records = FlawedValueDatabaseSerializer().deserialize(text);
  if (!isUtf8(text)) return 0;

  const std::vector<std::string_view> items = piecesBetween(text, ';');
  if (records.size() != items.size()) fault("wrong number of records", text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string_view item = items[i];
    const std::string_view first = item.substr(0, item.find(','));
    const std::string_view last = item.substr(item.find(',') == std::string_view::npos ? 0 : item.rfind(',') + 1);
    const std::optional<std::string> mark = last.empty() ? std::nullopt : std::optional<std::string>(last);
    if (records[i].flawedResult != mark) fault("wrong mark", item);
    if (!same(records[i].value, expectedValue(first))) fault("wrong value", item);
    checkJson(records[i], item);
  }
  return 0;
}
