#include "document/si_unit_converter.h"

#include <array>
#include <cstdint>
#include <optional>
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

constexpr std::size_t longestName = [] {
  std::size_t longest = 0;
  for (const SiPrefix& prefix : siPrefixNames) longest = prefix.name.size() > longest ? prefix.name.size() : longest;
  return longest;
}();

// The exponent is the entry's power, as "none", the base unit, has power 0. 10^|exponent| is
// exact in integers and in a double, so 10^9 and 10^12 do not depend on pow's rounding, and
// 1 / 10^|exponent| is 10^exponent rounded once: what a correctly rounded pow(10.0,
// exponent) gives, as glibc's does. mingw-w64's pow is off by several units in the last
// place for these powers.
constexpr double multiplierOf(int exponent) {
  std::int64_t power = 1;
  for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) power *= 10;
  return exponent < 0 ? 1.0 / static_cast<double>(power) : static_cast<double>(power);
}

// By entry of the table, worked out once, when the tool is built.
constexpr std::array<double, siPrefixNames.size()> multipliers = [] {
  std::array<double, siPrefixNames.size()> each{};
  for (std::size_t i = 0; i < siPrefixNames.size(); ++i) each[i] = multiplierOf(siPrefixNames[i].powerOfTen);
  return each;
}();

// Byte by byte: for names of a few letters that mostly differ in the first, quicker than a
// call of memcmp for each.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The index of the table's entry for the name, in any mix of capitals; none for a name not
// in it. The values of a large export are converted one by one, and their prefixes are
// mostly stored in lower case already, so the name as it is comes first.
std::optional<std::size_t> findPrefix(std::string_view name) {
  for (std::size_t i = 0; i < siPrefixNames.size(); ++i)
    if (sameName(siPrefixNames[i].name, name)) return i;
  // Lower-casing turns at most three bytes into one letter, so a longer name matches none
  // (and a shorter one is lower-cased without allocating).
  if (name.size() > 3 * longestName) return std::nullopt;
  const std::string lowerName = lowerCased(name);
  for (std::size_t i = 0; i < siPrefixNames.size(); ++i)
    if (siPrefixNames[i].name == lowerName) return i;
  return std::nullopt;
}

}  // namespace

static_assert(siPrefixNames[4].name == "none" && multipliers[4] == 1.0);

double getPrefixMultiplier(std::string_view prefixName) {
  const std::optional<std::size_t> prefix = findPrefix(prefixName);
  return prefix ? multipliers[*prefix] : 1.0;
}

}  // namespace results_reader
