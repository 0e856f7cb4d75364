#pragma once
// Reads the fields of the root table of one FlatBuffers buffer, checking every offset against
// the buffer before it is read: one that leads outside raises a Range failure naming the byte
// offset. The table borrows the bytes, which must outlive it and every view it returns.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "store/format/little_endian.h"

namespace results_reader {

class FlatbufferTable {
public:
  // Finds the root table and its vtable, the only bytes read up front. Inline, as a scan
  // makes one of every object it walks.
  explicit FlatbufferTable(std::span<const std::byte> bytes) : bytes_(bytes) {
    const std::size_t root = checked(0, 4, "root offset");
    table_ = checked(loadLittleEndian<std::uint32_t>(bytes_.data() + root), 4, "root table");
    const auto toVtable = loadLittleEndian<std::int32_t>(bytes_.data() + table_);
    vtable_ = checked(static_cast<std::int64_t>(table_) - toVtable, 2, "vtable");
    vtableSize_ = loadLittleEndian<std::uint16_t>(bytes_.data() + vtable_);
    // The whole vtable is checked once here, so reading an entry needs no check of its own.
    checked(static_cast<std::int64_t>(vtable_), vtableSize_, "vtable");
  }

  // Each field is named by the offset of its entry in the vtable: 4 for the first field, then
  // 6, 8 and so on. A field the vtable does not reach, or whose entry is 0, is absent.
  // Inline, as a decoded object takes several of them.
  [[nodiscard]] std::optional<std::int64_t> readInt64(std::uint16_t vtableOffset) const {
    return readScalar<std::int64_t>(vtableOffset);
  }
  [[nodiscard]] std::optional<std::int8_t> readInt8(std::uint16_t vtableOffset) const {
    return readScalar<std::int8_t>(vtableOffset);
  }
  // A float32 widened to double, so 0.1f reads as 0.10000000149011612.
  [[nodiscard]] std::optional<double> readFloat32(std::uint16_t vtableOffset) const {
    return readScalar<float>(vtableOffset);
  }
  [[nodiscard]] std::optional<double> readFloat64(std::uint16_t vtableOffset) const {
    return readScalar<double>(vtableOffset);
  }
  // A view of the string's bytes inside the buffer, validated as strict UTF-8 (a Format
  // failure otherwise). Nothing is copied; the caller copies what it keeps.
  [[nodiscard]] std::optional<std::string_view> readString(std::uint16_t vtableOffset) const;
  // The same bytes, not checked as UTF-8: the bytes as the library itself compares them.
  [[nodiscard]] std::optional<std::string_view> readStringBytes(std::uint16_t vtableOffset) const;

private:
  // Offsets are computed in 64 bits, where neither a u32 added to a position nor an i32
  // subtracted from one can wrap, and then checked. Inline, as every read makes one or
  // more checks; only the failure is out of line.
  std::size_t checked(std::int64_t offset, std::size_t length, const char* what) const {
    const std::size_t size = bytes_.size();
    if (offset >= 0 && static_cast<std::uint64_t>(offset) <= size &&
        length <= size - static_cast<std::size_t>(offset)) {
      return static_cast<std::size_t>(offset);
    }
    outsideTheObject(offset, length, what);
  }
  [[noreturn]] void outsideTheObject(std::int64_t offset, std::size_t length, const char* what) const;
  // Where the field's `width` bytes lie; none for an absent field.
  std::optional<std::size_t> fieldOffset(std::uint16_t vtableOffset, std::size_t width) const {
    assert(vtableOffset >= 4 && vtableOffset % 2 == 0);
    if (vtableOffset + 2 > vtableSize_) return std::nullopt;
    const auto entry = loadLittleEndian<std::uint16_t>(bytes_.data() + vtable_ + vtableOffset);
    if (entry == 0) return std::nullopt;
    return checked(static_cast<std::int64_t>(table_) + entry, width, "field");
  }
  template <class T>
  std::optional<T> readScalar(std::uint16_t vtableOffset) const {
    const auto at = fieldOffset(vtableOffset, sizeof(T));
    if (!at) return std::nullopt;
    return loadLittleEndian<T>(bytes_.data() + *at);
  }

  std::span<const std::byte> bytes_;
  std::size_t table_;
  std::size_t vtable_;
  std::uint16_t vtableSize_;
};

}  // namespace results_reader
