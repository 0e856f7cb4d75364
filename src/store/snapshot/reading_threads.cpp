#include "store/snapshot/reading_threads.h"

#include <algorithm>

namespace results_reader {

namespace {

// Readers beside the calling thread cost the run about as much as reading this many objects
// does: the threads, their transactions, and the kernel's work for a process of several
// threads (measured on the scan of the sub-measurements; bench/README.md).
constexpr std::uint64_t objectsThatThreadsCost = 16384;

}  // namespace

std::size_t threadsTheReaderTableHasRoomFor(std::size_t slots, std::size_t taken) {
  // free - threads >= slots / 2
  const std::size_t free = slots - std::min(slots, taken);
  return 2 * free > slots ? (2 * free - slots) / 2 : 0;
}

std::size_t threadsPastTheRoomRule(std::size_t slots, std::size_t taken, std::size_t threads) {
  // free + past >= slots / 2, with free = slots - taken
  const std::size_t free = slots - std::min(slots, taken);
  const std::size_t past = 2 * free >= slots ? 0 : (slots - 2 * free + 1) / 2;
  return std::min(past, threads);
}

std::size_t readersWorth(std::uint64_t objects) {
  // K readers spare the calling thread the reading of objects * (1 - 1/K), and more readers
  // spare it more: all that may run pay off, or none does.
  const std::size_t most = std::min(usableCores(), mostReaders);
  if (most < 2 || objects - objects / most < objectsThatThreadsCost) return 1;
  return most;
}

}  // namespace results_reader
