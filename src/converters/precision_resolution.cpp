#include "converters/precision_resolution.h"

#include <string>

#include "failure.h"

namespace results_reader {

bool isWhiteSpace(char32_t codePoint) {
  if (codePoint < 0x80) return (codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x20;
  switch (codePoint) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
      return true;
    default:
      return codePoint >= 0x2000 && codePoint <= 0x200A;
  }
}

int precisionFromFormatResolution(std::int64_t characterCode) {
  if (characterCode < 0 || characterCode > 0x10FFFF) {
    throw Failure(FailureKind::Range,
                  "Invalid value: Not in inclusive range 0..1114111: " + std::to_string(characterCode));
  }
  if (characterCode >= '0' && characterCode <= '9') return static_cast<int>(characterCode - '0');
  // The parser trims white space first, leaving no text at all, and takes a leading sign
  // before it looks for digits, so a sign alone leaves none either: neither has a digit
  // to fault, and the parser reports them without naming the radix.
  if (isWhiteSpace(static_cast<char32_t>(characterCode)) || characterCode == '+' ||
      characterCode == '-') {
    throw Failure(FailureKind::Format, "Invalid number");
  }
  throw Failure(FailureKind::Format, "Invalid radix-10 number");
}

}  // namespace results_reader
