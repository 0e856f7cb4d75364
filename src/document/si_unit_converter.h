#pragma once
// Unit prefixes by name, and the conversion of a value measured in a prefix to the base
// unit. Names match case-insensitively; a name that is not in the table means no prefix.
#include <array>
#include <optional>
#include <string_view>

namespace results_reader {

struct SiPrefix {
  std::string_view name;  // lower case
  int powerOfTen;
};

// "none" is the base unit.
inline constexpr std::array<SiPrefix, 9> siPrefixNames{{
    {"pico", -12},
    {"nano", -9},
    {"micro", -6},
    {"mili", -3},
    {"none", 0},
    {"kilo", 3},
    {"mega", 6},
    {"giga", 9},
    {"tera", 12},
}};

// The factor that brings a value in `prefixName` to the base unit: an exact power of ten
// for the large prefixes, 1 / 10^|exponent| (equal to a correctly rounded pow(10.0,
// exponent)) for the small ones, 1.0 for an unknown name.
double getPrefixMultiplier(std::string_view prefixName);

// The conversion of convertByPrefixName (below) for values one after another, most in the
// prefix of the one before: the factor of the last name is kept, so a run of values in one
// prefix looks it up once. The name's text must stay until the next value is converted.
class PrefixConversion {
public:
  std::optional<double> operator()(std::optional<double> value, std::string_view prefixName) {
    if (!value) return std::nullopt;
    if (lastName_ != prefixName) {
      lastName_ = prefixName;
      multiplier_ = getPrefixMultiplier(prefixName);
    }
    // "none", and a name not in the table (a multiplier of 1.0), leave the value as it is.
    if (multiplier_ == 1.0) return value;
    return *value * multiplier_;
  }

private:
  std::optional<std::string_view> lastName_;  // none before the first value
  double multiplier_ = 1.0;
};

// `value` in the base unit: multiplied by the prefix's factor (never divided), unchanged
// for "none" and for an unknown prefix, absent when `value` is. The export converts its
// values one after another through a PrefixConversion, which gives the same.
inline std::optional<double> convertByPrefixName(std::optional<double> value, std::string_view prefixName) {
  return PrefixConversion()(value, prefixName);
}

}  // namespace results_reader
