#include "utf8.h"

#include <gtest/gtest.h>

#include <string_view>

#include "failure.h"

using namespace results_reader;

using namespace std::string_view_literals;

TEST(Utf8, AcceptsWellFormedTextUpToTheLimitsOfEachSequenceLength) {
  const std::string_view cases[] = {
      ""sv,
      "plain ASCII longer than eight bytes, so whole words are skipped"sv,
      "with a NUL \0 inside"sv,
      "\xC2\x80"sv,            // U+0080, the first two-byte code point
      "\xC2\xB5"sv,            // U+00B5
      "\xDF\xBF"sv,            // U+07FF
      "\xE0\xA0\x80"sv,        // U+0800, the first three-byte code point
      "\xED\x9F\xBF"sv,        // U+D7FF, just below the surrogates
      "\xEE\x80\x80"sv,        // U+E000, just above them
      "\xEF\xBF\xBF"sv,        // U+FFFF
      "\xF0\x90\x80\x80"sv,    // U+10000, the first four-byte code point
      "\xF4\x8F\xBF\xBF"sv,    // U+10FFFF, the last code point
      "1234567\xC2\xB5" "89abcdefgh\xE2\x82\xAC"sv,  // sequences across eight-byte words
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
      {"abc\xFF" "defghijk"sv, "Invalid UTF-8 byte (at offset 3)"},
  };
  for (const auto& [text, message] : cases) {
    try {
      validateUtf8(text);
      ADD_FAILURE() << "accepted " << testing::PrintToString(text);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::Format) << testing::PrintToString(text);
      EXPECT_EQ(failure.message(), message) << testing::PrintToString(text);
    }
  }
}
