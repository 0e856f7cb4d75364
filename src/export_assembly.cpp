/*
 * Raises an UnsupportedOperation Failure on every call, reading neither argument.
 */
#include "export_assembly.h"

#include "failure.h"

std::string runExport(const CommandLine&, ResultsRepository&) {
  throw Failure(FailureKind::UnsupportedOperation, "export not built yet");
}
