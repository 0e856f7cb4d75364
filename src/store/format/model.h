#pragma once
// The database model: five entities whose ids and uids are those under which existing
// database files hold their data, so they are part of the stored format.
#include <cstdint>
#include <span>

#include "store/format/schema.h"
#include "store/objectbox/objectbox_api.h"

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
  IdUid index{0, 0};  // relation properties only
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

}  // namespace results_reader
