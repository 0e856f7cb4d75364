// The lock file's header and reader table, laid out as each library build writes them (the
// header's size differs with its locks'), and the room the table leaves for reading threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/snapshot/committed_state.h"
#include "store/snapshot/reading_threads.h"

using namespace results_reader;

namespace {

// A lock file of 126 slots after a header of `headerSize` bytes, with commit 42 published,
// `everTaken` slots counted as ever taken, and a process id in the slots `taken`.
std::string lockFile(std::uint32_t layout, std::size_t headerSize, std::uint32_t everTaken,
                     const std::vector<std::size_t>& taken) {
  std::string bytes(headerSize + 126 * 64, '\0');
  const std::uint32_t mark = 0xBEEFC0DE, process = 4242;
  const std::uint64_t number = 42;
  std::memcpy(bytes.data(), &mark, 4);
  std::memcpy(bytes.data() + 4, &layout, 4);
  std::memcpy(bytes.data() + 8, &number, 8);
  std::memcpy(bytes.data() + 16, &everTaken, 4);
  for (std::size_t slot : taken) {
    std::memset(bytes.data() + headerSize + slot * 64, 0xFF, 8);  // the transaction read: none
    std::memcpy(bytes.data() + headerSize + slot * 64 + 8, &process, 4);
  }
  return bytes;
}

TEST(LockFileState, CountsTheSlotsThatAProcessHoldsInEachKnownLayout) {
  const struct {
    const char* system;
    std::uint32_t layout;
    std::size_t headerSize;
  } layouts[] = {{"Linux x86-64", 0x2C2F6002, 128}, {"Linux arm64", 0x2CD82002, 192}, {"Windows x64", 0x08138002, 64}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.system);
    // Slots taken once and given back stay counted in the header: only their process id tells.
    const std::optional<LockFileState> state = lockFileState(lockFile(l.layout, l.headerSize, 21, {0, 3, 20}));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->published, 42u);
    EXPECT_EQ(state->readerSlots, 126u);
    EXPECT_EQ(state->slotsTaken, 3u);
    // A slot past the count is not read.
    EXPECT_EQ(lockFileState(lockFile(l.layout, l.headerSize, 20, {0, 3, 20}))->slotsTaken, 2u);
  }
}

TEST(LockFileState, IsUnknownWhereTheBytesAreNotAKnownLayoutOrLackTheTable) {
  const std::string good = lockFile(0x2C2F6002, 128, 1, {0});
  std::string otherMark = good, otherLayout = good;
  otherMark[0] = 0;
  otherLayout[4] = 0;
  const std::string cases[] = {
      "",
      good.substr(0, 19),
      good.substr(0, 127),
      otherMark,
      otherLayout,
      // more slots counted than the file holds
      lockFile(0x2C2F6002, 128, 127, {0}),
  };
  for (const std::string& bytes : cases) EXPECT_FALSE(lockFileState(bytes)) << bytes.size() << " bytes";
}

TEST(ReaderTableRoom, ThreadsLeaveAtLeastHalfTheTableFree) {
  const struct {
    std::size_t slots, taken, threads;
  } cases[] = {
      {126, 1, 62},  {126, 50, 13}, {126, 62, 1}, {126, 63, 0}, {126, 101, 0},
      {126, 126, 0}, {126, 200, 0}, {5, 1, 1},    {2, 1, 0},    {0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(threadsTheReaderTableHasRoomFor(c.slots, c.taken), c.threads) << c.taken << " of " << c.slots;
}

// Runs that counted the room at one moment each took it: counted again once their threads
// hold their slots, those past half the table go, and a run that found the room alone keeps
// every thread it took.
TEST(ReaderTableRoom, ThreadsPastTheRoomGoOnceCountedAgain) {
  const struct {
    std::size_t slots, taken, threads, past;
  } cases[] = {
      {126, 63, 62, 0}, {126, 1 + 62 + 1 + 62, 62, 62},
      {126, 64, 7, 1},  {126, 70, 7, 7},
      {126, 100, 3, 3}, {126, 126, 0, 0},
      {5, 3, 1, 1},     {5, 2, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(threadsPastTheRoomRule(c.slots, c.taken, c.threads), c.past) << c.taken << " of " << c.slots;
    // What the count leaves keeps within the room that a run alone would have found.
    const std::size_t kept = c.threads - c.past, others = c.taken - c.threads;
    if (kept > 0) {
      EXPECT_LE(kept, threadsTheReaderTableHasRoomFor(c.slots, others));
    }
  }
}

}  // namespace
