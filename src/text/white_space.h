#pragma once
// The one white-space rule of the tool's text readers: Unicode White_Space and U+FEFF, in
// well-formed UTF-8. A result id on the command line and a number in a stored flawed-values
// text are both read with the white space around them left out by this rule.
#include <string_view>

namespace results_reader {

bool isWhiteSpace(char32_t codePoint);

// `text` without the white-space characters at its start and end. A malformed UTF-8
// sequence is no white space, so the trim stops at it.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace results_reader
