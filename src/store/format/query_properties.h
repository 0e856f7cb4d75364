#pragma once
// The properties that the queries' conditions name, each with its entity and its type.
#include "store/format/model.h"
#include "store/format/object_readers.h"

namespace results_reader {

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
