#pragma once
// A formatting style with the range of magnitudes seen under it. The style is fixed; the
// range is replaced by a wider one as values arrive.
#include "document/formatter_style.h"
#include "document/threshold_range.h"
#include "text/json_writer.h"

namespace results_reader {

struct ValueFormatter {
  FormatterStyle formatterStyle;
  ThresholdRange thresholdRange;

  void toJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.member("formatterStyle", formatterStyle);
    writer.member("thresholdRange", thresholdRange);
    writer.endObject();
  }
};

}  // namespace results_reader
