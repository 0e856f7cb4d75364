#pragma once
// The command line: the flag `measurements` (--measurements, -m, or --no-measurements: only
// its presence counts) and the positional arguments, in any order. "--" ends the options.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace results_reader {

struct CommandLine {
  bool measurements = false;
  std::vector<std::string> positional;

  // Positional argument `position` (counted from 1); `role` names it in the failure when
  // it is missing.
  const std::string& positionalAt(std::size_t position, std::string_view role) const;
};

// Fails with a format failure for an option the tool does not have or a value given to the
// flag.
CommandLine parseCommandLine(std::span<const std::string> arguments);

// Every piece between commas, exactly as written: "1,,2" gives three pieces and "" one.
std::vector<std::string_view> splitAtComma(std::string_view text);

// A signed 64-bit decimal integer, with an optional "+" or "-" and blanks around it.
std::int64_t parseResultId(std::string_view text);

}  // namespace results_reader
