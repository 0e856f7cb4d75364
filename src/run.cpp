#include "run.h"

#include <exception>
#include <new>

#include "cli/command_line.h"
#include "modes/existence_check.h"
#include "modes/export_assembly.h"
#include "report/failure.h"
#include "store/objectbox_provider.h"
#include "store/results_repository.h"
#include "text/utf8.h"

namespace results_reader {

namespace {

// The first line stays one line of well-formed UTF-8, whatever the arguments or the library
// put into the failure's text, and so does each line of the stack, whatever names the
// system's tables hold, so that a caller can split the report into its lines.
std::string report(const std::string& text, const CallStack& stack) {
  return escapeForOneLine(text) + "\nStacktrace: " + stack.format(escapeForOneLine) + "\n";
}

std::string runModes(std::span<const std::string> arguments) {
  CommandLine line = parseCommandLine(arguments);
  ObjectBox provider(line.positionalAt(1, "the database directory"));
  ResultsRepository repository(provider);
  return (line.measurements ? runExport(line, repository) : runExistenceCheck(line, repository)) + "\n";
}

}  // namespace

std::string runTool(std::span<const std::string> arguments) {
  try {
    return runModes(arguments);
  } catch (const Failure& failure) {
    return report(failure.text(), failure.stack());
  } catch (const std::bad_alloc&) {
    return report("Out of Memory", CallStack::capture());
  } catch (const std::exception& failure) {
    return report(failure.what(), CallStack::capture());
  } catch (...) {
    return report("Unknown failure", CallStack::capture());
  }
}

}  // namespace results_reader
