/*
 * Turns the program's arguments into one request, in two passes. The first walks the arguments in
 * order, tries each as a long option or a group of short ones, and keeps what is neither as
 * positional; an unknown option throws there, before any positional argument is looked at. The
 * second reads the positional arguments by place, and the flag decides whether the second of them
 * is a list of ids to check or the single id to export. Failures leave as exceptions, except that
 * of a bad id in a list, which is stored in the request.
 */
#include "cli/command_line.h"

#include <charconv>

#include "report/failure.h"
#include "text/white_space.h"

namespace results_reader {

namespace {

constexpr std::string_view flagName = "measurements";
constexpr std::string_view negatedFlagName = "no-measurements";
constexpr char flagLetter = 'm';

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// An empty or oddly spelled name makes the argument positional rather than an error: "--=x" and
// "--a.b" are kept as they stand.
bool isLongOptionName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!isLetterOrDigit(c) && c != '-' && c != '_') return false;
  return true;
}

[[noreturn]] void malformed(std::string message) { throw Failure(FailureKind::Format, std::move(message)); }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string dashed(char letter) { return {'-', letter}; }

// "--name" or "--name=value"; false when the argument is not a long option.
bool parseLongOption(std::string_view argument, CommandLine& line) {
  // The caller has already seen the leading "--", so dropping two characters stays in range.
  std::string_view body = argument.substr(2);
  std::size_t equals = body.find('=');
  std::string_view name = body.substr(0, equals);
  if (!isLongOptionName(name)) return false;
  // The name is judged before the value, so "--foo=1" fails for its name and "--measurements=1"
  // for its value.
  if (name != flagName && name != negatedFlagName) malformed("Could not find an option named " + quoted(name) + ".");
  if (equals != std::string_view::npos) malformed("Flag option " + quoted(flagName) + " should not be given a value.");
  line.measurements = true;
  return true;
}

// "-x" alone, or a group "-xyz" of one-letter options; false when the argument is not one.
bool parseShortOptions(std::string_view argument, CommandLine& line) {
  std::string_view body = argument.substr(1);
  // A digit counts as an option letter, so "-5" fails as an unknown option and a negative id
  // placed first in its argument needs "--" before it. A lone "-" is positional.
  if (body.empty() || !isLetterOrDigit(body[0])) return false;
  const std::string first = dashed(body[0]);
  if (body.size() == 1) {
    if (body[0] != flagLetter) malformed("Could not find an option or flag " + quoted(first) + ".");
    line.measurements = true;
    return true;
  }
  if (body[0] != flagLetter) malformed("Could not find an option with short name " + quoted(first) + ".");
  std::size_t letters = 0;
  while (letters < body.size() && isLetterOrDigit(body[letters])) ++letters;
  // This comes before the check of the later letters: "-mx=1" fails for the value "x=1", while
  // "-mx" fails for "-x". "-mm" passes.
  if (letters < body.size())
    malformed("Option " + quoted(first) + " is a flag and cannot handle value " + quoted(body.substr(1)) + ".");
  for (char c : body.substr(0, letters))
    if (c != flagLetter) malformed("Could not find an option with short name " + quoted(dashed(c)) + ".");
  line.measurements = true;
  return true;
}

}  // namespace

CommandLine scanCommandLine(std::span<const std::string> arguments) {
  CommandLine line;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    std::string_view text = argument;
    if (!optionsEnded) {
      if (text == "--") {
        optionsEnded = true;
        continue;
      }
      if (text.starts_with("--") ? parseLongOption(text, line) : text.starts_with('-') && parseShortOptions(text, line))
        continue;
    }
    line.positional.push_back(argument);
  }
  return line;
}

Request parseCommandLine(std::span<const std::string> arguments) {
  const CommandLine line = scanCommandLine(arguments);
  Request request{line.positionalAt(1, "the database directory"), {}};
  if (!line.measurements) {
    // Each piece is parsed only when its turn comes: the first that does not parse ends the
    // ids, and its failure waits for the answers of those before it.
    ExistenceCheckRequest check;
    // The pieces are views into strings that `line` owns, so `line` must outlive the loop. A
    // missing argument throws outside the `try` and is not stored.
    for (std::string_view piece : splitAtComma(line.positionalAt(2, "the result ids"))) {
      try {
        check.ids.push_back(parseResultId(piece));
      } catch (Failure& failure) {
        check.badPiece = std::move(failure);
        break;
      }
    }
    request.mode = std::move(check);
    return request;
  }
  ExportRequest exported;
  exported.resultId = parseResultId(line.positionalAt(2, "the result id"));
  // Only a third positional argument that is the last one gives the names.
  if (line.positional.size() == 3) {
    // The split gives at least one piece, so an empty third argument asks for one empty name, not
    // for every name.
    std::vector<std::string>& names = exported.names.emplace();
    for (std::string_view piece : splitAtComma(line.positional[2])) names.emplace_back(piece);
  }
  request.mode = std::move(exported);
  return request;
}

const std::string& CommandLine::positionalAt(std::size_t position, std::string_view role) const {
  if (position == 0 || position > positional.size())
    throw Failure(FailureKind::Range, "Index out of range: positional argument " + std::to_string(position) + " (" +
                                          std::string(role) + ") is missing");
  return positional[position - 1];
}

std::vector<std::string_view> splitAtComma(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t comma = text.find(',', start);
    // Without a further comma the count is huge and substr cuts it to the rest. After a final
    // comma `start` equals the size, which substr allows: "1," gives "1" and "".
    pieces.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

std::int64_t parseResultId(std::string_view text) {
  std::string_view digits = trimWhiteSpace(text);
  // from_chars takes a "-" but no "+"; a "+" before a "-" must not slip through.
  if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-') digits.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Stopping early is a failure too, so "12a" is refused, as is 9223372036854775808, one above the
  // largest value.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw Failure(FailureKind::Other,
                  "Invalid result id " + quoted(text) + ": a result id is a signed 64-bit decimal integer");
  return value;
}

}  // namespace results_reader
