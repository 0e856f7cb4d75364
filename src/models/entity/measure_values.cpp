#include "models/entity/measure_values.h"

#include "converters/precision_resolution.h"

int MeasureValues::precisionFromFormatResolution() const { return ::precisionFromFormatResolution(precisionResolution); }
