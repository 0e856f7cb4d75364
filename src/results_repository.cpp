/*
 * Answers questions about results by running queries and decoding the matches. `readAll` decodes
 * each match during the visit, so one bad record costs the whole list. `firstMatches` and
 * `getResultRecords` instead keep a decoding failure beside its id or record, and
 * `FirstMatches::exists` and `ResultRecords::named` raise it only when that id or name is asked
 * for. A visiting callback returns true to go on and false to stop.
 */
#include "results_repository.h"

#include <algorithm>

#include "failure.h"
#include "native/query.h"
#include "objectbox.g.h"

namespace results_reader {

namespace {

template <class Record>
QueryBuilder queryOf(ObjectBox& provider) {
  constexpr obx_schema_id entityId = EntityBinding<Record>::entityId;
  // Must come before `provider.store()`: asking for a box is what opens the store on a run's first
  // request.
  provider.box(entityId);
  return QueryBuilder(provider.store(), entityId);
}

template <class Record>
std::vector<Record> readAll(ObjectBox& provider, OBX_query* query) {
  std::vector<Record> records;
  visitQuery(query, [&](std::span<const std::byte> bytes) {
    records.push_back(EntityBinding<Record>::read(provider, bytes));
    return true;
  });
  return records;
}

}  // namespace

bool ResultsRepository::measurementExists(std::int64_t id) {
  QueryOwner query = queryOf<ResultDetail>(provider_).equalsInt(ResultDetail_::resultId.id, id).build();
  bool found = false;
  visitQuery(query.get(), [&](std::span<const std::byte> bytes) {
    // Decoded only so that a bad record raises: `found` is set afterwards, so an undecodable first
    // match does not count as existing.
    EntityBinding<ResultDetail>::read(provider_, bytes);
    found = true;
    return false;
  });
  return found;
}

bool FirstMatches::exists(std::int64_t resultId) const {
  const auto found = decoding_.find(resultId);
  if (found == decoding_.end()) return false;
  // A null pointer means that the id's first match decoded; a kept failure is raised again on each
  // call.
  if (found->second) std::rethrow_exception(found->second);
  return true;
}

FirstMatches ResultsRepository::firstMatches(std::span<const std::int64_t> ids) {
  // Sorted for the binary search below, and without repeats so that the size is the number of ids
  // to find: 7, 3, 7 becomes 3, 7, and the visit stops once both have matched.
  std::vector<std::int64_t> distinct(ids.begin(), ids.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  QueryOwner query = queryOf<ResultDetail>(provider_).inInt64s(ResultDetail_::resultId.id, distinct).build();
  FirstMatches matches;
  visitQuery(query.get(), [&](std::span<const std::byte> bytes) {
    const std::int64_t resultId = readStoredResultId(bytes);
    // An id that was not asked for must not enter the map, or its size would reach the limit too
    // early.
    if (!std::binary_search(distinct.begin(), distinct.end(), resultId)) return true;
    const auto [entry, first] = matches.decoding_.try_emplace(resultId);
    // Later records of the same id are passed over undecoded; the first alone decides.
    if (first) {
      try {
        EntityBinding<ResultDetail>::read(provider_, bytes);
      } catch (const Failure&) {
        entry->second = std::current_exception();
      }
    }
    // Once every id has its first match, the rest of the store has nothing to add.
    return matches.decoding_.size() < distinct.size();
  });
  return matches;
}

std::vector<const ResultDetail*> ResultRecords::named(const std::string& name) const {
  std::vector<const ResultDetail*> records;
  const auto found = byName_.find(name);
  if (found == byName_.end()) return records;
  records.reserve(found->second.size());
  for (std::size_t index : found->second) {
    const Stored& stored = stored_[index];
    // Raises at the first undecodable record of this name; bad records under other names do not
    // matter here.
    if (stored.failure) std::rethrow_exception(stored.failure);
    // Points into `stored_`, so the returned list must not outlive this object.
    records.push_back(&*stored.record);
  }
  return records;
}

ResultRecords ResultsRepository::getResultRecords(std::int64_t resultId) {
  QueryOwner query = queryOf<ResultDetail>(provider_).equalsInt(ResultDetail_::resultId.id, resultId).build();
  ResultRecords records;
  visitQuery(query.get(), [&](std::span<const std::byte> bytes) {
    // A record whose name cannot be found in its bytes cannot be told to belong to a name or
    // not: it fails the query.
    const std::optional<std::string_view> name = readStoredName(bytes);
    // Added before decoding, so that a bad record keeps its place too and `size() - 1` below is
    // its index.
    ResultRecords::Stored& stored = records.stored_.emplace_back();
    try {
      stored.record = EntityBinding<ResultDetail>::read(provider_, bytes);
    } catch (const Failure&) {
      stored.failure = std::current_exception();
    }
    if (name) {
      // Filed under the whole name, zero bytes included: a name of "a", a zero byte and "b" has a
      // three-byte key but is listed as "a".
      records.byName_[std::string(*name)].push_back(records.stored_.size() - 1);
      // The names come as the library's text values do, which end at a zero byte.
      records.names_.emplace_back(name->substr(0, name->find('\0')));
    }
    return true;
  });
  return records;
}

std::vector<ResultDetail> ResultsRepository::getSubmeasureDataNew(std::int64_t resultId, const std::string& name) {
  QueryOwner query = queryOf<ResultDetail>(provider_)
                         .equalsInt(ResultDetail_::resultId.id, resultId)
                         .equalsString(ResultDetail_::name.id, name)
                         .build();
  return readAll<ResultDetail>(provider_, query.get());
}

std::vector<std::string> ResultsRepository::getCombinations(std::int64_t resultId) {
  QueryOwner query = queryOf<ResultDetail>(provider_).equalsInt(ResultDetail_::resultId.id, resultId).build();
  return findStrings(query.get(), ResultDetail_::name.id);
}

std::vector<DischargingValues> ResultsRepository::getDischargingData(std::int64_t resultId) {
  QueryOwner query =
      queryOf<DischargingValues>(provider_).equalsInt(DischargingValues_::resultId.id, resultId).build();
  return readAll<DischargingValues>(provider_, query.get());
}

}  // namespace results_reader
