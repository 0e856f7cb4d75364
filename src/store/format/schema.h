#pragma once
// The ids under which existing database files hold their data: each entity, its properties,
// the indexes of the relation properties, and the backlinks through which a sub-measurement
// finds its lists. The model declaration, the object readers, the queries and the list
// reads all name them from here. (The uids, needed only to declare the model, stand beside
// the declaration.)
#include "store/objectbox/objectbox_api.h"

namespace results_reader::schema {

// Property n of an entity is field n - 1 of its stored table.
struct DischargingValues {
  static constexpr obx_schema_id entity = 1;
  static constexpr obx_schema_id id = 1, resultId = 2, start = 3, end = 4;
};

struct MeasureValues {
  static constexpr obx_schema_id entity = 2;
  static constexpr obx_schema_id id = 1, precisionResolution = 2, originalValue = 3, originalUnitPrefix = 4,
                                 resultDetailId = 5, flawedResult = 6;
  static constexpr obx_schema_id resultDetailIndex = 1;
};

struct ResultDetail {
  static constexpr obx_schema_id entity = 3;
  static constexpr obx_schema_id id = 1, resultId = 2, resultName = 3, name = 4, unit = 5, unitPrefix = 6,
                                 flawedValuesString = 7;
};

struct ValueFormatterInfoObjectbox {
  static constexpr obx_schema_id entity = 4;
  static constexpr obx_schema_id id = 1, prefix = 2, precision = 3, bottom = 4, top = 5, resultDetailId = 6;
  static constexpr obx_schema_id resultDetailIndex = 2;
};

struct FlawedValue {
  static constexpr obx_schema_id entity = 5;
  static constexpr obx_schema_id id = 1, value = 2, flawedResult = 3, resultDetailId = 4;
  static constexpr obx_schema_id resultDetailIndex = 3;
};

// A list of a ResultDetail: the objects of the source entity whose relation property holds
// the ResultDetail's id. The database is not told about backlinks.
struct Backlink {
  obx_schema_id sourceEntity;
  obx_schema_id sourceProperty;
};

inline constexpr Backlink measureValues{MeasureValues::entity, MeasureValues::resultDetailId};
inline constexpr Backlink valueFormatterInfo{ValueFormatterInfoObjectbox::entity,
                                             ValueFormatterInfoObjectbox::resultDetailId};
inline constexpr Backlink flawedValues{FlawedValue::entity, FlawedValue::resultDetailId};

inline constexpr obx_schema_id lastEntity = FlawedValue::entity;
inline constexpr obx_schema_id lastIndex = FlawedValue::resultDetailIndex;
inline constexpr obx_schema_id lastRelation = 0;  // no standalone relations

}  // namespace results_reader::schema
