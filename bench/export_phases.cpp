// The two halves of one export, timed apart in one process: assembling the document (the
// library's queries, backlink reads and object gets, the decoding and the accumulation of
// the values) and encoding it as JSON text. The encoding alone, set beside the engine
// floor's whole run, bounds how close the export can come to that floor.
//
//   export-phases DIRECTORY ID [ROUNDS]      prints the best of ROUNDS (default 5) per half
//
// The store is opened before the first round, so no round pays for it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "modes/export_assembly.h"
#include "report/failure.h"
#include "store/objectbox_provider.h"
#include "store/results_repository.h"
#include "text/json_writer.h"

using namespace results_reader;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: export-phases DIRECTORY ID [ROUNDS]\n", stdout);
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::vector<std::string> arguments{"-m", argv[1], argv[2]};
  try {
    const Request request = parseCommandLine(arguments);
    ObjectBox provider(request.directory);
    ResultsRepository repository(provider);
    provider.store();  // opens the store

    double assembling = 1e300, encoding = 1e300;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
      const Clock::time_point start = Clock::now();
      const MeasurementDataOutput document = assembleExport(std::get<ExportRequest>(request.mode), repository);
      assembling = std::min(assembling, millisecondsSince(start));

      const Clock::time_point encodingStart = Clock::now();
      JsonWriter writer;
      writer.write(document);
      encoding = std::min(encoding, millisecondsSince(encodingStart));
      bytes = writer.text().size();
    }
    std::printf("assembling %.1f ms, encoding %.1f ms, %zu bytes of JSON (best of %d)\n", assembling, encoding, bytes,
                rounds);
  } catch (const Failure& failure) {
    std::printf("%s\n", failure.text().c_str());
    return 1;
  }
  return 0;
}
