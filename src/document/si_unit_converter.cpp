#include "document/si_unit_converter.h"

#include <cstdint>
#include <string>

namespace results_reader {

namespace {

// Lower-cases the name code point by code point. Besides A to Z, only two characters
// lower-case to a letter of the table's names: U+0130 (capital I with dot above) to "i"
// and U+212A (Kelvin sign) to "k"; every other non-ASCII byte can never match a name.
std::string lowerCased(std::string_view name) {
  std::string lower;
  lower.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      lower.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (name.substr(i, 2) == "\xC4\xB0") {
      lower.push_back('i');
      i += 1;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      lower.push_back('k');
      i += 2;
    } else {
      lower.push_back(c);
    }
  }
  return lower;
}

const SiPrefix* findPrefix(std::string_view lowerName) {
  for (const SiPrefix& prefix : siPrefixNames) {
    if (prefix.name == lowerName) return &prefix;
  }
  return nullptr;
}

int powerOfNone() {
  static const int power = findPrefix("none")->powerOfTen;
  return power;
}

}  // namespace

double getPrefixMultiplier(std::string_view prefixName) {
  const SiPrefix* prefix = findPrefix(lowerCased(prefixName));
  if (prefix == nullptr) return 1.0;
  const int exponent = prefix->powerOfTen - powerOfNone();
  // 10^|exponent| is exact in integers and in a double, so 10^9 and 10^12 do not depend on
  // pow's rounding, and 1 / 10^|exponent| is 10^exponent rounded once: what a correctly
  // rounded pow(10.0, exponent) gives, as glibc's does. mingw-w64's pow is off by several
  // units in the last place for these powers.
  std::int64_t power = 1;
  for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) power *= 10;
  return exponent < 0 ? 1.0 / static_cast<double>(power) : static_cast<double>(power);
}

std::optional<double> convertByPrefixName(std::optional<double> value, std::string_view prefixName) {
  if (!value) return std::nullopt;
  if (lowerCased(prefixName) == "none") return value;
  return *value * getPrefixMultiplier(prefixName);
}

}  // namespace results_reader
