#pragma once
// Strict UTF-8 validation: text that is not well-formed UTF-8 is refused, never repaired.
// Overlong forms, encoded surrogates (U+D800 to U+DFFF), code points above U+10FFFF and
// sequences cut short are all malformed.
#include <string_view>

namespace results_reader {

// Returns when `text` is well-formed UTF-8; otherwise raises a Format failure such as
// "Missing extension byte (at offset 3)". The offset counts bytes from the start of `text`:
// for a missing extension byte it is where one was expected (the length of `text` when the
// text ends too soon), for any other fault it is the first byte of the bad sequence.
void validateUtf8(std::string_view text);

}  // namespace results_reader
