// A ResultDetail's three lists, read from a real store: what they hold, in which order, and
// that each is read once, at its first use.
#include <gtest/gtest.h>

#include "native/objectbox_api.h"
#include "second_writer.h"
#include "test_database.h"
#include "tool_process.h"
#include "tool_store.h"

using namespace results_reader;

namespace {

template <class List>
std::vector<std::uint64_t> idsOf(const List& list) {
  std::vector<std::uint64_t> ids;
  for (const auto& record : list) ids.push_back(static_cast<std::uint64_t>(record.id));
  return ids;
}

template <class List>
std::vector<std::uint64_t> targetsOf(const List& list) {
  std::vector<std::uint64_t> targets;
  for (const auto& record : list) targets.push_back(record.resultDetail.targetId);
  return targets;
}

// What the library itself answers for the backlink.
std::vector<std::uint64_t> backlinkIds(ObjectBox& provider, const RelationInfo& info) {
  OBX_id_array* array =
      obx().obx_box_get_backlink_ids(provider.box(info.sourceEntityId), info.sourcePropertyId, info.ownerId);
  std::vector<std::uint64_t> ids(array->ids, array->ids + array->count);
  obx().obx_id_array_free(array);
  return ids;
}

ResultDetail onlyDetail(ToolStore& store, std::int64_t resultId, const std::string& name) {
  std::vector<ResultDetail> found = store.repository.getSubmeasureDataNew(resultId, name);
  if (found.size() != 1) throw std::runtime_error("expected one ResultDetail named " + name);
  return std::move(found[0]);
}

TEST(BacklinkLists, ListWithoutSourcesIsEmpty) {
  TempDir dir;
  {
    TestDatabase db(dir.path());
    db.put(ResultDetailObject{.resultId = 1, .name = "alone"});
    std::uint64_t other = db.put(ResultDetailObject{.resultId = 1, .name = "other"});
    db.put(MeasureValuesObject{.resultDetailId = other});
    db.put(ValueFormatterInfoObject{.resultDetailId = other});
    db.put(FlawedValueObject{.resultDetailId = other});
  }
  ToolStore store(dir.path());
  ResultDetail r = onlyDetail(store, 1, "alone");

  EXPECT_EQ(r.measureValues.size(), 0u);
  EXPECT_EQ(r.valueFormatterInfo.size(), 0u);
  EXPECT_EQ(r.flawedValues.size(), 0u);
}

// Sources of two owners, put in turns, so that a list that took every source, or the ids in
// another order, differs from the library's answer.
TEST(BacklinkLists, ListsHoldTheirOwnersSourcesInTheLibrarysOrder) {
  TempDir dir;
  std::uint64_t first, second;
  {
    TestDatabase db(dir.path());
    first = db.put(ResultDetailObject{.resultId = 1, .name = "first"});
    second = db.put(ResultDetailObject{.resultId = 1, .name = "second"});
    for (std::uint64_t owner : {first, second, first, first, second}) {
      db.put(MeasureValuesObject{.resultDetailId = owner});
      db.put(ValueFormatterInfoObject{.resultDetailId = owner});
      db.put(FlawedValueObject{.resultDetailId = owner});
    }
  }
  ToolStore store(dir.path());

  for (auto [name, owner, count] : {std::tuple{"first", first, 3u}, std::tuple{"second", second, 2u}}) {
    SCOPED_TRACE(name);
    ResultDetail r = onlyDetail(store, 1, name);
    const std::vector<std::uint64_t> ownTargets(count, owner);

    EXPECT_EQ(idsOf(r.measureValues), backlinkIds(store.provider, r.measureValues.info()));
    EXPECT_EQ(targetsOf(r.measureValues), ownTargets);
    EXPECT_EQ(idsOf(r.valueFormatterInfo), backlinkIds(store.provider, r.valueFormatterInfo.info()));
    EXPECT_EQ(targetsOf(r.valueFormatterInfo), ownTargets);
    EXPECT_EQ(idsOf(r.flawedValues), backlinkIds(store.provider, r.flawedValues.info()));
    EXPECT_EQ(targetsOf(r.flawedValues), ownTargets);
    for (const MeasureValues& m : r.measureValues) EXPECT_EQ(m.resultDetail.store, &store.provider);
  }
}

// A source added after the first walk stays out of the list, an empty list included: later
// walks read nothing. A fresh query sees it, so the write did reach the store.
TEST(BacklinkLists, ListIsReadAtItsFirstUseOnly) {
  TempDir dir;
  std::uint64_t withSource, withoutSource, source;
  {
    TestDatabase db(dir.path());
    withSource = db.put(ResultDetailObject{.resultId = 1, .name = "one"});
    withoutSource = db.put(ResultDetailObject{.resultId = 1, .name = "none"});
    source = db.put(MeasureValuesObject{.resultDetailId = withSource});
  }
  ToolStore store(dir.path());
  using Ids = std::vector<std::uint64_t>;
  for (auto [name, owner, firstRead] : {std::tuple{"one", withSource, Ids{source}}, std::tuple{"none", withoutSource, Ids{}}}) {
    SCOPED_TRACE(name);
    ResultDetail r = onlyDetail(store, 1, name);
    EXPECT_FALSE(r.measureValues.isRead()) << "the query read the list";

    EXPECT_EQ(idsOf(r.measureValues), firstRead);
    EXPECT_TRUE(r.measureValues.isRead());
    // The tool's store is read-only: the writer is another process, as in use.
    const std::uint64_t added = putMeasureValueFromAnotherProcess(dir.path(), owner);

    EXPECT_EQ(r.measureValues.size(), firstRead.size());
    EXPECT_EQ(idsOf(r.measureValues), firstRead);
    Ids fresh = firstRead;
    fresh.push_back(added);
    EXPECT_EQ(idsOf(onlyDetail(store, 1, name).measureValues), fresh);
  }
}

}  // namespace
