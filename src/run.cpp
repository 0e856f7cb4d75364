#include "run.h"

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

JoinedText runModes(std::span<const std::string> arguments) {
  const Request request = parseCommandLine(arguments);
  ObjectBox provider(request.directory);
  ResultsRepository repository(provider);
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

}  // namespace results_reader
