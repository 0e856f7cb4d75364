#include "store/objectbox/reader_slots.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace results_reader {

namespace {

// The library's code for a read transaction refused with "Could not begin read transaction
// (maximum of read transactions reached)", and the engine's own code, which a refused
// opening reports: "Could not open tx (-30790)".
constexpr int readerTableFullCode = 10102;
constexpr const char* readerTableFullStatus = "(-30790)";
constexpr std::chrono::milliseconds mostWaitedForSlots{1000};

}  // namespace

bool refusedForAFullReaderTable(const NativeError& refusal) {
  return refusal.code == readerTableFullCode || refusal.message.find(readerTableFullStatus) != std::string::npos;
}

bool waitForAReaderSlot(int attempt) {
  static std::chrono::milliseconds waited{0};
  if (waited >= mostWaitedForSlots) return false;
  const std::chrono::milliseconds pause{std::min(1 << std::min(attempt, 8), 200)};
  const std::chrono::milliseconds wait = std::min(pause, mostWaitedForSlots - waited);
  std::this_thread::sleep_for(wait);
  waited += wait;
  return true;
}

}  // namespace results_reader
