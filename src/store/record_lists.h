#pragma once
// The reads of an export on its groups of records, a group being the records of one name: the
// work of a group takes the two lists that decide each record's generation, its measure
// values and its flawed-value records, one record after another in the group's order, and
// the failure of reading them comes with that record's lists, in their outcome. The groups
// are the pieces of an ordered work of the snapshot (store/snapshot/ordered_work.h), each
// record's lists a step of its group: where there is much to read, the groups are worked on
// side by side, and the lists of a group's later records are read ahead; otherwise the
// calling thread works on every group in turn, and reads each list when its turn comes.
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

struct RecordLists {
  std::vector<entity::MeasureValues> measureValues;
  std::vector<entity::FlawedValue> flawedValues;
};

// One thread's reads of the store: the calling thread's, or a reading thread's in its reader.
class ListReader {
public:
  ListReader(ResultsRepository& repository, SnapshotReader& reader) : repository_(repository), reader_(reader) {}

  // Measure values first.
  RecordLists lists(const entity::ResultDetail& record);
  std::vector<entity::ValueFormatterInfoObjectbox> formatters(const entity::ResultDetail& record);

private:
  ResultsRepository& repository_;
  SnapshotReader& reader_;
};

// What the work of one group is given: its records' lists, and its thread's reader for
// anything else it reads.
class GroupReads {
public:
  GroupReads(PieceSteps& steps, ListReader& reader, std::vector<std::optional<Outcome<RecordLists>>>& lists)
      : steps_(steps), reader_(reader), lists_(lists) {}

  // The lists of the group's next record, or the failure of reading them.
  Outcome<RecordLists> next();
  ListReader& reader() noexcept { return reader_; }

private:
  PieceSteps& steps_;
  ListReader& reader_;
  std::vector<std::optional<Outcome<RecordLists>>>& lists_;  // by record, until its work takes them
};

// The work of one group. It keeps what it makes, and what fails in it, as its own, and tells
// whether it went through: after a group whose work failed, no later group is begun.
using GroupWork = std::function<bool(std::size_t group, GroupReads& reads)>;

// Does the work of every group (`groups`: the records of each, in the order the work takes
// them), in the groups' order where it is on one thread, and returns once each group begun is
// done.
void workOnGroups(ResultsRepository& repository, const std::vector<std::vector<const entity::ResultDetail*>>& groups,
                  const GroupWork& work);

}  // namespace results_reader
