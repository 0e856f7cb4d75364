// A second process on a test's store, for what one process cannot show of another:
//   store-writer DIRECTORY hold                 opens the store for writing, begins a write
//                                               transaction, prints "holding", and keeps it
//                                               until its standard input closes (at most a
//                                               minute), then drops it unwritten
//   store-writer DIRECTORY put-measure-value ID puts a MeasureValues whose relation points
//                                               at ResultDetail ID; prints its id
// It loads the library from beside itself, as the tests do.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include <stdexcept>

#include "native/objectbox_api.h"
#include "test_database.h"

using namespace results_reader;

namespace {

void waitForStandardInputToClose() {
  pollfd in{0, POLLIN, 0};
  char byte;
  for (int waited = 0; waited < 60000; waited += 100) {
    if (poll(&in, 1, 100) > 0 && read(0, &byte, 1) <= 0) return;
  }
}

int hold(const std::string& directory) {
  TestDatabase db(directory);
  // The writing half of the library: the tool never declares it.
  auto begin = reinterpret_cast<OBX_txn* (*)(OBX_store*)>(obxSymbol("obx_txn_write"));
  OBX_txn* transaction = begin != nullptr ? begin(db.store()) : nullptr;
  if (transaction == nullptr) throw std::runtime_error("no write transaction");
  std::printf("holding\n");
  std::fflush(stdout);
  waitForStandardInputToClose();
  obx().obx_txn_close(transaction);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[2]) == "hold") return hold(argv[1]);
    if (argc == 4 && std::string(argv[2]) == "put-measure-value") {
      TestDatabase db(argv[1]);
      std::printf("%llu\n", static_cast<unsigned long long>(
                                db.put(MeasureValuesObject{.resultDetailId = std::stoull(argv[3])})));
      return 0;
    }
    std::fprintf(stderr, "usage: store-writer DIRECTORY hold | put-measure-value ID\n");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "store-writer: %s\n", failure.what());
  }
  return 1;
}
