#include "store/results_repository.h"

#include <algorithm>

#include "report/failure.h"
#include "store/format/object_readers.h"
#include "store/format/query_properties.h"
#include "store/objectbox/handles.h"
#include "store/objectbox/objectbox_error.h"
#include "store/objectbox/query.h"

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

// One list of `owner`, in a read transaction of its own.
template <class Source, schema::Backlink backlink>
std::vector<Source> readList(ObjectBox& provider, const ResultDetail& owner) {
  static_assert(EntityBinding<Source>::entityId == backlink.sourceEntity);
  const ObxApi& api = obx();
  OBX_box* sourceBox = provider.box(backlink.sourceEntity);
  TransactionOwner transaction(checkHandle(api.obx_txn_read(provider.store()), "failed to create transaction"));
  CursorOwner cursor;  // declared before the ids so that the ids are freed first
  IdArrayOwner ids(
      checkHandle(api.obx_box_get_backlink_ids(sourceBox, backlink.sourceProperty, static_cast<obx_id>(owner.id))));
  std::vector<Source> records;
  if (ids->count == 0) return records;
  records.reserve(ids->count);
  cursor.reset(checkHandle(api.obx_cursor(transaction.get(), backlink.sourceEntity), "failed to create cursor"));
  for (std::size_t i = 0; i < ids->count; ++i) {
    const void* data = nullptr;
    std::size_t size = 0;
    const obx_err status = api.obx_cursor_get(cursor.get(), ids->ids[i], &data, &size);
    if (status == obxNotFound) continue;
    checkStatus(status);
    records.push_back(EntityBinding<Source>::read({static_cast<const std::byte*>(data), size}));
  }
  return records;
}

}  // namespace

const Outcome<bool>& FirstMatches::answer(std::int64_t resultId) const {
  static const Outcome<bool> noMatch(false);
  const auto found = answers_.find(resultId);
  return found == answers_.end() ? noMatch : found->second;
}

void ResultRecords::add(std::optional<std::string_view> name, Outcome<ResultDetail> record) {
  records_.push_back(std::move(record));
  if (!name) return;
  byName_[std::string(*name)].push_back(records_.size() - 1);
  // A name is listed up to its first zero byte, as the library hands out text values.
  names_.emplace_back(name->substr(0, name->find('\0')));
}

Outcome<std::vector<const ResultDetail*>> ResultRecords::named(const std::string& name) const& {
  std::vector<const ResultDetail*> records;
  const auto found = byName_.find(name);
  if (found == byName_.end()) return records;
  records.reserve(found->second.size());
  for (std::size_t index : found->second) {
    const Outcome<ResultDetail>& record = records_[index];
    if (const Failure* failure = record.failure()) return *failure;
    records.push_back(&record.value());
  }
  return records;
}

FirstMatches ResultsRepository::firstMatches(std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> distinct(ids.begin(), ids.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  QueryOwner query = queryOf<ResultDetail>(provider_).inInt64s(ResultDetail_::resultId.id, distinct).build();
  FirstMatches matches;
  visitQuery(query.get(), [&](std::span<const std::byte> bytes) {
    // A record whose result id cannot be found in its bytes cannot be told to answer one
    // id or another: it fails the query.
    const std::int64_t resultId = readStoredResultId(bytes);
    if (!std::binary_search(distinct.begin(), distinct.end(), resultId)) return true;
    if (!matches.exists(resultId)) {
      matches.add(resultId, Outcome<bool>::of([&] {
                    EntityBinding<ResultDetail>::read(bytes);
                    return true;
                  }));
    }
    // Once every id has its first match, the rest of the store has nothing to add.
    return matches.size() < distinct.size();
  });
  return matches;
}

ResultRecords ResultsRepository::getResultRecords(std::int64_t resultId) {
  QueryOwner query = queryOf<ResultDetail>(provider_).equalsInt(ResultDetail_::resultId.id, resultId).build();
  ResultRecords records;
  visitQuery(query.get(), [&](std::span<const std::byte> bytes) {
    // A record whose name cannot be found in its bytes cannot be told to belong to a name or
    // not: it fails the query.
    const std::optional<std::string_view> name = readStoredName(bytes);
    records.add(name, Outcome<ResultDetail>::of([&] { return EntityBinding<ResultDetail>::read(bytes); }));
    return true;
  });
  return records;
}

std::vector<DischargingValues> ResultsRepository::getDischargingData(std::int64_t resultId) {
  QueryOwner query = queryOf<DischargingValues>(provider_).equalsInt(DischargingValues_::resultId.id, resultId).build();
  return readAll<DischargingValues>(query.get());
}

std::vector<MeasureValues> ResultsRepository::getMeasureValues(const ResultDetail& record) {
  return readList<MeasureValues, schema::measureValues>(provider_, record);
}

std::vector<ValueFormatterInfoObjectbox> ResultsRepository::getValueFormatterInfo(const ResultDetail& record) {
  return readList<ValueFormatterInfoObjectbox, schema::valueFormatterInfo>(provider_, record);
}

std::vector<entity::FlawedValue> ResultsRepository::getFlawedValues(const ResultDetail& record) {
  return readList<entity::FlawedValue, schema::flawedValues>(provider_, record);
}

}  // namespace results_reader
