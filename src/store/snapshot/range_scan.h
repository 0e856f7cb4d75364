#pragma once
// A scan of the stored objects of one entity in the store's order, that of their ids, split
// into ranges of ids that the snapshot's readers walk side by side, each with its own
// cursor. What the ranges find is taken in the store's order: each range is settled once it
// and every range before it have been walked, and once a settled range decides the scan,
// the ranges after it stop, so that the scan ends where a walk from the first id would
// have.
//
// Where a range begins and ends is found by the cursor alone: the first range begins at the
// first object, a range ends where a seek finds the next range's first object, and the last
// range ends where the walk ends, past the last id that seeks found if it goes on, and only
// where a seek past the last id walked finds nothing more. The id that each object holds in
// its own bytes decides what the scan finds in it, never how far a walk goes; where those ids
// disagree with the walk (they do not rise along it, or the walk ends before an object a seek
// finds), or where two ranges' walks do not meet at one object, the store is damaged, and the
// range fails with a report that says where. So the ranges read together what one walk from
// the first object to the last would.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "store/format/flatbuffer_table.h"
#include "store/objectbox/cursor.h"
#include "store/objectbox/objectbox_api.h"
#include "store/snapshot/snapshot.h"

namespace results_reader {

// The ids from `first` to `last`, both included.
struct IdRange {
  obx_id first;
  obx_id last;
};

// The ids of the entity's first and last objects in the reader's state, as seeks find them;
// none for an entity without objects.
std::optional<IdRange> storedIds(SnapshotReader& reader, obx_schema_id entityId);

// The ranges that split the ids for `readers` readers, a few for each so that none waits
// long for the others.
std::vector<IdRange> splitIds(IdRange ids, std::size_t readers);

// One range of a scan's `count`, the `index`th.
struct ScanRange {
  IdRange ids;
  std::size_t index;
  std::size_t count;
};

// Where the walk of a range began and where it ended, as the cursor found them: the object it
// began at, and the one where the next range begins (none: it found none, or the walk's end).
struct RangeWalk {
  const std::byte* began = nullptr;
  const std::byte* ended = nullptr;
};

// Walks the objects of the range in the store's order with `cursor`, from the
// first that a seek of its first id finds (the first object, for the first range) up to the
// one that a seek past its last id finds (the walk's end, for the last range), handing each
// one's table to `onObject` until it returns false, the range is walked, or `stop` is set
// (looked at every few objects). Fails as the library does, where an object's id cannot be
// read, or where the store is seen to be damaged.
RangeWalk walkRange(OBX_cursor* cursor, obx_schema_id entityId, ScanRange range, const std::atomic<bool>& stop,
                    const std::function<bool(const FlatbufferTable& table)>& onObject);

// Fails where the walk of `range` did not begin at the object where the walk of the range
// before it ended, as another cursor, on another thread, may find it: the objects between
// would be read by neither, or by both.
void checkWalksMeet(obx_schema_id entityId, const IdRange& before, const RangeWalk& walkBefore, const IdRange& range,
                    const RangeWalk& walk);

// Walks every range, the calling thread and the snapshot's reading threads side by side, as
// pieces of an ordered work: `walk(reader, index, stop)` walks range `index` in the reader's
// state (what fails in a range is the range's to keep). `settle(index)` is called once for each range, in order, by
// one thread at a time, when that range and all before it have been walked; when it returns
// true the scan is decided, and the ranges not yet settled stop. Whatever `walk` or `settle`
// raises on any thread (no memory, say) stops the scan and is raised here.
void scanSideBySide(
    Snapshot& snapshot, std::size_t ranges,
    const std::function<void(SnapshotReader& reader, std::size_t index, const std::atomic<bool>& stop)>& walk,
    const std::function<bool(std::size_t index)>& settle);

}  // namespace results_reader
