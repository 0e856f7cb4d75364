/*
 * Forwards the stored character code; the namespace qualifier reaches the free function that the
 * member's name hides.
 */
#include "store/format/entity/measure_values.h"

#include "document/precision_resolution.h"

namespace results_reader {

int MeasureValues::precisionFromFormatResolution() const { return results_reader::precisionFromFormatResolution(precisionResolution); }

}  // namespace results_reader
