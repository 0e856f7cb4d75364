// One export timed in one process, without the process's start and end: the query of the
// result's records alone, then the whole export (the query, the lists read, decoded,
// accumulated and encoded name by name, the document joined) on every core the process may
// use, and held to one core. The whole process's time beside these shows what starting,
// loading the library, opening the store and ending cost.
//
//   export-phases DIRECTORY ID [ROUNDS]      prints the best of ROUNDS (default 5) of each
//
// The store is opened before the first round, so no round pays for it.
#include <malloc.h>
#include <sched.h>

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
#include "store/snapshot/reading_threads.h"

using namespace results_reader;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class Run>
double bestOf(int rounds, Run&& run) {
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point start = Clock::now();
    run();
    best = std::min(best, millisecondsSince(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: export-phases DIRECTORY ID [ROUNDS]\n", stdout);
    return 2;
  }
  // Freed blocks kept for reuse, as the tool's entry point keeps them (main_linux.cpp).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::vector<std::string> arguments{"-m", argv[1], argv[2]};
  try {
    const Request request = parseCommandLine(arguments);
    const ExportRequest& exportRequest = std::get<ExportRequest>(request.mode);
    ObjectBox provider(request.directory);
    ResultsRepository repository(provider);
    provider.store();  // opens the store

    const double query = bestOf(rounds, [&] { repository.getResultRecords(exportRequest.resultId); });
    std::size_t bytes = 0;
    const std::size_t cores = usableCores();
    const double all = bestOf(rounds, [&] { bytes = runExport(exportRequest, repository).size(); });
    // Held to the core it runs on now.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::fputs("could not hold the process to one core\n", stdout);
    const double single = bestOf(rounds, [&] { runExport(exportRequest, repository); });
    std::printf(
        "records query %.1f ms; whole export %.1f ms on %zu cores, %.1f ms on 1; %zu bytes of JSON (best of %d)\n",
        query, all, cores, single, bytes, rounds);
  } catch (const Failure& failure) {
    std::printf("%s\n", failure.text().c_str());
    return 1;
  }
  return 0;
}
