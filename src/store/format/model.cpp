/*
 * Describes the stored entities in compile-time tables and replays them to the database library
 * through its C interface. The property tables feed the entity table, which feeds one model
 * definition, and a static assertion ties its closing ids to the schema constants. Declaring walks
 * that definition in order: an entity, its properties with their relation and flags, the entity's
 * last property, and finally the model-wide last ids. The handle stays owned throughout, so a
 * failure at any step frees it.
 */
#include "store/format/model.h"

#include "store/objectbox/handles.h"
#include "store/objectbox/objectbox_error.h"

namespace results_reader {

namespace {

using enum PropertyType;

// The resultId here is a plain Long without flags or index, not a Relation. Start and end are
// 32-bit floats in storage, which the reader has to match even though the record holds doubles.
constexpr ModelProperty dischargingValuesProperties[] = {
    {"id", Long, {schema::DischargingValues::id, 4093383359936384088u}, PropertyFlags::id},
    {"resultId", Long, {schema::DischargingValues::resultId, 8833631972157734053u}},
    {"start", Float, {schema::DischargingValues::start, 1619169239090270427u}},
    {"end", Float, {schema::DischargingValues::end, 1629714302420405404u}},
};

// Types here fix the width the reader must use: Char is read as one byte and Float as four. The
// relation property carries two identities, its own (property 5) and that of its index (index 1).
constexpr ModelProperty measureValuesProperties[] = {
    {"id", Long, {schema::MeasureValues::id, 3986612505829403151u}, PropertyFlags::id},
    {"precisionResolution", Char, {schema::MeasureValues::precisionResolution, 2029653282877805111u}},
    {"originalValue", Float, {schema::MeasureValues::originalValue, 8832091995421371364u}},
    {"originalUnitPrefix", String, {schema::MeasureValues::originalUnitPrefix, 8657957722324456870u}},
    {"resultDetailId",
     Relation,
     {schema::MeasureValues::resultDetailId, 363127139128231145u},
     PropertyFlags::relation,
     {schema::MeasureValues::resultDetailIndex, 3020690735728032951u},
     "ResultDetail"},
    {"flawedResult", String, {schema::MeasureValues::flawedResult, 3887008572838607496u}},
};

constexpr ModelProperty resultDetailProperties[] = {
    {"id", Long, {schema::ResultDetail::id, 8698307538933781174u}, PropertyFlags::id},
    {"resultId", Long, {schema::ResultDetail::resultId, 5956864979496553506u}},
    {"resultName", String, {schema::ResultDetail::resultName, 690674031740281738u}},
    {"name", String, {schema::ResultDetail::name, 5533854434155471519u}},
    {"unit", String, {schema::ResultDetail::unit, 4935711259081516310u}},
    {"unitPrefix", String, {schema::ResultDetail::unitPrefix, 1510690691209327005u}},
    {"flawedValuesString", String, {schema::ResultDetail::flawedValuesString, 4596315675064270372u}},
};

// Each entry pairs a list's name with the entity and property to search: measureValues stands for
// entity 2, property 5. Declaring the model doesn't read this table.
constexpr ModelBacklink resultDetailBacklinks[] = {
    {"measureValues", schema::measureValues},
    {"valueFormatterInfo", schema::valueFormatterInfo},
    {"flawedValues", schema::flawedValues},
};

// Unlike the Float values of the measurements, bottom and top are stored as 8-byte doubles, so the
// two kinds need different read calls.
constexpr ModelProperty valueFormatterInfoProperties[] = {
    {"id", Long, {schema::ValueFormatterInfoObjectbox::id, 6308902534165315337u}, PropertyFlags::id},
    {"prefix", String, {schema::ValueFormatterInfoObjectbox::prefix, 7958884761553163853u}},
    {"precision", Long, {schema::ValueFormatterInfoObjectbox::precision, 2851932703309468281u}},
    {"bottom", Double, {schema::ValueFormatterInfoObjectbox::bottom, 4950993728218032387u}},
    {"top", Double, {schema::ValueFormatterInfoObjectbox::top, 8231492866142263716u}},
    {"resultDetailId",
     Relation,
     {schema::ValueFormatterInfoObjectbox::resultDetailId, 7037149288314494107u},
     PropertyFlags::relation,
     {schema::ValueFormatterInfoObjectbox::resultDetailIndex, 5048831666346761310u},
     "ResultDetail"},
};

// Its relation index has id 3, the highest of the three, which is why the model takes its last
// index from this table.
constexpr ModelProperty flawedValueProperties[] = {
    {"id", Long, {schema::FlawedValue::id, 1782682132585902301u}, PropertyFlags::id},
    {"value", Double, {schema::FlawedValue::value, 3931311135327948550u}},
    {"flawedResult", String, {schema::FlawedValue::flawedResult, 3769644633322625983u}},
    {"resultDetailId",
     Relation,
     {schema::FlawedValue::resultDetailId, 177520552483786779u},
     PropertyFlags::relation,
     {schema::FlawedValue::resultDetailIndex, 2140410490581634755u},
     "ResultDetail"},
};

// Each entity's last property is its highest, the last of its table.
constexpr ModelEntity entities[] = {
    {"DischargingValues",
     {schema::DischargingValues::entity, 3411668668718107849u},
     dischargingValuesProperties,
     dischargingValuesProperties[3].idUid,
     {}},
    {"MeasureValues",
     {schema::MeasureValues::entity, 7621279565343205790u},
     measureValuesProperties,
     measureValuesProperties[5].idUid,
     {}},
    {"ResultDetail",
     {schema::ResultDetail::entity, 8541835189680392940u},
     resultDetailProperties,
     resultDetailProperties[6].idUid,
     resultDetailBacklinks},
    {"ValueFormatterInfoObjectbox",
     {schema::ValueFormatterInfoObjectbox::entity, 7412420371427038337u},
     valueFormatterInfoProperties,
     valueFormatterInfoProperties[5].idUid,
     {}},
    {"FlawedValue",
     {schema::FlawedValue::entity, 6731502004482095381u},
     flawedValueProperties,
     flawedValueProperties[3].idUid,
     {}},
};

// The last entity and last index are picked by position, so appending an entity or an indexed
// property means moving these subscripts as well as the schema constants.
constexpr ModelDefinition model = {
    entities,
    entities[4].idUid,  // last entity: FlawedValue
    {schema::lastRelation, 0},  // no standalone relations
    flawedValueProperties[3].index,  // last index: FlawedValue.resultDetailId
};

// Stops the build when the tables and the schema disagree on the highest ids, here entity 5 and
// index 3. Only ids are compared, not uids.
static_assert(model.lastEntity.id == schema::lastEntity && model.lastIndex.id == schema::lastIndex);

}  // namespace

const ModelDefinition& getObjectBoxModel() { return model; }

OBX_model* declareModel(const ModelDefinition& definition) {
  const ObxApi& api = obx();
  // Owned from the start, so a throw from any later step frees the half-built model.
  ModelOwner owner(checkHandle(api.obx_model(), "failed to create model"));
  OBX_model* m = owner.get();
  // Reads the error code and text from the model itself, so it has to run while the owner still
  // holds the handle.
  auto check = [&](obx_err status) {
    if (status != 0)
      throw statusFailure(status, "Model building failed",
                          nativeError(api.obx_model_error_code(m), api.obx_model_error_message(m)));
  };
  for (const ModelEntity& entity : definition.entities) {
    // The library attaches the property calls that follow to the entity opened last, so this comes
    // before them.
    check(api.obx_model_entity(m, entity.name, entity.idUid.id, entity.idUid.uid));
    for (const ModelProperty& property : entity.properties) {
      check(api.obx_model_property(m, property.name, static_cast<int>(property.type), property.idUid.id,
                                   property.idUid.uid));
      // Relation and flags apply to the property just added, so both calls precede the next
      // property. For resultDetailId of MeasureValues that means target ResultDetail with index 1,
      // then flags 520.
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
  // Gives up ownership only after every check has passed; from here the caller has to free the
  // model or hand it on.
  return owner.release();
}

}  // namespace results_reader
