/*
 * Builds the whole model as compile-time constants from the schema tables, then replays it into
 * the library call by call when asked. The constants hold spans over one another, which stay valid
 * because all have static storage. Static assertions stop the build when ids are out of order, so
 * the declaring loop can take the arrays as they stand.
 */
#include "store/format/model.h"

#include <array>
#include <cstddef>
#include <tuple>

#include "store/objectbox/handles.h"
#include "store/objectbox/objectbox_error.h"

namespace results_reader {

namespace {

// Each entity's properties as the library is told them, from its table.
template <class Record>
constexpr auto modelProperties = std::apply(
    [](const auto&... each) {
      return std::array<ModelProperty, sizeof...(each)>{
          ModelProperty{each.name, each.type, each.idUid, each.flags, each.index, each.relationTarget}...};
    },
    schema::Entity<Record>::properties);

template <class Record>
constexpr bool inPropertyIdOrder() {
  // Each id is compared with the one before it, so a duplicate fails as well as a swap; a gap
  // passes.
  const auto& properties = modelProperties<Record>;
  for (std::size_t i = 1; i < properties.size(); ++i)
    if (properties[i - 1].idUid.id >= properties[i].idUid.id) return false;
  return true;
}

// An entity's last property is its highest, the last of its table.
template <class Record>
constexpr ModelEntity modelEntity() {
  // Taking back() as the highest property id is right only while this order holds.
  static_assert(inPropertyIdOrder<Record>());
  using Table = schema::Entity<Record>;
  std::span<const schema::NamedBacklink> backlinks;
  // A table without a backlinks member leaves the span empty.
  if constexpr (requires { Table::backlinks; }) backlinks = Table::backlinks;
  return {Table::name, Table::idUid, modelProperties<Record>, modelProperties<Record>.back().idUid, backlinks};
}

template <class... Listed>
constexpr std::array<ModelEntity, sizeof...(Listed)> modelEntities(schema::RecordList<Listed...>) {
  return {modelEntity<Listed>()...};
}

constexpr auto entities = modelEntities(schema::Records{});

constexpr ModelDefinition model = {entities, schema::lastEntityIdUid, schema::lastRelationIdUid,
                                   schema::lastIndexIdUid};

constexpr bool inEntityIdOrder() {
  // Entity ids must run from 1 without a gap: the entity at index 2 must have id 3.
  for (std::size_t i = 0; i < entities.size(); ++i)
    if (entities[i].idUid.id != i + 1) return false;
  return true;
}
static_assert(inEntityIdOrder() && model.lastEntity.id == entities.size());

}  // namespace

const ModelDefinition& getObjectBoxModel() { return model; }

OBX_model* declareModel(const ModelDefinition& definition) {
  const ObxApi& api = obx();
  ModelOwner owner(checkHandle(api.obx_model(), "failed to create model"));
  OBX_model* m = owner.get();
  // The model's own code and message are read here while the model still exists; the throw then
  // unwinds the owner, which frees it.
  auto check = [&](obx_err status) {
    if (status != 0)
      throw statusFailure(status, "Model building failed",
                          nativeError(api.obx_model_error_code(m), api.obx_model_error_message(m)));
  };
  for (const ModelEntity& entity : definition.entities) {
    check(api.obx_model_entity(m, entity.name, entity.idUid.id, entity.idUid.uid));
    for (const ModelProperty& property : entity.properties) {
      check(api.obx_model_property(m, property.name, static_cast<int>(property.type), property.idUid.id,
                                   property.idUid.uid));
      // The relation and flags calls name no property: they apply to the one declared just before,
      // so they must stay inside this loop, after its declaration.
      if (property.type == PropertyType::Relation)
        check(api.obx_model_property_relation(m, property.relationTarget, property.index.id, property.index.uid));
      if (property.flags != PropertyFlags::none) check(api.obx_model_property_flags(m, property.flags));
    }
    check(api.obx_model_entity_last_property_id(m, entity.lastProperty.id, entity.lastProperty.uid));
  }
  api.obx_model_last_entity_id(m, definition.lastEntity.id, definition.lastEntity.uid);
  api.obx_model_last_relation_id(m, definition.lastRelation.id, definition.lastRelation.uid);
  api.obx_model_last_index_id(m, definition.lastIndex.id, definition.lastIndex.uid);
  // The last three calls return nothing; the model keeps their first error.
  if (int code = api.obx_model_error_code(m); code != 0) check(code);
  // Ownership is given up only once every check has passed; releasing earlier would leak the model
  // on a failure.
  return owner.release();
}

}  // namespace results_reader
