#include "text/utf8.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "report/failure.h"

namespace results_reader {

namespace {

// What is wrong with a malformed sequence, and at which byte.
struct Fault {
  const char* what = nullptr;
  std::size_t offset = 0;
};

// What a lead byte demands of its sequence. Overlong forms, surrogates and code points above
// U+10FFFF all show in the second byte, so a narrowed range for it refuses them at once.
struct Lead {
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  const char* outsideSecondRange = nullptr;
  const char* refused = nullptr;  // set for a byte that leads no sequence
};

Lead leadOf(unsigned char byte) {
  if (byte < 0xC0) return {.refused = "Unexpected extension byte"};
  if (byte < 0xC2) return {.refused = "Overlong encoding"};
  if (byte < 0xE0) return {2};
  if (byte == 0xE0) return {3, 0xA0, 0xBF, "Overlong encoding"};
  if (byte == 0xED) return {3, 0x80, 0x9F, "Encoded surrogate"};
  if (byte < 0xF0) return {3};
  if (byte == 0xF0) return {4, 0x90, 0xBF, "Overlong encoding"};
  if (byte < 0xF4) return {4};
  if (byte == 0xF4) return {4, 0x80, 0x8F, "Out of unicode range"};
  if (byte < 0xF8) return {.refused = "Out of unicode range"};
  return {.refused = "Invalid UTF-8 byte"};
}

// Decodes the sequence at `at`, a byte of 0x80 or above; on a malformed one sets `fault`.
Utf8Character decodeSequence(std::string_view text, std::size_t at, Fault& fault) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const Lead lead = leadOf(bytes[at]);
  if (lead.refused != nullptr) {
    fault = {lead.refused, at};
    return {};
  }
  char32_t codePoint = bytes[at] & (0x7Fu >> lead.length);
  for (std::size_t next = 1; next < lead.length; ++next) {
    if (at + next >= text.size() || !isExtension(bytes[at + next])) {
      fault = {"Missing extension byte", at + next};
      return {};
    }
    if (next == 1 && (bytes[at + 1] < lead.secondLow || bytes[at + 1] > lead.secondHigh)) {
      fault = {lead.outsideSecondRange, at};
      return {};
    }
    codePoint = (codePoint << 6) | (bytes[at + next] & 0x3Fu);
  }
  return {codePoint, lead.length};
}

void appendHex(std::string& out, std::string_view bytes) {
  constexpr char digits[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
}

// Characters that break a line for some line splitter, or do not show.
bool standsOutOfLine(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029;
}

}  // namespace

std::optional<Utf8Character> decodeUtf8(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return Utf8Character{byte, 1};
  Fault fault;
  const Utf8Character character = decodeSequence(text, at, fault);
  if (fault.what != nullptr) return std::nullopt;
  return character;
}

void validateUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  constexpr std::uint64_t highBits = 0x8080808080808080;
  std::size_t at = 0;
  while (at < size) {
    // Stored texts are mostly ASCII: skip eight such bytes at a time.
    if (size - at >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, bytes + at, sizeof chunk);
      if ((chunk & highBits) == 0) {
        at += 8;
        continue;
      }
    }
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    Fault fault;
    const Utf8Character character = decodeSequence(text, at, fault);
    if (fault.what != nullptr)
      throw Failure(FailureKind::Format, std::string(fault.what) + " (at offset " + std::to_string(fault.offset) + ")");
    at += character.length;
  }
}

std::string escapeForOneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<Utf8Character> character = decodeUtf8(text, at);
    // Of a malformed sequence only the first byte: the bytes after it may start a good one.
    const std::size_t length = character ? character->length : 1;
    const std::string_view bytes = text.substr(at, length);
    if (character && !standsOutOfLine(character->codePoint)) {
      out += bytes;
    } else if (character && character->codePoint == '\n') {
      out += "\\n";
    } else if (character && character->codePoint == '\r') {
      out += "\\r";
    } else if (character && character->codePoint == '\t') {
      out += "\\t";
    } else {
      appendHex(out, bytes);
    }
    at += length;
  }
  return out;
}

}  // namespace results_reader
