#pragma once
// How many threads a run may read the store on, its calling thread among them: no more than
// the cores the process may run on, and no more than a few of the slots of the store's
// reader table, which the writing software's own readers share.
#include <cstddef>

namespace results_reader {

inline constexpr std::size_t mostReaders = 8;

// The cores the process may run on, as its affinity says; at least 1.
std::size_t usableCores();

}  // namespace results_reader
