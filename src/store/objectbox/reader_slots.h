#pragma once
// The store's reader table is full: the library refuses a read transaction, or an opening of
// the store, which needs one, until another reader's slot comes free. Both the store's
// opening and the snapshot's transactions meet it, so it is told here, beside the library's
// errors.
#include "store/objectbox/objectbox_error.h"

namespace results_reader {

// Whether the library refused a read transaction, or the store's opening, because every
// slot of the store's reader table was taken.
bool refusedForAFullReaderTable(const NativeError& refusal);
// Other readers' slots come free as their threads end, within a run's time: waits before
// attempt `attempt` + 1, longer after each, and returns false, at once, when the run has
// waited a second for slots already (the store's opening and the calling thread's
// transaction, which each need one, share the second). For the calling thread alone.
bool waitForAReaderSlot(int attempt);

}  // namespace results_reader
