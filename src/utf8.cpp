#include "utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "failure.h"

namespace results_reader {

namespace {

// The first malformed sequence of a text: what is wrong, where it was seen, and where the
// sequence starts. No fault when `what` is null.
struct Utf8Fault {
  const char* what = nullptr;
  std::size_t offset = 0;
  std::size_t sequenceStart = 0;
};

bool isExtension(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// What a lead byte demands of its sequence. Overlong forms, surrogates and code points above
// U+10FFFF all show in the second byte, so a narrowed range for it refuses them at once.
struct Lead {
  std::size_t length;  // 0: the byte starts no sequence
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  const char* outsideSecondRange = nullptr;
  const char* refused = nullptr;
};

Lead leadOf(unsigned char byte) {
  if (byte < 0xC0) return {0, 0, 0, nullptr, "Unexpected extension byte"};
  if (byte < 0xC2) return {0, 0, 0, nullptr, "Overlong encoding"};
  if (byte < 0xE0) return {2};
  if (byte == 0xE0) return {3, 0xA0, 0xBF, "Overlong encoding"};
  if (byte == 0xED) return {3, 0x80, 0x9F, "Encoded surrogate"};
  if (byte < 0xF0) return {3};
  if (byte == 0xF0) return {4, 0x90, 0xBF, "Overlong encoding"};
  if (byte < 0xF4) return {4};
  if (byte == 0xF4) return {4, 0x80, 0x8F, "Out of unicode range"};
  if (byte < 0xF8) return {0, 0, 0, nullptr, "Out of unicode range"};
  return {0, 0, 0, nullptr, "Invalid UTF-8 byte"};
}

Utf8Fault firstFault(std::string_view text) {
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
    const Lead lead = leadOf(bytes[at]);
    if (lead.length == 0) return {lead.refused, at, at};
    for (std::size_t next = 1; next < lead.length; ++next) {
      if (at + next >= size || !isExtension(bytes[at + next])) return {"Missing extension byte", at + next, at};
      if (next == 1 && (bytes[at + 1] < lead.secondLow || bytes[at + 1] > lead.secondHigh))
        return {lead.outsideSecondRange, at, at};
    }
    at += lead.length;
  }
  return {};
}

void appendHex(std::string& out, unsigned char byte) {
  constexpr char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// How many bytes at the start of well-formed `text` make a character that must not stand
// raw in a line; 0 for any other.
std::size_t unfitCharacterLength(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  const auto second = text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0;
  if (byte == 0xC2 && second < 0xA0) return 2;  // C1 controls, U+0080 to U+009F, NEL among them
  if (byte == 0xE2 && second == 0x80 && (text[2] == '\xA8' || text[2] == '\xA9')) return 3;
  return 0;
}

void appendWellFormed(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t unfit = unfitCharacterLength(text);
    if (unfit == 0) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    switch (text[0]) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        for (std::size_t i = 0; i < unfit; ++i) appendHex(out, static_cast<unsigned char>(text[i]));
    }
    text.remove_prefix(unfit);
  }
}

}  // namespace

void validateUtf8(std::string_view text) {
  const Utf8Fault fault = firstFault(text);
  if (fault.what != nullptr)
    throw Failure(FailureKind::Format, std::string(fault.what) + " (at offset " + std::to_string(fault.offset) + ")");
}

std::string escapeForOneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Fault fault = firstFault(text);
    if (fault.what == nullptr) {
      appendWellFormed(out, text);
      break;
    }
    // Only the bad sequence's first byte: the bytes after it may start a good one.
    appendWellFormed(out, text.substr(0, fault.sequenceStart));
    appendHex(out, static_cast<unsigned char>(text[fault.sequenceStart]));
    text.remove_prefix(fault.sequenceStart + 1);
  }
  return out;
}

}  // namespace results_reader
