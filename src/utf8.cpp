#include "utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "failure.h"

namespace results_reader {

namespace {

[[noreturn]] void refuse(std::string_view fault, std::size_t offset) {
  throw Failure(FailureKind::Format,
                std::string(fault) + " (at offset " + std::to_string(offset) + ")");
}

bool isExtension(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// What a lead byte demands of its sequence. Overlong forms, surrogates and code points above
// U+10FFFF all show in the second byte, so a narrowed range for it refuses them at once.
struct Lead {
  std::size_t length;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  const char* outsideSecondRange = nullptr;
};

Lead leadAt(unsigned char byte, std::size_t offset) {
  if (byte < 0xC0) refuse("Unexpected extension byte", offset);
  if (byte < 0xC2) refuse("Overlong encoding", offset);
  if (byte < 0xE0) return {2};
  if (byte == 0xE0) return {3, 0xA0, 0xBF, "Overlong encoding"};
  if (byte == 0xED) return {3, 0x80, 0x9F, "Encoded surrogate"};
  if (byte < 0xF0) return {3};
  if (byte == 0xF0) return {4, 0x90, 0xBF, "Overlong encoding"};
  if (byte < 0xF4) return {4};
  if (byte == 0xF4) return {4, 0x80, 0x8F, "Out of unicode range"};
  if (byte < 0xF8) refuse("Out of unicode range", offset);
  refuse("Invalid UTF-8 byte", offset);
}

}  // namespace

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
    const Lead lead = leadAt(bytes[at], at);
    for (std::size_t next = 1; next < lead.length; ++next) {
      if (at + next >= size || !isExtension(bytes[at + next])) {
        refuse("Missing extension byte", at + next);
      }
      if (next == 1 && (bytes[at + 1] < lead.secondLow || bytes[at + 1] > lead.secondHigh)) {
        refuse(lead.outsideSecondRange, at);
      }
    }
    at += lead.length;
  }
}

}  // namespace results_reader
