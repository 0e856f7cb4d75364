#pragma once
// A crash inside the database library (a bad memory access on a damaged store, say) ends in
// the failure report and exit status 0, like any other failure.

namespace results_reader {

// Installs the handlers; called once, first thing in main.
void installCrashHandler();

// Gives the calling thread, one that reads the store beside the main thread, a stack of its
// own for the handler while it lives, so that a crash on its used-up stack is reported too.
void prepareThreadForCrashes();

}  // namespace results_reader
