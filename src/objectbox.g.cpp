/*
 * Holds the database model as constant tables and replays them into the library's model builder.
 * The property tables feed the entity table, which feeds one model definition; `declareModel`
 * walks that definition and hands back a native model for opening a store. The builder works on
 * whatever was declared last, so the order of its calls matters. Backlinks stay in the tables and
 * are not passed on.
 */
#include "objectbox.g.h"

#include "native/handles.h"
#include "native/objectbox_error.h"

namespace results_reader {

namespace {

using enum PropertyType;

// The object readers repeat these property ids as plain numbers, so both must change together:
// `start`, id 3, is read at vtable offset 8.
constexpr ModelProperty dischargingValuesProperties[] = {
    {"id", Long, {1, 4093383359936384088u}, PropertyFlags::id},
    {"resultId", Long, {2, 8833631972157734053u}},
    {"start", Float, {3, 1619169239090270427u}},
    {"end", Float, {4, 1629714302420405404u}},
};

// A relation has two id pairs, its own and its index's. Index ids count across the whole model: 1
// here, 2 and 3 in the later tables.
constexpr ModelProperty measureValuesProperties[] = {
    {"id", Long, {1, 3986612505829403151u}, PropertyFlags::id},
    {"precisionResolution", Char, {2, 2029653282877805111u}},
    {"originalValue", Float, {3, 8832091995421371364u}},
    {"originalUnitPrefix", String, {4, 8657957722324456870u}},
    {"resultDetailId", Relation, {5, 363127139128231145u}, PropertyFlags::relation, {1, 3020690735728032951u}, "ResultDetail"},
    {"flawedResult", String, {6, 3887008572838607496u}},
};

constexpr ModelProperty resultDetailProperties[] = {
    {"id", Long, {1, 8698307538933781174u}, PropertyFlags::id},
    {"resultId", Long, {2, 5956864979496553506u}},
    {"resultName", String, {3, 690674031740281738u}},
    {"name", String, {4, 5533854434155471519u}},
    {"unit", String, {5, 4935711259081516310u}},
    {"unitPrefix", String, {6, 1510690691209327005u}},
    {"flawedValuesString", String, {7, 4596315675064270372u}},
};

// Source entity id, then the relation property in it: 2, 5 is `resultDetailId` of MeasureValues.
constexpr ModelBacklink resultDetailBacklinks[] = {
    {"measureValues", 2, 5},
    {"valueFormatterInfo", 4, 6},
    {"flawedValues", 5, 4},
};

constexpr ModelProperty valueFormatterInfoProperties[] = {
    {"id", Long, {1, 6308902534165315337u}, PropertyFlags::id},
    {"prefix", String, {2, 7958884761553163853u}},
    {"precision", Long, {3, 2851932703309468281u}},
    {"bottom", Double, {4, 4950993728218032387u}},
    {"top", Double, {5, 8231492866142263716u}},
    {"resultDetailId", Relation, {6, 7037149288314494107u}, PropertyFlags::relation, {2, 5048831666346761310u}, "ResultDetail"},
};

constexpr ModelProperty flawedValueProperties[] = {
    {"id", Long, {1, 1782682132585902301u}, PropertyFlags::id},
    {"value", Double, {2, 3931311135327948550u}},
    {"flawedResult", String, {3, 3769644633322625983u}},
    {"resultDetailId", Relation, {4, 177520552483786779u}, PropertyFlags::relation, {3, 2140410490581634755u}, "ResultDetail"},
};

// The fourth value repeats the id and uid of the entity's last property, so adding a property
// means changing it too.
constexpr ModelEntity entities[] = {
    {"DischargingValues", {1, 3411668668718107849u}, dischargingValuesProperties, {4, 1629714302420405404u}, {}},
    {"MeasureValues", {2, 7621279565343205790u}, measureValuesProperties, {6, 3887008572838607496u}, {}},
    {"ResultDetail", {3, 8541835189680392940u}, resultDetailProperties, {7, 4596315675064270372u}, resultDetailBacklinks},
    {"ValueFormatterInfoObjectbox", {4, 7412420371427038337u}, valueFormatterInfoProperties, {6, 7037149288314494107u}, {}},
    {"FlawedValue", {5, 6731502004482095381u}, flawedValueProperties, {4, 177520552483786779u}, {}},
};

// A new entity or index takes the next id and moves these marks. A sixth entity would also need a
// larger `boxes_` in ObjectBox, which has slots up to 5.
constexpr ModelDefinition model = {
    entities,
    {5, 6731502004482095381u},  // last entity: FlawedValue
    {0, 0},                     // no standalone relations
    {3, 2140410490581634755u},  // last index: FlawedValue.resultDetailId
};

}  // namespace

const ModelDefinition& getObjectBoxModel() { return model; }

OBX_model* declareModel(const ModelDefinition& definition) {
  const ObxApi& api = obx();
  // Owns the model until `release`, so a throw from any step below frees it.
  ModelOwner owner(checkHandle(api.obx_model(), "failed to create model"));
  OBX_model* m = owner.get();
  // The error text is read from the model itself. This works because the exception is built before
  // unwinding destroys `owner`.
  auto check = [&](obx_err status) {
    if (status != 0)
      throw statusFailure(status, "Model building failed",
                          nativeError(api.obx_model_error_code(m), api.obx_model_error_message(m)));
  };
  for (const ModelEntity& entity : definition.entities) {
    // Opens the entity; the property calls that follow belong to it until the next one is opened.
    check(api.obx_model_entity(m, entity.name, entity.idUid.id, entity.idUid.uid));
    for (const ModelProperty& property : entity.properties) {
      check(api.obx_model_property(m, property.name, static_cast<int>(property.type), property.idUid.id,
                                   property.idUid.uid));
      // Applies to the property just declared. The target goes by name, so MeasureValues can refer
      // to ResultDetail, which is declared after it.
      if (property.type == PropertyType::Relation)
        check(api.obx_model_property_relation(m, property.relationTarget, property.index.id, property.index.uid));
      if (property.flags != PropertyFlags::none) check(api.obx_model_property_flags(m, property.flags));
    }
    // Closes the entity's properties with their last id, 6 for MeasureValues.
    check(api.obx_model_entity_last_property_id(m, entity.lastProperty.id, entity.lastProperty.uid));
  }
  api.obx_model_last_entity_id(m, definition.lastEntity.id, definition.lastEntity.uid);
  api.obx_model_last_relation_id(m, definition.lastRelation.id, definition.lastRelation.uid);
  api.obx_model_last_index_id(m, definition.lastIndex.id, definition.lastIndex.uid);
  // The last three calls return nothing; the model keeps their first error.
  if (int code = api.obx_model_error_code(m); code != 0) check(code);
  // Ends the guard: from here the caller must free the model or pass it on, as `openStore` does.
  return owner.release();
}

}  // namespace results_reader
