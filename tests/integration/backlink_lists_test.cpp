// A ResultDetail's three lists, read from a real store by the repository: what they hold,
// and in which order.
#include <gtest/gtest.h>

#include "store/format/schema.h"
#include "store/objectbox/objectbox_api.h"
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

// What the library itself answers for the backlink. The source entities and properties are
// written out rather than taken from the tool's schema, so that a wrong id there shows.
constexpr schema::Backlink measureValuesOf{2, 5}, valueFormatterInfoOf{4, 6}, flawedValuesOf{5, 4};
std::vector<std::uint64_t> backlinkIds(ObjectBox& provider, schema::Backlink backlink, std::uint64_t owner) {
  OBX_id_array* array =
      obx().obx_box_get_backlink_ids(provider.box(backlink.sourceEntity), backlink.sourceProperty, owner);
  std::vector<std::uint64_t> ids(array->ids, array->ids + array->count);
  obx().obx_id_array_free(array);
  return ids;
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
  const entity::ResultDetail r = store.onlyDetail(1, "alone");

  EXPECT_EQ(store.repository.getMeasureValues(r, store.repository.snapshot().openCallerReader()).size(), 0u);
  EXPECT_EQ(store.repository.getValueFormatterInfo(r, store.repository.snapshot().openCallerReader()).size(), 0u);
  EXPECT_EQ(store.repository.getFlawedValues(r, store.repository.snapshot().openCallerReader()).size(), 0u);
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
    const entity::ResultDetail r = store.onlyDetail(1, name);
    const std::vector<std::uint64_t> ownTargets(count, owner);

    const auto measureValues = store.repository.getMeasureValues(r, store.repository.snapshot().openCallerReader());
    EXPECT_EQ(idsOf(measureValues), backlinkIds(store.provider, measureValuesOf, owner));
    EXPECT_EQ(targetsOf(measureValues), ownTargets);
    const auto formatters = store.repository.getValueFormatterInfo(r, store.repository.snapshot().openCallerReader());
    EXPECT_EQ(idsOf(formatters), backlinkIds(store.provider, valueFormatterInfoOf, owner));
    EXPECT_EQ(targetsOf(formatters), ownTargets);
    const auto flawedValues = store.repository.getFlawedValues(r, store.repository.snapshot().openCallerReader());
    EXPECT_EQ(idsOf(flawedValues), backlinkIds(store.provider, flawedValuesOf, owner));
    EXPECT_EQ(targetsOf(flawedValues), ownTargets);
  }
}

// A list read object after object: long runs of its sources stored one after another, over
// many pages, broken by another owner's sources here and there, read as the library lists
// them, with each value in its object.
TEST(BacklinkLists, LongRunsOfSourcesReadAsTheLibraryListsThem) {
  TempDir dir;
  std::uint64_t owner, other;
  {
    TestDatabase db(dir.path());
    owner = db.put(ResultDetailObject{.resultId = 1, .name = "owner"});
    other = db.put(ResultDetailObject{.resultId = 1, .name = "other"});
    const std::string longText(300, 'x');  // a dozen objects to a page
    for (int i = 0; i < 2'000; ++i) {
      const bool others = i % 700 == 350 || i % 700 == 351;
      db.put(MeasureValuesObject{
          .originalValue = static_cast<float>(i), .resultDetailId = others ? other : owner, .flawedResult = longText});
    }
  }
  ToolStore store(dir.path());
  const entity::ResultDetail r = store.onlyDetail(1, "owner");

  const auto values = store.repository.getMeasureValues(r, store.repository.snapshot().openCallerReader());
  EXPECT_EQ(idsOf(values), backlinkIds(store.provider, measureValuesOf, owner));
  ASSERT_EQ(values.size(), 2'000u - 6u);
  for (const entity::MeasureValues& value : values)
    EXPECT_EQ(*value.originalValue, static_cast<double>(value.id - 1)) << value.id;  // the entity's ids begin at 1
}

}  // namespace
