// The command line on arbitrary argument lists: the input split at every NUL byte into
// arguments. Parsing, splitting the positional arguments at commas and reading every piece
// as a result id may fail only with the tool's own Failure, and each outcome is checked
// against a reading of the command-line rules written here on its own:
// - before "--" (which is dropped once), "-" and a letter or digit is a group of one-letter
//   options and "--" and a name of letters, digits, "-" and "_" (and "=value") a long one;
//   every other argument is positional, in order;
// - a result id is optional white space (Unicode White_Space and U+FEFF), an optional
//   sign, decimal digits and optional white space,
//   with a value in the signed 64-bit range.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "report/failure.h"
#include "text_oracles.h"

using namespace results_reader;

namespace {

[[noreturn]] void fault(const char* what, std::string_view argument) {
  std::fprintf(stderr, "command line: %s (\"%.*s\")\n", what, static_cast<int>(argument.size()), argument.data());
  std::abort();
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Why the option `argument` is refused, or nothing when it is a form of the flag; no value
// when it is no option at all.
std::optional<std::string> optionFault(std::string_view argument, bool& isOption) {
  isOption = false;
  const auto q = [](std::string_view s) { return "\"" + std::string(s) + "\""; };
  if (argument.size() > 2 && argument.substr(0, 2) == "--") {
    const std::string_view body = argument.substr(2);
    const std::string_view name = body.substr(0, body.find('='));
    if (name.empty()) return std::nullopt;
    for (char c : name) {
      if (!isAlnum(c) && c != '-' && c != '_') return std::nullopt;
    }
    isOption = true;
    if (name != "measurements" && name != "no-measurements")
      return "FormatException: Could not find an option named " + q(name) + ".";
    if (name.size() != body.size())
      return std::string("FormatException: Flag option \"measurements\" should not be given a value.");
    return std::string();
  }
  if (argument.size() < 2 || argument[0] != '-' || !isAlnum(argument[1])) return std::nullopt;
  isOption = true;
  const std::string first = "-" + std::string(1, argument[1]);
  if (argument.size() == 2)
    return argument[1] == 'm' ? std::string() : "FormatException: Could not find an option or flag " + q(first) + ".";
  if (argument[1] != 'm') return "FormatException: Could not find an option with short name " + q(first) + ".";
  std::size_t letters = 1;
  while (letters < argument.size() && isAlnum(argument[letters])) ++letters;
  if (letters < argument.size())
    return "FormatException: Option \"-m\" is a flag and cannot handle value " + q(argument.substr(2)) + ".";
  for (std::size_t i = 2; i < argument.size(); ++i) {
    if (argument[i] != 'm')
      return "FormatException: Could not find an option with short name " + q("-" + std::string(1, argument[i])) + ".";
  }
  return std::string();
}

std::optional<std::int64_t> expectedId(std::string_view text) {
  text = trimmedOfWhiteSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude, kept within 2^63 so that the sum cannot wrap.
  using Wide = unsigned __int128;
  constexpr Wide limit = Wide{1} << 63;
  Wide magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  if (!negative && magnitude == limit) return std::nullopt;
  return negative ? static_cast<std::int64_t>(-static_cast<__int128>(magnitude)) : static_cast<std::int64_t>(magnitude);
}

void checkResultIds(std::string_view argument) {
  const std::vector<std::string_view> pieces = splitAtComma(argument);
  std::string joined;
  std::size_t commas = 0;
  for (char c : argument) commas += c == ',';
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].find(',') != std::string_view::npos) fault("a piece holds a comma", argument);
    joined += (i > 0 ? "," : "") + std::string(pieces[i]);
  }
  if (pieces.size() != commas + 1 || joined != argument) fault("pieces are not the argument as written", argument);

  for (std::string_view piece : pieces) {
    const std::optional<std::int64_t> expected = expectedId(piece);
    try {
      const std::int64_t id = parseResultId(piece);
      if (!expected || *expected != id) fault("result id read wrongly", piece);
    } catch (const Failure& failure) {
      if (expected) fault("result id refused", piece);
      if (failure.text() !=
          "Invalid result id \"" + std::string(piece) + "\": a result id is a signed 64-bit decimal integer")
        fault("wrong refusal", piece);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  for (std::string_view piece : piecesBetween(input, '\0')) arguments.emplace_back(piece);

  // The expected outcome.
  bool measurements = false, optionsEnded = false;
  std::vector<std::string> positional;
  std::optional<std::string> refusal;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    bool isOption = false;
    const std::optional<std::string> fault = optionsEnded ? std::nullopt : optionFault(argument, isOption);
    if (!isOption) {
      positional.push_back(argument);
    } else if (fault->empty()) {
      measurements = true;
    } else {
      refusal = *fault;
      break;
    }
  }

  CommandLine line;
  try {
    line = scanCommandLine(arguments);
  } catch (const Failure& failure) {
    if (!refusal) fault("a command line refused", failure.text());
    if (failure.text() != *refusal) fault("refused with another message", failure.text());
    return 0;
  }
  if (refusal) fault("a command line accepted", *refusal);
  if (line.measurements != measurements) fault("wrong mode", input);
  if (line.positional != positional) fault("wrong positional arguments", input);

  for (std::size_t position = 1; position <= positional.size(); ++position) {
    if (&line.positionalAt(position, "x") != &line.positional[position - 1]) fault("wrong positional argument", input);
  }
  try {
    line.positionalAt(positional.size() + 1, "the next argument");
    fault("a missing positional argument was found", input);
  } catch (const Failure& failure) {
    if (!failure.text().starts_with("RangeError: ")) fault("a missing argument is no range failure", failure.text());
  }

  for (const std::string& argument : line.positional) checkResultIds(argument);
  return 0;
}
