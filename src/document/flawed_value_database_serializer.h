#pragma once
// The flawed-values text of the newest storage generation: items separated by ";", each
// the value as decimal text, a ",", and the flaw mark as free text. Despite its name it only
// parses: the tool writes no text.
#include <string_view>
#include <vector>

#include "document/flawed_value.h"

namespace results_reader {

class FlawedValueDatabaseSerializer {
public:
  // One record per item, empty items included; never fails. A first part that is not a
  // number gives an absent value, an empty last part an absent mark.
  std::vector<FlawedValue> deserialize(std::string_view text) const;
};

}  // namespace results_reader
