#include "document/precision_resolution.h"

#include <string>

#include "report/failure.h"
#include "text/white_space.h"

namespace results_reader {

int precisionFromFormatResolution(std::int64_t characterCode) {
  if (characterCode < 0 || characterCode > 0x10FFFF) {
    throw Failure(FailureKind::Range,
                  "Invalid value: Not in inclusive range 0..1114111: " + std::to_string(characterCode));
  }
  if (characterCode >= '0' && characterCode <= '9') return static_cast<int>(characterCode - '0');
  // White space is trimmed first, leaving no text at all, and a leading sign is taken
  // before digits are looked for, so a sign alone leaves none either: neither has a digit
  // to fault, and neither is reported with the radix.
  if (isWhiteSpace(static_cast<char32_t>(characterCode)) || characterCode == '+' || characterCode == '-') {
    throw Failure(FailureKind::Format, "Invalid number");
  }
  throw Failure(FailureKind::Format, "Invalid radix-10 number");
}

}  // namespace results_reader
