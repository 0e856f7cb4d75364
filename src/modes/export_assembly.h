#pragma once
// The export mode: the document of one result, its sub-measurements built from whichever
// storage generation each stored record holds, printed as one line of JSON. The entry of
// each name is made and encoded on its own, side by side with the others where there is much
// to read, and the document is printed from their texts in order.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "document/value_formatter_info.h"
#include "store/format/entity/value_formatter_info_object_box.h"
#include "store/results_repository.h"
#include "text/joined_text.h"

namespace results_reader {

// The JSON text of the result's document, without its line break.
JoinedText runExport(const ExportRequest& request, ResultsRepository& repository);

// One formatter per stored formatter record, in list order; equal styles are not merged.
ValueFormatterInfo _convertValueFormatterInfoFromObjectBox(
    const std::vector<entity::ValueFormatterInfoObjectbox>& records);

}  // namespace results_reader
