#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

#include "failure_text.h"
#include "report/failure.h"

using namespace results_reader;

using namespace std::string_view_literals;

TEST(Utf8, AcceptsWellFormedTextUpToTheLimitsOfEachSequenceLength) {
  const std::string_view cases[] = {
      ""sv,
      "plain ASCII longer than eight bytes, so whole words are skipped"sv,
      "with a NUL \0 inside"sv,
      "\xC2\x80"sv,  // U+0080, the first two-byte code point
      "\xC2\xB5"sv,  // U+00B5
      "\xDF\xBF"sv,  // U+07FF
      "\xE0\xA0\x80"sv,  // U+0800, the first three-byte code point
      "\xED\x9F\xBF"sv,  // U+D7FF, just below the surrogates
      "\xEE\x80\x80"sv,  // U+E000, just above them
      "\xEF\xBF\xBF"sv,  // U+FFFF
      "\xF0\x90\x80\x80"sv,  // U+10000, the first four-byte code point
      "\xF4\x8F\xBF\xBF"sv,  // U+10FFFF, the last code point
      "1234567\xC2\xB5"
      "89abcdefgh\xE2\x82\xAC"sv,  // sequences across eight-byte words
  };
  for (std::string_view text : cases) {
    EXPECT_NO_THROW(validateUtf8(text)) << testing::PrintToString(text);
  }
}

TEST(Utf8, RefusesMalformedTextSayingWhatAndWhere) {
  const struct {
    std::string_view text;
    const char* message;
  } cases[] = {
      {"\xB5"sv, "Unexpected extension byte (at offset 0)"},
      {"\xC2\xB5\xB5"sv, "Unexpected extension byte (at offset 2)"},
      {"abcdefgh\x80"sv, "Unexpected extension byte (at offset 8)"},
      {"\xC2"sv, "Missing extension byte (at offset 1)"},
      {"\xC2\x41"sv, "Missing extension byte (at offset 1)"},
      {"\xE2\x82"sv, "Missing extension byte (at offset 2)"},
      {"\xF0\x90\x80"sv, "Missing extension byte (at offset 3)"},
      {"abcdefg\xC2"sv, "Missing extension byte (at offset 8)"},
      // The byte after the end of the text must not complete the sequence.
      {"\xE2\x82\xAC"sv.substr(0, 2), "Missing extension byte (at offset 2)"},
      {"\xC0\x80"sv, "Overlong encoding (at offset 0)"},
      {"\xC1\xBF"sv, "Overlong encoding (at offset 0)"},
      {"\xE0\x9F\xBF"sv, "Overlong encoding (at offset 0)"},
      {"\xF0\x8F\xBF\xBF"sv, "Overlong encoding (at offset 0)"},
      {"\xED\xA0\x80"sv, "Encoded surrogate (at offset 0)"},
      {"ab\xED\xBF\xBF"sv, "Encoded surrogate (at offset 2)"},
      {"\xF4\x90\x80\x80"sv, "Out of unicode range (at offset 0)"},
      {"\xF5\x80\x80\x80"sv, "Out of unicode range (at offset 0)"},
      {"\xF8\x88\x80\x80\x80"sv, "Invalid UTF-8 byte (at offset 0)"},
      {"abc\xFF"
       "defghijk"sv,
       "Invalid UTF-8 byte (at offset 3)"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(failureText([&] { validateUtf8(text); }), "FormatException: " + std::string(message))
        << testing::PrintToString(text);
  }
}

TEST(Utf8, EscapingForOneLineLeavesFitTextAsItIsAndEscapesTheRest) {
  const struct {
    std::string_view text, escaped;
  } cases[] = {
      // Unchanged, byte for byte: a backslash is no escape of its own.
      {""sv, ""sv},
      {"Invalid result id \"x\": C:\\data\\db"sv, "Invalid result id \"x\": C:\\data\\db"sv},
      {"mäß-数据 \xF0\x9F\x98\x80 \xC2\xA0"sv, "mäß-数据 \xF0\x9F\x98\x80 \xC2\xA0"sv},  // U+00A0 is no control
      // Line breaks and other controls.
      {"a\nb\rc\td"sv, "a\\nb\\rc\\td"sv},
      {"\0\x01\x1B\x1F\x7F"sv, "\\x00\\x01\\x1B\\x1F\\x7F"sv},
      {"x\xC2\x85y\xC2\x9F"sv, "x\\xC2\\x85y\\xC2\\x9F"sv},  // C1 controls, NEL first
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA7"sv, "\\xE2\\x80\\xA8\\xE2\\x80\\xA9\xE2\x80\xA7"sv},  // U+2028, U+2029
      // Malformed: each byte that starts no good sequence, and what follows read afresh.
      {"\xFF"sv, "\\xFF"sv},
      {"ab\xC3"sv, "ab\\xC3"sv},  // cut short at the end
      {"\xC3(\xC3\xA4"sv, "\\xC3(ä"sv},  // a lead byte without its extension
      {"\xE2\x82\n"sv, "\\xE2\\x82\\n"sv},  // an extension byte alone is bad too
      {"\xED\xA0\x80"sv, "\\xED\\xA0\\x80"sv},  // an encoded surrogate
      {"\xC0\xAF"sv, "\\xC0\\xAF"sv},  // overlong
      {"12345678\x80"
       "abcdefgh"sv,
       "12345678\\x80abcdefgh"sv},  // past an eight-byte word
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string result = escapeForOneLine(text);
    EXPECT_EQ(result, escaped);
    EXPECT_NO_THROW(validateUtf8(result));
    EXPECT_EQ(result.find_first_of(std::string_view("\n\r", 2)), std::string::npos);
  }
}
