#include "store/format/flatbuffer_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string>

#include "report/failure.h"
#include "text/utf8.h"

namespace results_reader {

namespace {

// FlatBuffers are little-endian and carry no alignment promise for a foreign buffer.
template <class T>
T loadLittleEndian(const std::byte* at) {
  std::array<std::byte, sizeof(T)> raw;
  std::memcpy(raw.data(), at, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
  return std::bit_cast<T>(raw);
}

}  // namespace

FlatbufferTable::FlatbufferTable(std::span<const std::byte> bytes) : bytes_(bytes) {
  const std::size_t root = checked(0, 4, "root offset");
  table_ = checked(loadLittleEndian<std::uint32_t>(bytes_.data() + root), 4, "root table");
  const auto toVtable = loadLittleEndian<std::int32_t>(bytes_.data() + table_);
  vtable_ = checked(static_cast<std::int64_t>(table_) - toVtable, 2, "vtable");
  vtableSize_ = loadLittleEndian<std::uint16_t>(bytes_.data() + vtable_);
  // The whole vtable is checked once here, so reading an entry needs no check of its own.
  checked(static_cast<std::int64_t>(vtable_), vtableSize_, "vtable");
}

void FlatbufferTable::outsideTheObject(std::int64_t offset, std::size_t length, const char* what) const {
  throw Failure(FailureKind::Range, "Index out of range: " + std::string(what) + " at byte offset " +
                                        std::to_string(offset) + " (" + std::to_string(length) +
                                        " bytes) lies outside the object's " + std::to_string(bytes_.size()) +
                                        " bytes");
}

std::optional<std::size_t> FlatbufferTable::fieldOffset(std::uint16_t vtableOffset, std::size_t width) const {
  assert(vtableOffset >= 4 && vtableOffset % 2 == 0);
  if (vtableOffset + 2 > vtableSize_) return std::nullopt;
  const auto entry = loadLittleEndian<std::uint16_t>(bytes_.data() + vtable_ + vtableOffset);
  if (entry == 0) return std::nullopt;
  return checked(static_cast<std::int64_t>(table_) + entry, width, "field");
}

template <class T>
std::optional<T> FlatbufferTable::readScalar(std::uint16_t vtableOffset) const {
  const auto at = fieldOffset(vtableOffset, sizeof(T));
  if (!at) return std::nullopt;
  return loadLittleEndian<T>(bytes_.data() + *at);
}

std::optional<std::int64_t> FlatbufferTable::readInt64(std::uint16_t vtableOffset) const {
  return readScalar<std::int64_t>(vtableOffset);
}

std::optional<std::int8_t> FlatbufferTable::readInt8(std::uint16_t vtableOffset) const {
  return readScalar<std::int8_t>(vtableOffset);
}

std::optional<double> FlatbufferTable::readFloat32(std::uint16_t vtableOffset) const {
  return readScalar<float>(vtableOffset);
}

std::optional<double> FlatbufferTable::readFloat64(std::uint16_t vtableOffset) const {
  return readScalar<double>(vtableOffset);
}

std::optional<std::string_view> FlatbufferTable::readString(std::uint16_t vtableOffset) const {
  const auto text = readStringBytes(vtableOffset);
  if (text) validateUtf8(*text);
  return text;
}

std::optional<std::string_view> FlatbufferTable::readStringBytes(std::uint16_t vtableOffset) const {
  const auto at = fieldOffset(vtableOffset, 4);
  if (!at) return std::nullopt;
  const auto toString = loadLittleEndian<std::uint32_t>(bytes_.data() + *at);
  const std::size_t lengthAt = checked(static_cast<std::int64_t>(*at) + toString, 4, "string length");
  const auto length = loadLittleEndian<std::uint32_t>(bytes_.data() + lengthAt);
  const std::size_t textAt = checked(static_cast<std::int64_t>(lengthAt) + 4, length, "string bytes");
  return std::string_view(reinterpret_cast<const char*>(bytes_.data() + textAt), length);
}

}  // namespace results_reader
