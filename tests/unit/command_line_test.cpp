/*
 * Checks the command line in stages: scanning the arguments into a mode flag and positional
 * arguments, turning them into a request for an existence check or an export, and the helpers that
 * split at commas and read a result id. The tests mostly walk tables of rows, and refused input is
 * compared by the exact text that failureText takes from the raised failure. The mode of a request
 * is a variant, so the tests establish which alternative it holds before reading its fields.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "failure_text.h"
#include "report/failure.h"

using namespace results_reader;

namespace {

struct Parsed {
  bool measurements;
  std::vector<std::string> positional;
};

struct Case {
  std::vector<std::string> arguments;
  Parsed expected;
};

TEST(CommandLine, ChoosesTheModeAndKeepsPositionalArgumentsInOrder) {
  // The flag turns the mode on wherever it stands before --, and --no-measurements does so too.
  // The first -- is dropped and ends the options: in db -- -m -5 --foo -- the four arguments after
  // it stay positional, the second -- among them. A lone dash, -.5 and --x.y are positional even
  // before it.
  const Case cases[] = {
      {{}, {false, {}}},
      {{"db", "7"}, {false, {"db", "7"}}},
      {{"--measurements", "db", "7"}, {true, {"db", "7"}}},
      {{"db", "7", "--measurements"}, {true, {"db", "7"}}},
      {{"db", "7", "--no-measurements"}, {true, {"db", "7"}}},
      {{"db", "-m", "7"}, {true, {"db", "7"}}},
      {{"-mm", "db"}, {true, {"db"}}},
      {{"db", "--", "7"}, {false, {"db", "7"}}},
      {{"db", "--", "-m", "-5", "--foo", "--"}, {false, {"db", "-m", "-5", "--foo", "--"}}},
      {{"-", "db"}, {false, {"-", "db"}}},
      {{"-.5", "--x.y", "--", "a"}, {false, {"-.5", "--x.y", "a"}}},
      {{"db", "1,2", "a,b", "extra"}, {false, {"db", "1,2", "a,b", "extra"}}},
      {{""}, {false, {""}}},
  };
  for (const Case& c : cases) {
    CommandLine line = scanCommandLine(c.arguments);
    EXPECT_EQ(line.measurements, c.expected.measurements) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.positional, c.expected.positional) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLine, RefusesWhatItDoesNotKnowWithTheParsersMessage) {
  // In a cluster of short flags the unknown letter is blamed wherever it stands, so -mx and -xm
  // both name -x. A lone -5 gets the "option or flag" wording, but -m5 the "short name" one. With
  // =, the reported value starts right after the first flag: -mm=5 reports m=5.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--foo"}, "FormatException: Could not find an option named \"foo\"."},
      {{"db", "--no-foo"}, "FormatException: Could not find an option named \"no-foo\"."},
      {{"--foo=1"}, "FormatException: Could not find an option named \"foo\"."},
      {{"---m"}, "FormatException: Could not find an option named \"-m\"."},
      {{"-x"}, "FormatException: Could not find an option or flag \"-x\"."},
      {{"-5"}, "FormatException: Could not find an option or flag \"-5\"."},
      {{"-mx"}, "FormatException: Could not find an option with short name \"-x\"."},
      {{"-xm"}, "FormatException: Could not find an option with short name \"-x\"."},
      {{"-m5"}, "FormatException: Could not find an option with short name \"-5\"."},
      {{"--measurements=yes"}, "FormatException: Flag option \"measurements\" should not be given a value."},
      {{"--measurements="}, "FormatException: Flag option \"measurements\" should not be given a value."},
      {{"--no-measurements=1"}, "FormatException: Flag option \"measurements\" should not be given a value."},
      {{"-m=5"}, "FormatException: Option \"-m\" is a flag and cannot handle value \"=5\"."},
      {{"-mm=5"}, "FormatException: Option \"-m\" is a flag and cannot handle value \"m=5\"."},
      {{"db", "7", "-5", "--"}, "FormatException: Could not find an option or flag \"-5\"."},
  };
  for (const auto& [arguments, text] : cases) {
    // failureText gives "no failure" when nothing is raised, so a row that is accepted shows up as
    // a text mismatch.
    EXPECT_EQ(failureText([&] { parseCommandLine(arguments); }), text) << ::testing::PrintToString(arguments);
  }
}

TEST(CommandLine, MissingPositionalArgumentIsAnIndexOutOfRange) {
  // Positions count from one. With only db given, position 1 succeeds and position 2 fails,
  // quoting the caller's description.
  CommandLine line = scanCommandLine(std::vector<std::string>{"db"});
  EXPECT_EQ(line.positionalAt(1, "the database directory"), "db");
  EXPECT_EQ(failureText([&] { line.positionalAt(2, "the result ids"); }),
            "RangeError: Index out of range: positional argument 2 (the result ids) is missing");
}

// What the run asks for: the ids of the existence check up to the first piece that does not
// parse, with that piece's failure; the export's id, and its names only when they are the
// third of exactly three positional arguments.
TEST(CommandLine, ParsesWhatTheRunAsksFor) {
  const std::string invalidX = "Invalid result id \"x\": a result id is a signed 64-bit decimal integer";
  // A bad piece does not raise in this mode: 1,x,3 gives the ids {1} with the failure of x kept
  // beside them, and 3 is dropped although it would parse. Repeated ids stay, and a third
  // positional argument has no effect.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::int64_t> ids;
    std::string badPiece;
  } checks[] = {
      {{"db", "1,-2,1"}, {1, -2, 1}, ""},
      {{"db", "1,x,3"}, {1}, invalidX},
      {{"db", "x,3"}, {}, invalidX},
      {{"db", "1,,3"}, {1}, "Invalid result id \"\": a result id is a signed 64-bit decimal integer"},
      {{"db", "4", "a,b"}, {4}, ""},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Request request = parseCommandLine(c.arguments);
    EXPECT_EQ(request.directory, "db");
    const auto* check = std::get_if<ExistenceCheckRequest>(&request.mode);
    // get_if gives null when the request holds the other mode, so this must precede any use of the
    // pointer. A failed assertion leaves the whole test, not just the row.
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->ids, c.ids);
    EXPECT_EQ(check->badPiece ? check->badPiece->text() : "", c.badPiece);
  }

  using Names = std::optional<std::vector<std::string>>;
  // Names are split at the comma without trimming, so "a, b" gives a second name with a leading
  // space. A fourth positional argument leaves the names unset instead of using the third.
  const struct {
    std::vector<std::string> arguments;
    std::int64_t resultId;
    Names names;
  } exports[] = {
      {{"-m", "db", "7"}, 7, std::nullopt},
      {{"-m", "db", "7", "a, b"}, 7, Names{{"a", " b"}}},
      {{"-m", "db", "7", ""}, 7, Names{{""}}},
      {{"-m", "db", "7", "a", "b"}, 7, std::nullopt},
  };
  for (const auto& c : exports) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Request request = parseCommandLine(c.arguments);
    EXPECT_EQ(request.directory, "db");
    const auto* exported = std::get_if<ExportRequest>(&request.mode);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->resultId, c.resultId);
    EXPECT_EQ(exported->names, c.names);
  }

  // The failures, in the order a run meets them: the options, the positional arguments in
  // their order, then the export's id.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"-x"}, "FormatException: Could not find an option or flag \"-x\"."},
      {{"-m", "--foo"}, "FormatException: Could not find an option named \"foo\"."},
      {{"x"}, "RangeError: Index out of range: positional argument 2 (the result ids) is missing"},
      {{"-m", "x"}, "RangeError: Index out of range: positional argument 2 (the result id) is missing"},
      {{"-m", "db", "x", "a"}, invalidX},
      {{}, "RangeError: Index out of range: positional argument 1 (the database directory) is missing"},
  };
  // A malformed export id raises at once, unlike the existence check, which keeps the failure in
  // its request.
  for (const auto& [arguments, text] : refused)
    EXPECT_EQ(failureText([&] { parseCommandLine(arguments); }), text) << ::testing::PrintToString(arguments);
}

TEST(CommandLine, SplittingAtCommaKeepsEveryPieceAsWritten) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(splitAtComma(""), Pieces{""});
  EXPECT_EQ(splitAtComma("1,,2"), (Pieces{"1", "", "2"}));
  // There is one piece more than there are commas: three commas here give four pieces, the outer
  // two empty.
  EXPECT_EQ(splitAtComma(",a, b,"), (Pieces{"", "a", " b", ""}));
}

TEST(CommandLine, ResultIdIsASigned64BitDecimalInteger) {
  // Surrounding white space and one leading sign are accepted, and leading zeros stay decimal, so
  // 007 is 7. The 8 starts a literal of its own because a hexadecimal escape takes in the hex
  // digits that follow it and would swallow the 8.
  const std::pair<std::string, std::int64_t> accepted[] = {
      {"0", 0},
      {"7", 7},
      {"-5", -5},
      {"+5", 5},
      {" 12\t", 12},
      {"\r\n3\v\f", 3},
      {"007", 7},
      // The white-space rule of every text reader: Unicode white space too (U+00A0, U+3000).
      {"\xc2\xa0"
       "8\xe3\x80\x80",
       8},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [text, value] : accepted) EXPECT_EQ(parseResultId(text), value) << text;

  // The two longest numbers lie one past either end of the signed 64-bit range and must be
  // refused, not wrapped or clamped.
  const std::string refused[] = {"", " ", "x", "1x", "1 2", "+", "-", "+-5", "--5", "0x10", "1.0", "1e3",
                                 "9223372036854775808", "-9223372036854775809", "\xd9\xa1",
                                 // A malformed sequence is no white space; U+200B is not white space.
                                 "\xc2 1", "1\xa0",
                                 "\xe2\x80\x8b"
                                 "1"};
  for (const std::string& text : refused) {
    EXPECT_EQ(failureText([&] { parseResultId(text); }),
              "Invalid result id \"" + text + "\": a result id is a signed 64-bit decimal integer");
  }
}

}  // namespace
