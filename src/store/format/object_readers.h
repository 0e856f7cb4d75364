#pragma once
// The record-type map: each stored entity record with its entity id and the reader that
// decodes one stored object of it (object_readers.cpp). The tool only reads, so no entity
// has a writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "store/format/schema.h"

namespace results_reader {

struct DischargingValues;
struct MeasureValues;
struct ResultDetail;
struct ValueFormatterInfoObjectbox;
namespace entity {
struct FlawedValue;
}

template <class Record>
struct EntityBinding;

#define ENTITY_BINDING(Record, entityIdValue)                                    \
  template <>                                                                    \
  struct EntityBinding<Record> {                                                 \
    static constexpr obx_schema_id entityId = entityIdValue;                     \
    /* Decodes one stored object into a record of plain data; reads no other. */ \
    static Record read(std::span<const std::byte> bytes);                        \
  };

ENTITY_BINDING(DischargingValues, schema::DischargingValues::entity)
ENTITY_BINDING(MeasureValues, schema::MeasureValues::entity)
ENTITY_BINDING(ResultDetail, schema::ResultDetail::entity)
ENTITY_BINDING(ValueFormatterInfoObjectbox, schema::ValueFormatterInfoObjectbox::entity)
ENTITY_BINDING(entity::FlawedValue, schema::FlawedValue::entity)
#undef ENTITY_BINDING

// The id of a stored object of any entity (its first property), read without decoding the
// rest of the object; an offset outside the object fails as decoding does.
std::uint64_t readStoredId(std::span<const std::byte> bytes);
// The `resultId` of a stored ResultDetail, read without decoding the rest of the object; an
// offset outside the object fails as decoding does.
std::int64_t readStoredResultId(std::span<const std::byte> bytes);
// The `name` of a stored ResultDetail as its bytes, not checked as UTF-8; absent when the
// object holds none.
std::optional<std::string_view> readStoredName(std::span<const std::byte> bytes);

}  // namespace results_reader
