#include "utf8.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "failure.h"

namespace results_reader {

namespace {

bool isExtension(unsigned char byte) { return (byte & 0xC0) == 0x80; }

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

}  // namespace results_reader
