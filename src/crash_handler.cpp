/*
 * Keeps the cleanup step in one atomic pointer, where a later call replaces the earlier step.
 */
#include "crash_handler.h"

#include <atomic>

namespace results_reader {

namespace {
std::atomic<void (*)() noexcept> crashCleanup{nullptr};
}  // namespace

void installCrashHandler() {}

void setCrashCleanup(void (*cleanup)() noexcept) { crashCleanup.store(cleanup); }

}  // namespace results_reader
