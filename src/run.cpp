#include "run.h"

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

// The run's store and its reads, kept from the run's first read until its reads are done,
// before its output is written.
struct RunStore {
  explicit RunStore(const std::string& directory) : provider(directory), repository(provider) {}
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
  runStore() = std::make_unique<RunStore>(request.directory);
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
