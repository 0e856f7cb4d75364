#include "run.h"

#include <cstdlib>
#include <memory>
#include <variant>

#include "cli/command_line.h"
#include "modes/existence_check.h"
#include "modes/export_assembly.h"
#include "report/failure.h"
#include "store/objectbox_provider.h"
#include "store/results_repository.h"
#include "text/utf8.h"

namespace results_reader {

namespace {

// The failure's line, and its advice before it, each stay one line of well-formed UTF-8,
// whatever the arguments or the library put into them, and so does each line of the stack,
// whatever names the system's tables hold, so that a caller can split the report into its
// lines.
std::string report(const Failure& failure) {
  std::string text;
  if (!failure.advice().empty()) text = escapeForOneLine(failure.advice()) + "\n";
  return text + escapeForOneLine(failure.text()) + "\nStacktrace: " + failure.stack().format(escapeForOneLine) + "\n";
}

#if defined(RESULTS_READER_TEST_HOOKS)
// A build with the test hooks lets the tests choose how many readers the run reads with:
// RESULTS_READER_TEST_READERS=N. The tool as it ships reads no such variable.
StoreOptions storeOptions() {
  StoreOptions options;
  if (const char* readers = std::getenv("RESULTS_READER_TEST_READERS"))
    options.readers = static_cast<std::size_t>(std::strtoull(readers, nullptr, 10));
  return options;
}
#else
StoreOptions storeOptions() { return {}; }
#endif

// The run's store and its reads, kept from the run's first read until its reads are done,
// before its output is written.
struct RunStore {
  RunStore(const std::string& directory, const StoreOptions& options)
      : provider(directory, options), repository(provider) {}
  ObjectBox provider;
  ResultsRepository repository;  // goes first, with the snapshot's transactions
};
// Not destroyed as the process exits: the store is given back by `releaseStore` alone, when
// the entry point asks, and never by an exit that runs no more of the tool.
std::unique_ptr<RunStore>& runStore() {
  static auto* kept = new std::unique_ptr<RunStore>();
  return *kept;
}

JoinedText runModes(std::span<const std::string> arguments) {
  const Request request = parseCommandLine(arguments);
  runStore() = std::make_unique<RunStore>(request.directory, storeOptions());
  ResultsRepository& repository = runStore()->repository;
  if (const auto* check = std::get_if<ExistenceCheckRequest>(&request.mode))
    return JoinedText(TextBuffer(runExistenceCheck(*check, repository) + "\n"));
  JoinedText document = runExport(std::get<ExportRequest>(request.mode), repository);
  document.add("\n");
  return document;
}

}  // namespace

JoinedText runTool(std::span<const std::string> arguments) {
  try {
    return runModes(arguments);
  } catch (...) {
    return JoinedText(TextBuffer(report(currentFailure())));
  }
}

void releaseStore() noexcept { runStore().reset(); }

}  // namespace results_reader
