/*
 * Trims white space from both ends of UTF-8 text, decoding one character at a time and testing its
 * code point. The result is a view into the caller's bytes, so it lives no longer than they do.
 */
#include "text/white_space.h"

#include <optional>

#include "text/utf8.h"

namespace results_reader {

bool isWhiteSpace(char32_t codePoint) {
  if (codePoint < 0x80) return (codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x20;
  switch (codePoint) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
    default: return codePoint >= 0x2000 && codePoint <= 0x200A;
  }
}

namespace {

// The white-space character that ends `text`, as its length in bytes, or 0 when the text
// ends in anything else.
std::size_t trailingWhiteSpace(std::string_view text) {
  // `text` must not be empty, or this would wrap around. For "a" followed by E3 80 80, start steps
  // back from 3 to 1, where U+3000 is decoded.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && isExtension(static_cast<unsigned char>(text[start]))) --start;
  const std::optional<Utf8Character> last = decodeUtf8(text, start);
  // The character must reach the very end: in 20 80 the space decodes but leaves a stray byte
  // behind it, so nothing is trimmed.
  const bool whole = last && start + last->length == text.size();
  return whole && isWhiteSpace(last->codePoint) ? last->length : 0;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
  while (!text.empty()) {
    const std::optional<Utf8Character> first = decodeUtf8(text, 0);
    // Malformed bytes are no white space, so trimming stops in front of them.
    if (!first || !isWhiteSpace(first->codePoint)) break;
    text.remove_prefix(first->length);
  }
  while (!text.empty()) {
    const std::size_t length = trailingWhiteSpace(text);
    if (length == 0) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace results_reader
