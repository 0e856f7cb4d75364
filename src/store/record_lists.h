#pragma once
// The reads of an export on its groups of records, a group being the records of one name: the
// work of a group is handed each of its sub-measurements whole, one after another in the
// group's order, with the generation its values are stored in and every list that generation
// needs, or with the failure of reading them. The store reads them all, so that the work
// builds and encodes without reading the store again. The groups are the pieces of an ordered
// work of the snapshot (store/snapshot/ordered_work.h), each record's reads a step of its
// group: where there is much to read, the groups are worked on side by side, and the lists of
// a group's later records are read ahead; otherwise the calling thread works on every group in
// turn, and reads each record's lists when its turn comes.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "report/outcome.h"
#include "store/format/entity/flawed_value.h"
#include "store/format/entity/measure_values.h"
#include "store/format/entity/result_details.h"
#include "store/format/entity/value_formatter_info_object_box.h"
#include "store/results_repository.h"
#include "store/snapshot/ordered_work.h"

namespace results_reader {

// The forms the writing software has stored a sub-measurement's values in, oldest first; a
// record is of the first form, in this order of precedence, that it holds.
enum class StorageGeneration {
  measureValues,  // at least one measure value
  flawedValueRecords,  // no measure value, at least one flawed-value record
  flawedValuesText,  // neither, and a flawed-values text that is not empty
  none,  // none of the three
};

// One stored sub-measurement, whole. Both lists that decide its generation are read for every
// record; its formatter records only where its generation uses them, and are empty otherwise.
struct StoredSubmeasure {
  const entity::ResultDetail* record = nullptr;  // one of the result's records, which outlive the export
  StorageGeneration generation = StorageGeneration::none;
  std::vector<entity::MeasureValues> measureValues;
  std::vector<entity::FlawedValue> flawedValues;
  std::vector<entity::ValueFormatterInfoObjectbox> formatters;
};

// The sub-measurements of one group, as its work takes them.
class GroupRecords {
public:
  GroupRecords(PieceSteps& steps, std::vector<std::optional<Outcome<StoredSubmeasure>>>& read)
      : steps_(steps), read_(read) {}

  // The group's next sub-measurement, or the failure of reading it.
  Outcome<StoredSubmeasure> next();

private:
  PieceSteps& steps_;
  std::vector<std::optional<Outcome<StoredSubmeasure>>>& read_;  // by record, until its work takes it
};

// The work of one group. It keeps what it makes, and what fails in it, as its own, and tells
// whether it went through: after a group whose work failed, no later group is begun.
using GroupWork = std::function<bool(std::size_t group, GroupRecords& records)>;

// Does the work of every group (`groups`: the records of each, in the order the work takes
// them), in the groups' order where it is on one thread, and returns once each group begun is
// done.
void workOnGroups(ResultsRepository& repository, const std::vector<std::vector<const entity::ResultDetail*>>& groups,
                  const GroupWork& work);

}  // namespace results_reader
