#pragma once
// The properties that the queries' conditions name, by entity, from its table: each a 64-bit
// integer.
#include "store/format/schema.h"

namespace results_reader {

// A property that query conditions name, by its id in its entity.
struct QueryProperty {
  obx_schema_id id;
};

struct DischargingValues_ {
  static constexpr QueryProperty resultId{schema::propertyId(&entity::DischargingValues::resultId)};
};

}  // namespace results_reader
