#pragma once
// The command line, parsed once into what the run asks for: the flag `measurements`
// (--measurements, -m, or --no-measurements: only its presence counts) chooses the export,
// its absence the existence check, and the positional arguments, in any order with the
// flag, say of which database and which results. "--" ends the options.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "report/failure.h"

namespace results_reader {

// Whether each result id has a stored sub-measurement.
struct ExistenceCheckRequest {
  // The pieces of the ids' argument up to the first that does not parse.
  std::vector<std::int64_t> ids;
  // That piece's failure, which comes after the answers for the ids before it.
  std::optional<Failure> badPiece;
};

// The document of one result.
struct ExportRequest {
  std::int64_t resultId = 0;
  // The names given on the command line; absent, every name stored for the result.
  std::optional<std::vector<std::string>> names;
};

struct Request {
  std::string directory;  // as given: empty means the default
  std::variant<ExistenceCheckRequest, ExportRequest> mode;
};

// Fails, in this order, for an option the tool does not have or a value given to the flag,
// for a missing positional argument (an index out of range), and for the export's result id
// when it does not parse.
Request parseCommandLine(std::span<const std::string> arguments);

// The first step of the parse: the flag, and the positional arguments in their order.
struct CommandLine {
  bool measurements = false;
  std::vector<std::string> positional;

  // Positional argument `position` (counted from 1); `role` names it in the failure when
  // it is missing.
  const std::string& positionalAt(std::size_t position, std::string_view role) const;
};

// Fails as parseCommandLine does for the options.
CommandLine scanCommandLine(std::span<const std::string> arguments);

// Every piece between commas, exactly as written: "1,,2" gives three pieces and "" one.
std::vector<std::string_view> splitAtComma(std::string_view text);

// A signed 64-bit decimal integer, with an optional "+" or "-" and blanks around it.
std::int64_t parseResultId(std::string_view text);

}  // namespace results_reader
