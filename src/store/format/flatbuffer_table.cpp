/*
 * Holds the parts of the table reader kept out of line: the failure that a refused bounds check
 * ends in, and the reading of strings. A string is reached in checked hops, from field to length
 * to text, so a damaged offset or length raises a Range failure before the bytes it leads to are
 * read.
 */
#include "store/format/flatbuffer_table.h"

#include <string>

#include "report/failure.h"
#include "text/utf8.h"

namespace results_reader {

void FlatbufferTable::outsideTheObject(std::int64_t offset, std::size_t length, const char* what) const {
  throw Failure(FailureKind::Range, "Index out of range: " + std::string(what) + " at byte offset " +
                                        std::to_string(offset) + " (" + std::to_string(length) +
                                        " bytes) lies outside the object's " + std::to_string(bytes_.size()) +
                                        " bytes");
}

std::optional<std::string_view> FlatbufferTable::readString(std::uint16_t vtableOffset) const {
  const auto text = readStringBytes(vtableOffset);
  // An absent field skips validation and stays absent, distinct from an empty string.
  if (text) validateUtf8(*text);
  return text;
}

std::optional<std::string_view> FlatbufferTable::readStringBytes(std::uint16_t vtableOffset) const {
  const auto at = fieldOffset(vtableOffset, 4);
  if (!at) return std::nullopt;
  const auto toString = loadLittleEndian<std::uint32_t>(bytes_.data() + *at);
  // The stored offset counts from the field's own position: a field at 40 holding 12 puts the
  // length at 52 and the text at 56.
  const std::size_t lengthAt = checked(static_cast<std::int64_t>(*at) + toString, 4, "string length");
  const auto length = loadLittleEndian<std::uint32_t>(bytes_.data() + lengthAt);
  const std::size_t textAt = checked(static_cast<std::int64_t>(lengthAt) + 4, length, "string bytes");
  return std::string_view(reinterpret_cast<const char*>(bytes_.data() + textAt), length);
}

}  // namespace results_reader
