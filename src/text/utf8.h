#pragma once
// Strict UTF-8: text that is not well-formed UTF-8 is refused, never repaired. Overlong
// forms, encoded surrogates (U+D800 to U+DFFF), code points above U+10FFFF and sequences cut
// short are all malformed. Every reader of UTF-8 text in the tool decodes it here.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace results_reader {

struct Utf8Character {
  char32_t codePoint;
  std::size_t length;  // in bytes, 1 to 4
};

// A byte that continues a sequence begun by a lead byte: 10xxxxxx.
constexpr bool isExtension(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character that starts at byte `at` of `text`, or none when the bytes there are not a
// well-formed sequence.
std::optional<Utf8Character> decodeUtf8(std::string_view text, std::size_t at);

// Returns when `text` is well-formed UTF-8; otherwise raises a Format failure such as
// "Missing extension byte (at offset 3)". The offset counts bytes from the start of `text`:
// for a missing extension byte it is where one was expected (the length of `text` when the
// text ends too soon), for any other fault it is the first byte of the bad sequence.
void validateUtf8(std::string_view text);

// `text` made fit to stand in one line of well-formed UTF-8, such as the first line of the
// failure report, whatever an argument or the library put in it: line feed, carriage
// return and tab become \n, \r and \t; each byte of any other control character (C0, DEL,
// C1), of the line and paragraph separators U+2028 and U+2029, and of a malformed sequence
// becomes \xHH (upper-case hex). Everything else stays as it is, a backslash included, so a
// text without such characters comes back unchanged.
std::string escapeForOneLine(std::string_view text);

}  // namespace results_reader
