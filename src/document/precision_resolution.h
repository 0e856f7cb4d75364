#pragma once
// The precision stored as the character code of one decimal digit: the one-character text
// of that code read as a decimal integer, with no default for a character that is no digit.
#include <cstdint>

namespace results_reader {

// "0" to "9" give 0 to 9. Every other code raises a Failure: a code that names no
// character (below 0 or above 0x10FFFF) a range error; a white-space character or a lone
// sign "Invalid number"; any other character "Invalid radix-10 number".
int precisionFromFormatResolution(std::int64_t characterCode);

}  // namespace results_reader
