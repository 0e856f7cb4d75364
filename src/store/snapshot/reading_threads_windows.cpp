/*
 * Counts the set bits of the process's affinity mask, so 0b1011 gives 3; a failed query or zero
 * mask gives 1.
 */
#include "store/snapshot/reading_threads.h"

#include <windows.h>

#include <bit>

namespace results_reader {

std::size_t usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process)));
}

}  // namespace results_reader
