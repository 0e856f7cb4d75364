#pragma once
// Readings of text that the fuzz targets check the tool against, written from the
// definitions rather than taken from the tool.
#include <cstddef>
#include <string_view>
#include <vector>

// Strict UTF-8 (RFC 3629): no overlong form, no surrogate, nothing above U+10FFFF.
inline bool isUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1, code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// Unicode White_Space, and the byte order mark.
inline bool isUnicodeWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// Whether `text`, any bytes, is exactly one well-formed character that is white space.
inline bool isOneWhiteSpaceCharacter(std::string_view text) {
  if (text.empty() || !isUtf8(text)) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length != text.size()) return false;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (text[i] & 0x3F);
  return isUnicodeWhiteSpace(code);
}

// `text`, any bytes, without the white-space characters at either end; a malformed
// sequence is no white space.
inline std::string_view trimmedOfWhiteSpace(std::string_view text) {
  for (bool more = true; more;) {
    more = false;
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length)
      if (isOneWhiteSpaceCharacter(text.substr(0, length))) {
        text.remove_prefix(length);
        more = true;
        break;
      }
  }
  for (bool more = true; more;) {
    more = false;
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length)
      if (isOneWhiteSpaceCharacter(text.substr(text.size() - length))) {
        text.remove_suffix(length);
        more = true;
        break;
      }
  }
  return text;
}

// The pieces of `text` between every `separator`, empty ones included; none for no text.
inline std::vector<std::string_view> piecesBetween(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  if (text.empty()) return pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}
