/*
 * Counts the cores in the calling thread's affinity mask; where the kernel refuses the query,
 * answers 1.
 */
#include "store/snapshot/reading_threads.h"

#include <sched.h>

#include <algorithm>

namespace results_reader {

std::size_t usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
}

}  // namespace results_reader
