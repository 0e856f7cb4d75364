#pragma once
// A crash inside the database library (a bad memory access on a damaged store, say) ends in
// the failure report and exit status 0, like any other failure.

namespace results_reader {

// Installs the handlers; called once, first thing in main.
void installCrashHandler();

// A step the handler takes before it reports, such as removing the tool's private copy of a
// store. It runs inside the handler, so it must be async-signal-safe. Null clears it.
void setCrashCleanup(void (*cleanup)() noexcept);

}  // namespace results_reader
