#pragma once
#include <cstdint>
#include <string>

namespace results_reader::entity {

// One stored sub-measurement of a result. Its three lists (measure values, formatter records
// and flawed-value records) are read by the repository, with the record, when the export
// works on its name.
struct ResultDetail {
  std::int64_t id = 0;
  std::int64_t resultId = 0;
  std::string resultName;
  std::string name;
  std::string unit;
  std::string unitPrefix;
  std::string flawedValuesString;
};

}  // namespace results_reader::entity
