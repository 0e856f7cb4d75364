#pragma once
// The export mode: the document of one result, its sub-measurements built from whichever
// storage generation each stored record holds, printed as one line of JSON.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "document/measurement_data_output.h"
#include "document/value_formatter_info.h"
#include "store/format/entity/value_formatter_info_object_box.h"
#include "store/results_repository.h"

namespace results_reader {

// The document of the result, whole, before it is encoded.
MeasurementDataOutput assembleExport(const ExportRequest& request, ResultsRepository& repository);

// The JSON text of the result's document, without its line break.
std::string runExport(const ExportRequest& request, ResultsRepository& repository);

// One formatter per stored formatter record, in list order; equal styles are not merged.
ValueFormatterInfo _convertValueFormatterInfoFromObjectBox(const std::vector<ValueFormatterInfoObjectbox>& records);

}  // namespace results_reader
