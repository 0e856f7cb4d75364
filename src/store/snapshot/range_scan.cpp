#include "store/snapshot/range_scan.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "store/format/object_readers.h"
#include "store/objectbox/objectbox_error.h"

namespace results_reader {

namespace {

// Ranges for each reader: enough that a reader that starts late, or meets denser ids, leaves
// the others little to wait for.
constexpr std::size_t rangesPerReader = 4;
// How many objects a walk takes between two looks at whether the scan is decided.
constexpr std::size_t objectsBetweenLooks = 256;

std::optional<ObjectBytes> objectOf(obx_err status, const void* data, std::size_t size) {
  if (status == obxNotFound) return std::nullopt;
  checkStatus(status);
  return ObjectBytes(static_cast<const std::byte*>(data), size);
}

// The first object whose id is `id` or higher. A seek finds only an id that is present; on
// an absent one it leaves the cursor where that id would be, and the object there is the
// next one, or, where that place is at the end of a page, the one after it.
std::optional<ObjectBytes> lowerBound(OBX_cursor* cursor, obx_id id) {
  const ObxApi& api = obx();
  const void* data = nullptr;
  std::size_t size = 0;
  const obx_err sought = api.obx_cursor_seek(cursor, id);
  if (sought != 0 && sought != obxNotFound) checkStatus(sought);
  obx_err status = api.obx_cursor_current(cursor, &data, &size);
  if (status == obxNotFound && sought == obxNotFound) status = api.obx_cursor_next(cursor, &data, &size);
  return objectOf(status, data, size);
}

std::optional<ObjectBytes> nextObject(OBX_cursor* cursor) {
  const void* data = nullptr;
  std::size_t size = 0;
  const obx_err status = obx().obx_cursor_next(cursor, &data, &size);
  return objectOf(status, data, size);
}

}  // namespace

std::optional<IdRange> storedIds(SnapshotReader& reader, obx_schema_id entityId) {
  OBX_cursor* cursor = reader.cursor(entityId);
  const void* data = nullptr;
  std::size_t size = 0;
  const obx_err status = obx().obx_cursor_first(cursor, &data, &size);
  const std::optional<ObjectBytes> firstObject = objectOf(status, data, size);
  if (!firstObject) return std::nullopt;
  const obx_id first = readStoredId(FlatbufferTable(*firstObject));
  // No call gives the last id: it is the highest id with an object at it or above. Ids
  // given out one after another lie close together, so it is looked for in steps that
  // double from the first id, then by halving the last step.
  obx_id last = first;
  obx_id above = std::numeric_limits<obx_id>::max();  // no object has a higher id
  for (obx_id step = 1; last < above; step = std::min<obx_id>(step * 2, obx_id{1} << 62)) {
    const obx_id probe = last + std::min(step, above - last);
    if (const std::optional<ObjectBytes> found = lowerBound(cursor, probe)) {
      last = std::max(probe, readStoredId(FlatbufferTable(*found)));
    } else {
      above = probe - 1;
      break;
    }
  }
  while (last < above) {
    const obx_id middle = last + (above - last) / 2 + 1;
    if (const std::optional<ObjectBytes> found = lowerBound(cursor, middle))
      last = std::max(middle, readStoredId(FlatbufferTable(*found)));
    else
      above = middle - 1;
  }
  return IdRange{first, last};
}

std::vector<IdRange> splitIds(IdRange ids, std::size_t readers) {
  const std::size_t count =
      readers <= 1 ? 1
                   : static_cast<std::size_t>(std::min<obx_id>(readers * rangesPerReader, ids.last - ids.first + 1));
  const obx_id step = (ids.last - ids.first) / count + 1;
  std::vector<IdRange> ranges;
  ranges.reserve(count);
  for (obx_id from = ids.first; ranges.size() < count; from += step)
    ranges.push_back({from, ranges.size() + 1 == count ? ids.last : from + step - 1});
  return ranges;
}

void walkRange(OBX_cursor* cursor, IdRange range, const std::atomic<bool>& stop,
               const std::function<bool(const FlatbufferTable& table)>& onObject) {
  std::optional<ObjectBytes> object = lowerBound(cursor, range.first);
  for (std::size_t walked = 1; object; ++walked) {
    const FlatbufferTable table(*object);
    if (readStoredId(table) > range.last || !onObject(table)) return;
    if (walked % objectsBetweenLooks == 0 && stop.load(std::memory_order_relaxed)) return;
    object = nextObject(cursor);
  }
}

void scanSideBySide(
    Snapshot& snapshot, std::size_t ranges,
    const std::function<void(SnapshotReader& reader, std::size_t index, const std::atomic<bool>& stop)>& walk,
    const std::function<bool(std::size_t index)>& settle) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex settling;
  std::vector<bool> walked(ranges, false);
  std::size_t settled = 0;
  const auto work = [&](SnapshotReader& reader) {
    for (;;) {
      const std::size_t index = next.fetch_add(1);
      if (index >= ranges || stop.load()) return;
      walk(reader, index, stop);
      std::lock_guard lock(settling);
      walked[index] = true;
      while (!stop.load() && settled < ranges && walked[settled])
        if (settle(settled++)) stop.store(true);
    }
  };
  // The calling thread walks too, and whatever becomes of its walk, it waits for the threads,
  // which walk with this frame's state.
  struct Waiting {
    Snapshot& snapshot;
    ~Waiting() { snapshot.waitForThreads(); }
  } waiting{snapshot};
  snapshot.startOnThreads(work);
  work(snapshot.openCallerReader());
}

}  // namespace results_reader
