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

// `value` in the base unit: multiplied by the prefix's factor (never divided), unchanged
// for "none" and for an unknown prefix, absent when `value` is.
std::optional<double> convertByPrefixName(std::optional<double> value, std::string_view prefixName);

}  // namespace results_reader
