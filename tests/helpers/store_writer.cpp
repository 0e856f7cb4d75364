// A second process on a test's store, for what one process cannot show of another:
//   store-writer DIRECTORY hold                 opens the store for writing, begins a write
//                                               transaction, prints "holding", and keeps it
//                                               until its standard input closes (at most a
//                                               minute), then drops it unwritten
//   store-writer DIRECTORY commit-older         opens the store with the model of an older
//                                               version of the writing software (its first
//                                               entity alone), prints "committing", and
//                                               commits a DischargingValues of result 8 after
//                                               another until its standard input closes
// It loads the library from beside itself, as the tests do.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include <stdexcept>

#include "store/format/model.h"
#include "store/objectbox/objectbox_api.h"
#include "test_database.h"

using namespace results_reader;

namespace {

// False once standard input has closed, or a minute after the first call.
bool standardInputOpen(int waitMilliseconds) {
  static const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  pollfd in{0, POLLIN, 0};
  char byte;
  if (poll(&in, 1, waitMilliseconds) > 0 && read(0, &byte, 1) <= 0) return false;
  return std::chrono::steady_clock::now() < end;
}

void waitForStandardInputToClose() {
  while (standardInputOpen(100)) {
  }
}

int commitOlder(const std::string& directory) {
  OBX_store* store = openWithModel(olderModel(), directory);
  ObjectWriter writer(store);
  std::printf("committing\n");
  std::fflush(stdout);
  while (standardInputOpen(0)) writer.put(DischargingValuesObject{.resultId = 8, .start = 0.0f, .end = 1.0f});
  closeStore(store);
  return 0;
}

int hold(const std::string& directory) {
  TestDatabase db(directory);
  {
    const WriteTransaction held(db.store());  // dropped, never committed
    std::printf("holding\n");
    std::fflush(stdout);
    waitForStandardInputToClose();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[2]) == "hold") return hold(argv[1]);
    if (argc == 3 && std::string(argv[2]) == "commit-older") return commitOlder(argv[1]);
    std::fprintf(stderr, "usage: store-writer DIRECTORY hold | commit-older | put-measure-value ID\n");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "store-writer: %s\n", failure.what());
  }
  return 1;
}
