#include "document/si_unit_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace results_reader;

namespace {

TEST(GetPrefixMultiplier, NamesMatchCaseInsensitivelyAndUnknownNamesGiveOne) {
  const std::pair<const char*, double> cases[] = {
      {"pico", 1e-12},      {"nano", 1e-9},   {"micro", 1e-6},
      {"mili", 0.001},      {"MILI", 0.001},  {"none", 1.0},
      {"kilo", 1000.0},     {"KiLo", 1000.0}, {"\xE2\x84\xAAilo", 1000.0},  // the Kelvin sign lower-cases to "k"
      {"G\xC4\xB0GA", 1e9},  // capital I with dot above lower-cases to "i"
      {"mega", 1e6},        {"giga", 1e9},    {"tera", 1e12},
      {"milli", 1.0},       {"", 1.0},        {" kilo", 1.0},
      {"k", 1.0},
  };
  for (const auto& [name, multiplier] : cases) EXPECT_EQ(getPrefixMultiplier(name), multiplier) << name;
}

TEST(ConvertByPrefixName, MultipliesByThePrefixFactor) {
  const struct {
    std::optional<double> value;
    const char* prefix;
    std::optional<double> converted;
  } cases[] = {
      {2.5, "kilo", 2500.0},
      {9.0, "mili", 0.009000000000000001},  // 9.0 * 0.001; dividing by 1000 gives 0.009
      {3.0, "nano", 3.0 * 1e-9},
      {-4.0, "micro", -4.0 * 1e-6},
      {2.5, "none", 2.5},
      {2.5, "NoNe", 2.5},
      {7.25, "milli", 7.25},
      {std::nullopt, "kilo", std::nullopt},
      {std::nullopt, "none", std::nullopt},
      {std::nullopt, "unknown", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(convertByPrefixName(c.value, c.prefix), c.converted) << c.prefix;
}

TEST(ConvertByPrefixName, NoneLeavesEvenNaNAndInfinityAsTheyAre) {
  EXPECT_TRUE(std::isnan(*convertByPrefixName(std::nan(""), "NONE")));
  EXPECT_EQ(*convertByPrefixName(-HUGE_VAL, "kilo"), -HUGE_VAL);
}

// One conversion for a run of values, as the export converts a record's values: the factor it
// keeps from the value before is used only for that value's prefix.
TEST(PrefixConversion, ConvertsEachValueOfARunAsAloneWouldBe) {
  const std::pair<std::optional<double>, const char*> run[] = {
      {2.5, "kilo"}, {3.0, "kilo"}, {std::nullopt, "mili"}, {3.0, "mili"}, {1.0, "KILO"}, {1.0, "none"},
      {1.0, "kilo"}, {1.0, ""},     {1.0, "mega"},          {1.0, "mega"},
  };
  PrefixConversion conversion;
  for (const auto& [value, prefix] : run)
    EXPECT_EQ(conversion(value, prefix), convertByPrefixName(value, prefix)) << prefix;
}

}  // namespace
