#pragma once
// The database model as the library is told it: the five entities of the stored model
// (schema.h), in the order they are declared.
#include <cstdint>
#include <span>

#include "store/format/schema.h"
#include "store/objectbox/objectbox_api.h"

namespace results_reader {

struct ModelProperty {
  const char* name;
  PropertyType type;
  IdUid idUid;
  std::uint32_t flags = PropertyFlags::none;
  IdUid index{0, 0};  // relation properties only
  const char* relationTarget = nullptr;  // relation properties only
};

struct ModelEntity {
  const char* name;
  IdUid idUid;
  std::span<const ModelProperty> properties;  // in property-id order
  IdUid lastProperty;
  std::span<const schema::NamedBacklink> backlinks;  // the entity's lists, not declared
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
