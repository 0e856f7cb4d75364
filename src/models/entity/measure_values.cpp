/*
 * Takes a measure value's precision from the free function, qualified because the member hides it.
 */
#include "models/entity/measure_values.h"

#include "converters/precision_resolution.h"

namespace results_reader {

int MeasureValues::precisionFromFormatResolution() const { return results_reader::precisionFromFormatResolution(precisionResolution); }

}  // namespace results_reader
