// The object readers: each stored object is the root table of one FlatBuffers buffer.
#include "store/format/object_readers.h"

#include "store/format/entity/discharging_values.h"
#include "store/format/entity/flawed_value.h"
#include "store/format/entity/measure_values.h"
#include "store/format/entity/result_details.h"
#include "store/format/entity/value_formatter_info_object_box.h"
#include "store/format/flatbuffer_table.h"

namespace results_reader {

namespace {

std::string text(const FlatbufferTable& table, obx_schema_id propertyId) {
  return std::string(table.readString(vtableOffsetOf(propertyId)).value_or(std::string_view()));
}

std::optional<std::string> optionalText(const FlatbufferTable& table, obx_schema_id propertyId) {
  auto view = table.readString(vtableOffsetOf(propertyId));
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::int64_t integer(const FlatbufferTable& table, obx_schema_id propertyId) {
  return table.readInt64(vtableOffsetOf(propertyId)).value_or(0);
}

template <class Target>
ToOne<Target> toOne(const FlatbufferTable& table, obx_schema_id propertyId) {
  return {static_cast<std::uint64_t>(integer(table, propertyId))};
}

}  // namespace

std::optional<std::string_view> readStoredName(const FlatbufferTable& table) {
  return table.readStringBytes(vtableOffsetOf(schema::ResultDetail::name));
}

DischargingValues EntityBinding<DischargingValues>::read(const FlatbufferTable& table) {
  using P = schema::DischargingValues;
  return {integer(table, P::id), integer(table, P::resultId), table.readFloat32(vtableOffsetOf(P::start)).value_or(0.0),
          table.readFloat32(vtableOffsetOf(P::end)).value_or(0.0)};
}

MeasureValues EntityBinding<MeasureValues>::read(const FlatbufferTable& table) {
  using P = schema::MeasureValues;
  MeasureValues record;
  record.id = integer(table, P::id);
  record.precisionResolution = table.readInt8(vtableOffsetOf(P::precisionResolution)).value_or(0);
  record.originalValue = table.readFloat32(vtableOffsetOf(P::originalValue));
  record.originalUnitPrefix = text(table, P::originalUnitPrefix);
  record.resultDetail = toOne<ResultDetail>(table, P::resultDetailId);
  record.flawedResult = text(table, P::flawedResult);
  return record;
}

ResultDetail EntityBinding<ResultDetail>::read(const FlatbufferTable& table) {
  using P = schema::ResultDetail;
  ResultDetail record;
  record.id = integer(table, P::id);
  record.resultId = integer(table, P::resultId);
  record.resultName = text(table, P::resultName);
  record.name = text(table, P::name);
  record.unit = text(table, P::unit);
  record.unitPrefix = text(table, P::unitPrefix);
  record.flawedValuesString = text(table, P::flawedValuesString);
  return record;
}

ValueFormatterInfoObjectbox EntityBinding<ValueFormatterInfoObjectbox>::read(const FlatbufferTable& table) {
  using P = schema::ValueFormatterInfoObjectbox;
  ValueFormatterInfoObjectbox record;
  record.id = integer(table, P::id);
  record.prefix = text(table, P::prefix);
  record.precision = integer(table, P::precision);
  record.bottom = table.readFloat64(vtableOffsetOf(P::bottom)).value_or(0.0);
  record.top = table.readFloat64(vtableOffsetOf(P::top)).value_or(0.0);
  record.resultDetail = toOne<ResultDetail>(table, P::resultDetailId);
  return record;
}

entity::FlawedValue EntityBinding<entity::FlawedValue>::read(const FlatbufferTable& table) {
  using P = schema::FlawedValue;
  entity::FlawedValue record;
  record.id = integer(table, P::id);
  record.value = table.readFloat64(vtableOffsetOf(P::value));
  record.flawedResult = optionalText(table, P::flawedResult);
  record.resultDetail = toOne<ResultDetail>(table, P::resultDetailId);
  return record;
}

// From the bytes: the table first, then the record from it.
#define READ_FROM_BYTES(Record) \
  Record EntityBinding<Record>::read(std::span<const std::byte> bytes) { return read(FlatbufferTable(bytes)); }
READ_FROM_BYTES(DischargingValues)
READ_FROM_BYTES(MeasureValues)
READ_FROM_BYTES(ResultDetail)
READ_FROM_BYTES(ValueFormatterInfoObjectbox)
READ_FROM_BYTES(entity::FlawedValue)
#undef READ_FROM_BYTES

}  // namespace results_reader
