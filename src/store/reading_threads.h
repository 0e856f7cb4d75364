#pragma once
// How many read transactions a run reads in side by side, its calling thread's among them:
// no more than the cores the process may run on, no more than a few of the slots of the
// store's reader table, which the writing software's own readers share, and only as many
// as pay off for the objects there are to read.
#include <cstddef>
#include <cstdint>

namespace results_reader {

inline constexpr std::size_t mostReaders = 8;

// For reading `objects` stored objects: 1 (the calling thread alone) for a few, up to
// mostReaders for many.
std::size_t readersWorth(std::uint64_t objects);

// The cores the process may run on, as its affinity says; at least 1.
std::size_t usableCores();

}  // namespace results_reader
