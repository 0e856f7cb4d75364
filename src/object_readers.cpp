// The object readers: each stored object is the root table of one FlatBuffers buffer, and
// property n is field n - 1, whose vtable entry lies at 4 + 2 * (n - 1).
#include "flatbuffer_table.h"
#include "models/entity/discharging_values.h"
#include "models/entity/result_details.h"
#include "objectbox.g.h"
#include "objectbox_provider.h"

namespace results_reader {

namespace {

// Ids start at 1, so id 1 gives 4, just past the vtable's two 16-bit size entries, and id 7 gives
// 16.
constexpr std::uint16_t field(obx_schema_id propertyId) { return static_cast<std::uint16_t>(4 + 2 * (propertyId - 1)); }

std::string text(const FlatbufferTable& table, obx_schema_id propertyId) {
  // An absent string becomes an empty one; the bytes are copied, so the record can outlive the
  // buffer.
  return std::string(table.readString(field(propertyId)).value_or(std::string_view()));
}

// Unlike `text`, keeps an absent string apart from a stored empty one.
std::optional<std::string> optionalText(const FlatbufferTable& table, obx_schema_id propertyId) {
  auto view = table.readString(field(propertyId));
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::int64_t integer(const FlatbufferTable& table, obx_schema_id propertyId) {
  return table.readInt64(field(propertyId)).value_or(0);
}

// The buffer holds only the target's id. An absent field gives 0, an id ObjectBox gives to no
// object, so it stands for no target.
template <class Target>
ToOne<Target> toOne(const FlatbufferTable& table, obx_schema_id propertyId, ObjectBox& store) {
  ToOne<Target> relation;
  relation.targetId = static_cast<std::uint64_t>(integer(table, propertyId));
  relation.attach(store);
  return relation;
}

}  // namespace

// Property 2 is `resultId`; absent reads as 0, as in the full reader, so both give the same value
// for one object.
std::int64_t readStoredResultId(std::span<const std::byte> bytes) { return integer(FlatbufferTable(bytes), 2); }

// The result is a view that owns no text: copy it before the buffer behind `bytes` goes away.
std::optional<std::string_view> readStoredName(std::span<const std::byte> bytes) {
  return FlatbufferTable(bytes).readStringBytes(field(4));
}

DischargingValues EntityBinding<DischargingValues>::read(ObjectBox&, std::span<const std::byte> bytes) {
  FlatbufferTable table(bytes);
  // The list is filled by position, so ids 1 to 4 must follow the record's member order; swapped
  // neighbours of one type would still compile.
  return {integer(table, 1), integer(table, 2), table.readFloat32(field(3)).value_or(0.0),
          table.readFloat32(field(4)).value_or(0.0)};
}

MeasureValues EntityBinding<MeasureValues>::read(ObjectBox& store, std::span<const std::byte> bytes) {
  FlatbufferTable table(bytes);
  MeasureValues record;
  record.id = integer(table, 1);
  record.precisionResolution = table.readInt8(field(2)).value_or(0);
  // No default here: an absent value stays distinct from a stored 0.
  record.originalValue = table.readFloat32(field(3));
  record.originalUnitPrefix = text(table, 4);
  record.resultDetail = toOne<ResultDetail>(table, 5, store);
  record.flawedResult = text(table, 6);
  return record;
}

ResultDetail EntityBinding<ResultDetail>::read(ObjectBox& store, std::span<const std::byte> bytes) {
  FlatbufferTable table(bytes);
  ResultDetail record;
  record.id = integer(table, 1);
  record.resultId = integer(table, 2);
  record.resultName = text(table, 3);
  record.name = text(table, 4);
  record.unit = text(table, 5);
  record.unitPrefix = text(table, 6);
  record.flawedValuesString = text(table, 7);
  // The three lists below are not in this buffer but are found by this id, so it must be read
  // first.
  const auto owner = static_cast<std::uint64_t>(record.id);
  // Source entity, its relation property, owner: for object 9, the MeasureValues whose property 5
  // holds 9. The property numbers must match `resultDetailBacklinks`.
  record.measureValues.attach(store, {EntityBinding<MeasureValues>::entityId, 5, owner});
  record.valueFormatterInfo.attach(store, {EntityBinding<ValueFormatterInfoObjectbox>::entityId, 6, owner});
  record.flawedValues.attach(store, {EntityBinding<entity::FlawedValue>::entityId, 4, owner});
  return record;
}

ValueFormatterInfoObjectbox EntityBinding<ValueFormatterInfoObjectbox>::read(ObjectBox& store,
                                                                           std::span<const std::byte> bytes) {
  FlatbufferTable table(bytes);
  ValueFormatterInfoObjectbox record;
  record.id = integer(table, 1);
  record.prefix = text(table, 2);
  record.precision = integer(table, 3);
  record.bottom = table.readFloat64(field(4)).value_or(0.0);
  record.top = table.readFloat64(field(5)).value_or(0.0);
  record.resultDetail = toOne<ResultDetail>(table, 6, store);
  return record;
}

entity::FlawedValue EntityBinding<entity::FlawedValue>::read(ObjectBox& store, std::span<const std::byte> bytes) {
  FlatbufferTable table(bytes);
  entity::FlawedValue record;
  record.id = integer(table, 1);
  // Absence is kept for this field and the next, where MeasureValues turns an absent
  // `flawedResult` into empty text.
  record.value = table.readFloat64(field(2));
  record.flawedResult = optionalText(table, 3);
  record.resultDetail = toOne<ResultDetail>(table, 4, store);
  return record;
}

}  // namespace results_reader
