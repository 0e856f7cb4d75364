#pragma once
// How many read transactions a run reads in side by side, its calling thread's among them:
// no more than the cores the process may run on, only as many as pay off for the objects
// there are to read, and reading threads only where the store's reader table, which the
// writing software's own readers share, keeps room for them.
#include <cstddef>
#include <cstdint>

namespace results_reader {

inline constexpr std::size_t mostReaders = 8;

// For work as costly as the scan's reading of `objects` stored objects: 1 (the calling
// thread alone) where threads would not pay off, otherwise as many as may run. Costlier
// work per object counts as more objects.
std::size_t readersWorth(std::uint64_t objects);

// How many reading threads, each taking a slot of a reader table of `slots` of which
// `taken` are taken (the calling thread's among them), leave at least half of the table
// free; so never its last free slots.
std::size_t threadsTheReaderTableHasRoomFor(std::size_t slots, std::size_t taken);

// How many of a run's `threads` reading threads, which hold their slots now, to let go so
// that the table of `slots`, of which `taken` are taken (theirs and the calling thread's
// among them), is left at least half free again: runs that counted the room at the same
// moment each found the room that the others took. At most `threads`.
std::size_t threadsPastTheRoomRule(std::size_t slots, std::size_t taken, std::size_t threads);

// The cores the process may run on, as its affinity says; at least 1.
std::size_t usableCores();

}  // namespace results_reader
