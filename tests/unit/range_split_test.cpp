// How the scan splits the ids between its readers: ranges that follow one another without a
// gap or an overlap from the first id to the last, each holding at least one id, whatever
// the span, the whole range of ids included.
#include <gtest/gtest.h>

#include <limits>

#include "store/snapshot/range_scan.h"

using namespace results_reader;

namespace {

TEST(RangeSplit, RangesFollowOneAnotherFromTheFirstIdToTheLast) {
  constexpr obx_id most = std::numeric_limits<obx_id>::max();
  const struct {
    IdRange ids;
    std::size_t readers;
    std::size_t ranges;
  } cases[] = {
      {{1, 1}, 8, 1},           {{1, 600}, 1, 1},    {{1, 10}, 2, 10},  {{1, 40}, 2, 32},     {{5, 9}, 8, 5},
      {{1, 1'000'000}, 8, 128}, {{0, most}, 8, 128}, {{0, most}, 1, 1}, {{most, most}, 8, 1}, {{most - 3, most}, 2, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ids.first << " to " << c.ids.last << ", " << c.readers << " readers");
    const std::vector<IdRange> ranges = splitIds(c.ids, c.readers);
    ASSERT_EQ(ranges.size(), c.ranges);
    EXPECT_EQ(ranges.front().first, c.ids.first);
    EXPECT_EQ(ranges.back().last, c.ids.last);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_LE(ranges[i].first, ranges[i].last) << "range " << i;
      if (i > 0) {
        EXPECT_EQ(ranges[i].first, ranges[i - 1].last + 1) << "range " << i;
      }
    }
  }
}

}  // namespace
