#pragma once
// The record-type map: each stored entity record with its entity id and the reader that
// decodes one stored object of it, both from the entity's table (schema.h). The tool only
// reads, so no entity has a writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "store/format/flatbuffer_table.h"
#include "store/format/schema.h"

namespace results_reader {

template <class Record>
struct EntityBinding {
  static constexpr obx_schema_id entityId = schema::Entity<Record>::idUid.id;
  // Decodes one stored object into a record of plain data; reads no other.
  static Record read(std::span<const std::byte> bytes);
  // The same, from the object's table where it was found already.
  static Record read(const FlatbufferTable& table);
};

// Property n of a stored object is field n - 1 of its table, whose vtable entry lies at
// 4 + 2 * (n - 1).
constexpr std::uint16_t vtableOffsetOf(obx_schema_id propertyId) {
  return static_cast<std::uint16_t>(4 + 2 * (propertyId - 1));
}

// Single fields of a stored object's table, read without decoding the rest of the object; an
// offset outside the object fails as decoding does. The first two are read from every object
// a scan walks, so they are inline.
// The id of an object of any entity, its first property.
inline std::uint64_t readStoredId(const FlatbufferTable& table) {
  return static_cast<std::uint64_t>(table.readInt64(vtableOffsetOf(1)).value_or(0));
}
// The `resultId` of a ResultDetail.
inline std::int64_t readStoredResultId(const FlatbufferTable& table) {
  return table.readInt64(vtableOffsetOf(schema::propertyId(&entity::ResultDetail::resultId))).value_or(0);
}
// The `name` of a ResultDetail as its bytes, not checked as UTF-8; absent when the object
// holds none.
std::optional<std::string_view> readStoredName(const FlatbufferTable& table);

}  // namespace results_reader
