#include "store/results_repository.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_set>

#include "report/failure.h"
#include "store/format/object_readers.h"
#include "store/format/query_properties.h"
#include "store/objectbox/cursor.h"
#include "store/objectbox/handles.h"
#include "store/objectbox/objectbox_error.h"
#include "store/objectbox/query.h"
#include "store/snapshot/range_scan.h"

namespace results_reader {

namespace {

template <class Record>
QueryBuilder queryOf(ObjectBox& provider) {
  return QueryBuilder(provider.store(), EntityBinding<Record>::entityId);
}

template <class Record>
std::vector<Record> readAll(OBX_query* query) {
  std::vector<Record> records;
  visitQuery(query, [&](std::span<const std::byte> bytes) {
    records.push_back(EntityBinding<Record>::read(bytes));
    return true;
  });
  return records;
}

// The object of `id` where the cursor steps to it from the object before: the library gives
// a list's ids in ascending order, and a list's objects are mostly stored one after another,
// so the cursor's next object is mostly the next one asked for. A step costs a fraction of
// the descent of the tree that finding an id takes. None where the next object is not that
// one, or is not there, or its id cannot be read: the id is then looked up as if no step had
// been tried, with whatever that finds or fails.
std::optional<FlatbufferTable> steppedTo(OBX_cursor* cursor, obx_id id) {
  try {
    const std::optional<ObjectBytes> next = nextObject(cursor);
    if (!next) return std::nullopt;
    FlatbufferTable table(*next);
    if (readStoredId(table) == id) return table;
  } catch (const Failure&) {
    // Not a step the cursor could take, or not readable as an object: the look-up decides.
  }
  return std::nullopt;
}

// One list of `owner`, in the reader's transaction: the library's lookup of the backlinks
// runs in the transaction that the calling thread holds.
template <class Source, schema::Backlink backlink>
std::vector<Source> readList(ObjectBox& provider, SnapshotReader& reader, const entity::ResultDetail& owner) {
  static_assert(EntityBinding<Source>::entityId == backlink.sourceEntity);
  const ObxApi& api = obx();
  OBX_box* sourceBox = provider.box(backlink.sourceEntity);
  IdArrayOwner ids(
      checkHandle(api.obx_box_get_backlink_ids(sourceBox, backlink.sourceProperty, static_cast<obx_id>(owner.id))));
  std::vector<Source> records;
  if (ids->count == 0) return records;
  records.reserve(ids->count);
  OBX_cursor* cursor = reader.cursor(backlink.sourceEntity);
  bool onPrevious = false;  // the cursor stands on the object of the id before
  for (std::size_t i = 0; i < ids->count; ++i) {
    const obx_id id = ids->ids[i];
    if (onPrevious && id > ids->ids[i - 1]) {
      if (const std::optional<FlatbufferTable> stepped = steppedTo(cursor, id)) {
        records.push_back(EntityBinding<Source>::read(*stepped));
        continue;
      }
    }
    std::optional<ObjectBytes> object = objectOfId(cursor, id);
    // A get leaves the cursor on the object it found.
    onPrevious = object.has_value();
    // The cursor, reused from list to list, may stand on a damaged page, and a get that
    // starts there can miss an object that a descent from the tree's root finds: a miss
    // counts only once a cursor of its own confirms it.
    if (!object) object = objectOfId(reader.freshCursor(backlink.sourceEntity).get(), id);
    if (!object) continue;
    records.push_back(EntityBinding<Source>::read(*object));
  }
  return records;
}

// The first match of an id in a range: it decoded, or it failed to, which is rare; kept small,
// as a scan may find thousands.
struct FirstMatch {
  std::int64_t resultId;
  std::unique_ptr<Failure> decoding;
};

// Scans the entity's objects in ranges side by side: `look(index, table)` is handed each object
// of range `index` in the store's order and returns false where the rest of the range has
// nothing to add; `take(index)` is called for each range in the store's order, once it and
// every range before it are walked, and returns true once the scan is decided. A failure
// ends its range, and the scan when it is taken: the first in the store's order is raised.
template <class Look, class Take>
void scanRanges(Snapshot& snapshot, obx_schema_id entity, const std::vector<IdRange>& ranges, Look look, Take take) {
  std::vector<std::optional<Failure>> failures(ranges.size());
  std::vector<std::optional<RangeWalk>> walks(ranges.size());  // none: its walk failed
  std::optional<Failure> failure;
  scanSideBySide(
      snapshot, ranges.size(),
      [&](SnapshotReader& reader, std::size_t index, const std::atomic<bool>& stop) {
        try {
          walks[index] = walkRange(reader.cursor(entity), entity, {ranges[index], index, ranges.size()}, stop,
                                   [&](const FlatbufferTable& table) { return look(index, table); });
        } catch (...) {
          failures[index] = currentFailure();
        }
      },
      [&](std::size_t index) {
        // What the range found counts only where it took up the walk where the range before
        // it left off; a range before that failed, or decided the scan, was settled first.
        if (index > 0 && walks[index] && walks[index - 1])
          checkWalksMeet(entity, ranges[index - 1], *walks[index - 1], ranges[index], *walks[index]);
        if (take(index)) return true;
        failure = std::move(failures[index]);
        return failure.has_value();
      });
  if (failure) throw *failure;
}

}  // namespace

const Outcome<bool>& FirstMatches::answer(std::int64_t resultId) const {
  static const Outcome<bool> noMatch(false);
  const auto found = answers_.find(resultId);
  return found == answers_.end() ? noMatch : found->second;
}

void ResultRecords::add(std::optional<std::string_view> name, Outcome<entity::ResultDetail> record) {
  records_.push_back(std::move(record));
  if (!name) return;
  byName_[std::string(*name)].push_back(records_.size() - 1);
  // A name is listed up to its first zero byte, as the library hands out text values.
  names_.emplace_back(name->substr(0, name->find('\0')));
}

Outcome<std::vector<const entity::ResultDetail*>> ResultRecords::named(const std::string& name) const& {
  std::vector<const entity::ResultDetail*> records;
  const auto found = byName_.find(name);
  if (found == byName_.end()) return records;
  records.reserve(found->second.size());
  for (std::size_t index : found->second) {
    const Outcome<entity::ResultDetail>& record = records_[index];
    if (const Failure* failure = record.failure()) return *failure;
    records.push_back(&record.value());
  }
  return records;
}

std::vector<IdRange> ResultsRepository::openForScanOf(obx_schema_id entityId) {
  std::optional<IdRange> ids;
  snapshot_.openReaders([&](SnapshotReader& caller) {
    ids = storedIds(caller, entityId);
    // The library gives out ids one after another, so their span tells how many objects
    // there are about (its own count walks them all, the first time in a process).
    return ids ? snapshot_.readersWorth(ids->last - ids->first + 1) : 1;
  });
  if (!ids) return {};
  return splitIds(*ids, 1 + snapshot_.readingThreads());
}

FirstMatches ResultsRepository::firstMatches(std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> distinct(ids.begin(), ids.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  constexpr obx_schema_id entity = EntityBinding<entity::ResultDetail>::entityId;
  const std::vector<IdRange> ranges = openForScanOf(entity);
  // Each range keeps the first match in it of each id.
  std::vector<std::vector<FirstMatch>> found(ranges.size());
  std::vector<std::unordered_set<std::int64_t>> matched(ranges.size());
  FirstMatches matches;
  scanRanges(
      snapshot_, entity, ranges,
      [&](std::size_t index, const FlatbufferTable& table) {
        // A record whose result id cannot be found in its bytes cannot be told to answer one
        // id or another: it fails the scan.
        const std::int64_t resultId = readStoredResultId(table);
        // Most records of a large store lie outside the ids asked for.
        if (resultId < distinct.front() || resultId > distinct.back() ||
            !std::binary_search(distinct.begin(), distinct.end(), resultId))
          return true;
        if (matched[index].insert(resultId).second) {
          const Outcome<bool> decoded = Outcome<bool>::of([&] {
            EntityBinding<entity::ResultDetail>::read(table);
            return true;
          });
          found[index].push_back(
              {resultId, decoded.failed() ? std::make_unique<Failure>(*decoded.failure()) : nullptr});
        }
        // Once every id has its first match here, the rest of the store has nothing to add.
        return matched[index].size() < distinct.size();
      },
      [&](std::size_t index) {
        for (FirstMatch& match : found[index]) {
          matches.add(match.resultId, match.decoding ? Outcome<bool>(std::move(*match.decoding)) : Outcome<bool>(true));
          if (matches.size() == distinct.size()) return true;
        }
        return false;
      });
  return matches;
}

ResultRecords ResultsRepository::getResultRecords(std::int64_t resultId) {
  constexpr obx_schema_id entity = EntityBinding<entity::ResultDetail>::entityId;
  const std::vector<IdRange> ranges = openForScanOf(entity);
  std::vector<std::vector<std::pair<std::optional<std::string>, Outcome<entity::ResultDetail>>>> found(ranges.size());
  ResultRecords records;
  scanRanges(
      snapshot_, entity, ranges,
      [&](std::size_t index, const FlatbufferTable& table) {
        // A record whose result id, or whose name, cannot be found in its bytes cannot be told
        // to belong to the result, or to a name: it fails the scan.
        if (readStoredResultId(table) != resultId) return true;
        const std::optional<std::string_view> name = readStoredName(table);
        found[index].emplace_back(
            name ? std::optional<std::string>(*name) : std::nullopt,
            Outcome<entity::ResultDetail>::of([&] { return EntityBinding<entity::ResultDetail>::read(table); }));
        return true;
      },
      [&](std::size_t index) {
        for (auto& [name, record] : found[index])
          records.add(name ? std::optional<std::string_view>(*name) : std::nullopt, std::move(record));
        return false;
      });
  return records;
}

std::vector<entity::DischargingValues> ResultsRepository::getDischargingData(std::int64_t resultId) {
  // The query runs in the calling thread's transaction, the snapshot's.
  snapshot_.openCallerReader();
  QueryOwner query =
      queryOf<entity::DischargingValues>(provider_).equalsInt(DischargingValues_::resultId.id, resultId).build();
  return readAll<entity::DischargingValues>(query.get());
}

std::vector<entity::MeasureValues> ResultsRepository::getMeasureValues(const entity::ResultDetail& record,
                                                                       SnapshotReader& reader) {
  return readList<entity::MeasureValues, schema::measureValues>(provider_, reader, record);
}

std::vector<entity::ValueFormatterInfoObjectbox> ResultsRepository::getValueFormatterInfo(
    const entity::ResultDetail& record, SnapshotReader& reader) {
  return readList<entity::ValueFormatterInfoObjectbox, schema::valueFormatterInfo>(provider_, reader, record);
}

std::vector<entity::FlawedValue> ResultsRepository::getFlawedValues(const entity::ResultDetail& record,
                                                                    SnapshotReader& reader) {
  return readList<entity::FlawedValue, schema::flawedValues>(provider_, reader, record);
}

}  // namespace results_reader
