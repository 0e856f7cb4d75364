// The object readers: each stored object is the root table of one FlatBuffers buffer.
#include "store/format/object_readers.h"

#include <string>
#include <tuple>
#include <type_traits>

#include "store/format/flatbuffer_table.h"

namespace results_reader {

namespace {

// One property into its field of the record, as its type is stored; an absent field gives
// 0, "" or no target, or leaves an optional field absent.
template <class Record, class Field, PropertyType type>
void readProperty(const FlatbufferTable& table, const schema::Property<Record, Field, type>& property, Record& record) {
  // The id alone locates the value: property 4 is read through the vtable entry at 4 + 2 * 3 = 10.
  const std::uint16_t at = vtableOffsetOf(property.idUid.id);
  Field& out = record.*property.field;
  if constexpr (type == PropertyType::Long && std::is_same_v<Field, std::int64_t>) {
    out = table.readInt64(at).value_or(0);
  } else if constexpr (type == PropertyType::Char && std::is_same_v<Field, std::int64_t>) {
    // The one byte at the field's position, sign-extended.
    out = table.readInt8(at).value_or(0);
  } else if constexpr ((type == PropertyType::Float || type == PropertyType::Double) &&
                       (std::is_same_v<Field, double> || std::is_same_v<Field, std::optional<double>>)) {
    // Both reads give an optional double, so an optional field can keep an absent value apart from
    // a stored 0.0.
    const std::optional<double> value = type == PropertyType::Float ? table.readFloat32(at) : table.readFloat64(at);
    if constexpr (std::is_same_v<Field, double>)
      out = value.value_or(0.0);
    else
      out = value;
  } else if constexpr (type == PropertyType::String && std::is_same_v<Field, std::string>) {
    // The view borrows the object's bytes, so the record takes a copy that can outlive them.
    out = std::string(table.readString(at).value_or(std::string_view()));
  } else if constexpr (type == PropertyType::String && std::is_same_v<Field, std::optional<std::string>>) {
    if (const std::optional<std::string_view> text = table.readString(at)) out = std::string(*text);
  } else if constexpr (type == PropertyType::Relation && std::is_same_v<Field, entity::ToOne<entity::ResultDetail>>) {
    out = {static_cast<std::uint64_t>(table.readInt64(at).value_or(0))};
  } else {
    // The condition depends on Field, so it fails only when a property reaches this branch, not
    // when the template is merely parsed.
    static_assert(sizeof(Field) == 0, "no reading of this stored type into this field");
  }
}

}  // namespace

std::optional<std::string_view> readStoredName(const FlatbufferTable& table) {
  // As a constant, this fails to compile if no property reads into the field; name is property 4,
  // so the offset is 10.
  constexpr std::uint16_t at = vtableOffsetOf(schema::propertyId(&entity::ResultDetail::name));
  return table.readStringBytes(at);
}

template <class Record>
Record EntityBinding<Record>::read(const FlatbufferTable& table) {
  Record record;
  // The fold reads the properties in table order; a read that throws ends it, and no partly filled
  // record is returned.
  std::apply([&](const auto&... property) { (readProperty(table, property, record), ...); },
             schema::Entity<Record>::properties);
  return record;
}

template <class Record>
Record EntityBinding<Record>::read(std::span<const std::byte> bytes) {
  // The temporary table lasts until the read returns, which is enough because the record keeps no
  // view into it.
  return read(FlatbufferTable(bytes));
}

// The read definitions are visible only in this source file, so each record type needs its
// instantiation here; without one, callers elsewhere would fail to link.
template struct EntityBinding<entity::DischargingValues>;
template struct EntityBinding<entity::MeasureValues>;
template struct EntityBinding<entity::ResultDetail>;
template struct EntityBinding<entity::ValueFormatterInfoObjectbox>;
template struct EntityBinding<entity::FlawedValue>;

}  // namespace results_reader
