#include "store/snapshot/range_scan.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <string>

#include "report/failure.h"
#include "store/format/model.h"
#include "store/format/object_readers.h"
#include "store/objectbox/cursor.h"
#include "store/objectbox/objectbox_error.h"
#include "store/snapshot/ordered_work.h"

namespace results_reader {

namespace {

// Ranges for each reader: enough that a reader that starts late, meets denser ids, or shares
// its core with another process, leaves the others little to wait for at the end. A range
// costs two seeks; 16 rather than 4 took 3 to 7 % off a scan held to 2 to 6 cores of a busy
// machine (bench/README.md).
constexpr std::size_t rangesPerReader = 16;
// How many objects a walk takes between two looks at whether the scan is decided.
constexpr std::size_t objectsBetweenLooks = 256;

// One object as the cursor finds it: the bytes a cursor hands out lie where the store maps
// them for the whole transaction, so the same object is found at the same place by a seek
// and by a walk, whatever its bytes hold.
bool sameObject(const std::optional<ObjectBytes>& a, const std::optional<ObjectBytes>& b) {
  return a && b && a->data() == b->data();
}

const std::byte* placeOf(const std::optional<ObjectBytes>& object) { return object ? object->data() : nullptr; }

// The highest id in (`low`, `high`] for which `holds` is true, or `low`: `holds` is true up
// to some id and false above it.
template <class Holds>
obx_id highestHolding(obx_id low, obx_id high, Holds holds) {
  while (low < high) {
    const obx_id middle = low + (high - low) / 2 + 1;
    if (holds(middle))
      low = middle;
    else
      high = middle - 1;
  }
  return low;
}

Failure damaged(obx_schema_id entityId, const std::string& what) {
  std::string objects = "the objects of entity " + std::to_string(entityId);
  for (const ModelEntity& entity : getObjectBoxModel().entities)
    if (entity.idUid.id == entityId) objects = std::string("the ") + entity.name + " objects";
  return Failure(FailureKind::Storage, "The store is damaged: the walk of " + objects + " " + what);
}

}  // namespace

std::optional<IdRange> storedIds(SnapshotReader& reader, obx_schema_id entityId) {
  OBX_cursor* cursor = reader.cursor(entityId);
  const std::optional<ObjectBytes> first = firstObject(cursor);
  if (!first) return std::nullopt;
  const auto present = [&](obx_id id) { return lowerBound(cursor, id).has_value(); };
  const auto beforeFirst = [&](obx_id id) { return sameObject(lowerBound(cursor, id), first); };
  // No call gives an object's id but its bytes: the first id is the highest whose seek
  // finds the first object, the last the highest whose seek finds any. Ids given out one
  // after another lie close together, so the last is looked for in steps that double from
  // the first id, then by halving the last step.
  const obx_id firstId = beforeFirst(1) ? highestHolding(1, std::numeric_limits<obx_id>::max(), beforeFirst) : 0;
  obx_id last = firstId;
  obx_id above = std::numeric_limits<obx_id>::max();  // no object has a higher id
  for (obx_id step = 1; last < above; step = std::min<obx_id>(step * 2, obx_id{1} << 62)) {
    const obx_id probe = last + std::min(step, above - last);
    if (!present(probe)) {
      above = probe - 1;
      break;
    }
    last = probe;
  }
  return IdRange{firstId, highestHolding(last, above, present)};
}

std::vector<IdRange> splitIds(IdRange ids, std::size_t readers) {
  // The ids number span + 1, which may not fit in an id: the first (span % count) + 1 ranges
  // take one id more than the others.
  const obx_id span = ids.last - ids.first;
  const obx_id wanted = readers <= 1 ? 1 : readers * rangesPerReader;
  const obx_id count = span < wanted ? span + 1 : wanted;
  const obx_id each = span / count, longer = span % count + 1;
  std::vector<IdRange> ranges;
  ranges.reserve(count);
  for (obx_id i = 0; i < count; ++i) {
    const obx_id from = ids.first + i * each + std::min(i, longer);
    ranges.push_back({from, i + 1 == count ? ids.last : from + each + (i < longer ? 1 : 0) - 1});
  }
  return ranges;
}

RangeWalk walkRange(OBX_cursor* cursor, obx_schema_id entityId, ScanRange range, const std::atomic<bool>& stop,
                    const std::function<bool(const FlatbufferTable& table)>& onObject) {
  constexpr obx_id highestId = std::numeric_limits<obx_id>::max();
  const bool first = range.index == 0, last = range.index + 1 == range.count;
  // Where the next range begins. Past the last range nothing may be found: where a seek past
  // its last id finds an object, the search for the last id was misled, and the last range's
  // walk reads on to the walk's end.
  const std::optional<ObjectBytes> beyond =
      range.ids.last < highestId ? lowerBound(cursor, range.ids.last + 1) : std::nullopt;
  const bool readsOn = last && beyond;
  const obx_id highest = readsOn ? highestId : range.ids.last;
  std::optional<ObjectBytes> object = first ? firstObject(cursor) : lowerBound(cursor, range.ids.first);
  const RangeWalk walk{.began = placeOf(object), .ended = last ? nullptr : placeOf(beyond)};
  std::optional<obx_id> previous;  // the id of the object walked before
  for (std::size_t walked = 1; !object || object->data() != walk.ended; ++walked) {
    if (!object) {
      // A walk that ends before the object where the next range begins, or, in the last
      // range, before the object of the last id, has lost a part of the store; so has a last
      // range's walk that read on, where a seek past the last id it walked finds more.
      if (!walk.ended && previous >= range.ids.last &&
          (!readsOn || *previous == highestId || !lowerBound(cursor, *previous + 1)))
        return walk;
      const std::string after = previous ? "ends after id " + std::to_string(*previous) : "finds no object";
      const std::string seekFinds = walk.ended ? "at id " + std::to_string(range.ids.last + 1) + " or above"
                                    : previous > range.ids.last ? "above it"
                                                                : "at id " + std::to_string(range.ids.last);
      throw damaged(entityId, "from id " + std::to_string(range.ids.first) + " " + after +
                                  ", though a seek finds one " + seekFinds);
    }
    const FlatbufferTable table(*object);
    const obx_id id = readStoredId(table);
    // Id 0 is given to no object.
    const obx_id lowest = previous ? *previous + 1 : first ? 1 : range.ids.first;
    if (id < lowest || id > highest || (previous && *previous == highestId))
      throw damaged(entityId, "finds id " + std::to_string(id) + " where only ids from " + std::to_string(lowest) +
                                  " to " + std::to_string(highest) + " can follow");
    previous = id;
    if (!onObject(table)) return walk;
    if (walked % objectsBetweenLooks == 0 && stop.load(std::memory_order_relaxed)) return walk;
    object = nextObject(cursor);
  }
  return walk;
}

void checkWalksMeet(obx_schema_id entityId, const IdRange& before, const RangeWalk& walkBefore, const IdRange& range,
                    const RangeWalk& walk) {
  if (walk.began != walkBefore.ended)
    throw damaged(entityId, "up to id " + std::to_string(before.last) +
                                " ends at another object than the walk from id " + std::to_string(range.first) +
                                " begins at");
}

void scanSideBySide(
    Snapshot& snapshot, std::size_t ranges,
    const std::function<void(SnapshotReader& reader, std::size_t index, const std::atomic<bool>& stop)>& walk,
    const std::function<bool(std::size_t index)>& settle) {
  std::atomic<bool> stop{false};
  std::mutex settling;
  std::vector<bool> walked(ranges, false);
  std::size_t settled = 0;
  // What a walk or a settling raised. Taking it allocates nothing, so a reading thread that
  // runs out of memory hands it on to the calling thread rather than ending the process.
  std::exception_ptr raised;
  // A range is a piece of the work without steps: it is walked at once.
  OrderedWork work(snapshot, std::vector<std::size_t>(ranges, 0), [](SnapshotReader&, std::size_t) { return true; });
  work.run([&](std::size_t index, PieceSteps& steps) {
    if (stop.load()) return false;
    try {
      walk(steps.reader(), index, stop);
      std::lock_guard lock(settling);
      walked[index] = true;
      while (!stop.load() && settled < ranges && walked[settled])
        if (settle(settled++)) stop.store(true);
    } catch (...) {
      std::lock_guard lock(settling);
      if (!raised) raised = std::current_exception();
      stop.store(true);
    }
    return !stop.load();
  });
  if (raised) std::rethrow_exception(raised);
}

}  // namespace results_reader
