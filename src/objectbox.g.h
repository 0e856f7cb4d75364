#pragma once
// The database model: five entities whose ids and uids are those under which existing
// database files hold their data, so they are part of the stored format.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "native/objectbox_api.h"
#include "schema.h"

namespace results_reader {

enum class PropertyType : int { Char = 4, Long = 6, Float = 7, Double = 8, String = 9, Relation = 11 };

namespace PropertyFlags {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t id = 1;
// Indexed (8), and the index leaves out zero values (512): every relation property.
inline constexpr std::uint32_t relation = 520;
}  // namespace PropertyFlags

struct IdUid {
  obx_schema_id id;
  obx_uid uid;
};

struct ModelProperty {
  const char* name;
  PropertyType type;
  IdUid idUid;
  std::uint32_t flags = PropertyFlags::none;
  IdUid index{0, 0};                   // relation properties only
  const char* relationTarget = nullptr;  // relation properties only
};

// A to-many list of the entity, filled from the source entity's objects whose relation
// property points at the owner. The database is not told about backlinks.
struct ModelBacklink {
  const char* name;
  schema::Backlink backlink;
};

struct ModelEntity {
  const char* name;
  IdUid idUid;
  std::span<const ModelProperty> properties;  // in property-id order
  IdUid lastProperty;
  std::span<const ModelBacklink> backlinks;
};

struct ModelDefinition {
  std::span<const ModelEntity> entities;  // in the order they are declared
  IdUid lastEntity;
  IdUid lastRelation;
  IdUid lastIndex;
};

const ModelDefinition& getObjectBoxModel();

// Declares the whole model to the library, in the model's order. The caller owns the
// result; a failed step frees the model and raises the model's own error.
OBX_model* declareModel(const ModelDefinition& model);

// The record-type map: each stored entity record with its model entity and object reader.
// The tool only reads, so no entity has a writer.

struct DischargingValues;
struct MeasureValues;
struct ResultDetail;
struct ValueFormatterInfoObjectbox;
namespace entity {
struct FlawedValue;
}

template <class Record>
struct EntityBinding;

#define ENTITY_BINDING(Record, entityIdValue)                                   \
  template <>                                                                   \
  struct EntityBinding<Record> {                                                \
    static constexpr obx_schema_id entityId = entityIdValue;                    \
    /* Decodes one stored object into a record of plain data; reads no other. */ \
    static Record read(std::span<const std::byte> bytes);                       \
  };

ENTITY_BINDING(DischargingValues, schema::DischargingValues::entity)
ENTITY_BINDING(MeasureValues, schema::MeasureValues::entity)
ENTITY_BINDING(ResultDetail, schema::ResultDetail::entity)
ENTITY_BINDING(ValueFormatterInfoObjectbox, schema::ValueFormatterInfoObjectbox::entity)
ENTITY_BINDING(entity::FlawedValue, schema::FlawedValue::entity)
#undef ENTITY_BINDING

// The `resultId` of a stored ResultDetail, read without decoding the rest of the object; an
// offset outside the object fails as decoding does.
std::int64_t readStoredResultId(std::span<const std::byte> bytes);
// The `name` of a stored ResultDetail as its bytes, not checked as UTF-8; absent when the
// object holds none.
std::optional<std::string_view> readStoredName(std::span<const std::byte> bytes);

// A property of entity `Record` that query conditions name.
template <class Record, PropertyType Type>
struct QueryProperty {
  obx_schema_id id;
  static constexpr PropertyType type = Type;
  static constexpr obx_schema_id entityId = EntityBinding<Record>::entityId;
};

struct DischargingValues_ {
  static constexpr QueryProperty<DischargingValues, PropertyType::Long> resultId{schema::DischargingValues::resultId};
};

struct ResultDetail_ {
  static constexpr QueryProperty<ResultDetail, PropertyType::Long> resultId{schema::ResultDetail::resultId};
};

}  // namespace results_reader
