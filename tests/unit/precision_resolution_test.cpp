/*
 * Checks the step from a format resolution, given as a character code, to a precision. The ten
 * ASCII digits give their values, and other codes end in a failure whose exact text is compared,
 * since it tells three groups apart: codes outside the Unicode range, signs and white space, and
 * the remaining characters.
 */
#include "document/precision_resolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "failure_text.h"
#include "report/failure.h"

using namespace results_reader;

namespace {

TEST(PrecisionFromFormatResolution, DigitCharacterGivesItsValue) {
  for (int digit = 0; digit <= 9; ++digit) EXPECT_EQ(precisionFromFormatResolution('0' + digit), digit);
}

TEST(PrecisionFromFormatResolution, AnyOtherCodeFails) {
  // Expected for a lone sign or white space, which leave no digits to read; characters that are
  // neither these nor digits give the text below.
  const char* const notANumber = "FormatException: Invalid number";
  const char* const notDecimal = "FormatException: Invalid radix-10 number";
  const struct {
    // Signed and wide enough for codes on both sides of 0..0x10FFFF. A surrogate such as 0xD800
    // lies inside that range, so it fails by format, not by range. '/' and ':' are the direct
    // neighbours of '0' and '9' and catch a bound that is off by one.
    std::int64_t code;
    FailureKind kind;
    std::string text;
  } cases[] = {
      {0, FailureKind::Format, notDecimal},
      {'a', FailureKind::Format, notDecimal},
      {'/', FailureKind::Format, notDecimal},
      {':', FailureKind::Format, notDecimal},
      {'.', FailureKind::Format, notDecimal},
      {0x7F, FailureKind::Format, notDecimal},
      {0x0660, FailureKind::Format, notDecimal},  // ARABIC-INDIC DIGIT ZERO
      {0x180E, FailureKind::Format, notDecimal},  // no longer white space
      {0x200B, FailureKind::Format, notDecimal},  // ZERO WIDTH SPACE is not white space
      {0xD800, FailureKind::Format, notDecimal},
      {0x1F600, FailureKind::Format, notDecimal},
      {0x10FFFF, FailureKind::Format, notDecimal},
      {'+', FailureKind::Format, notANumber},
      {'-', FailureKind::Format, notANumber},
      {' ', FailureKind::Format, notANumber},
      {0x09, FailureKind::Format, notANumber},
      {0x0D, FailureKind::Format, notANumber},
      {0x85, FailureKind::Format, notANumber},
      {0xA0, FailureKind::Format, notANumber},
      {0x1680, FailureKind::Format, notANumber},
      {0x2000, FailureKind::Format, notANumber},
      {0x200A, FailureKind::Format, notANumber},
      {0x2028, FailureKind::Format, notANumber},
      {0x2029, FailureKind::Format, notANumber},
      {0x202F, FailureKind::Format, notANumber},
      {0x205F, FailureKind::Format, notANumber},
      {0x3000, FailureKind::Format, notANumber},
      {0xFEFF, FailureKind::Format, notANumber},
      {-1, FailureKind::Range, "RangeError: Invalid value: Not in inclusive range 0..1114111: -1"},
      {-77, FailureKind::Range, "RangeError: Invalid value: Not in inclusive range 0..1114111: -77"},
      {0x110000, FailureKind::Range, "RangeError: Invalid value: Not in inclusive range 0..1114111: 1114112"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureText([&] { precisionFromFormatResolution(c.code); }), c.text) << c.code;
  }
}

}  // namespace
