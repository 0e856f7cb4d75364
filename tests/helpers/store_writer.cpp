// A second process on a test's store, for what one process cannot show of another:
//   store-writer DIRECTORY hold                 opens the store for writing, begins a write
//                                               transaction, prints "holding", and keeps it
//                                               until its standard input closes (at most ten
//                                               minutes), then drops it unwritten
//   store-writer DIRECTORY commit-older         opens the store with the model of an older
//                                               version of the writing software (its first
//                                               entity alone), prints "committing", and
//                                               commits a DischargingValues of result 8 after
//                                               another until its standard input closes
//   store-writer DIRECTORY commit-updates       writes the store of WriterProcess::committingUpdates
//                                               anew, prints "committing", and commits its
//                                               updates one after another until its standard
//                                               input closes
//   store-writer DIRECTORY commit-every MS      opens the store with the tool's model, prints
//                                               "committing", and commits a DischargingValues
//                                               of result -1 every MS milliseconds until its
//                                               standard input closes (the benchmarks' writer)
//   store-writer DIRECTORY read                 opens the store, holds 100 read transactions,
//                                               one on each of 100 threads, prints "reading",
//                                               and reads in them again and again until its
//                                               standard input closes; meanwhile, as a new
//                                               reader of the writing software would, begins a
//                                               transaction on a new thread every millisecond,
//                                               and at the end prints "refused N of M": how
//                                               many of them the library refused
// It loads the library from beside itself, as the tests do.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "second_writer.h"
#include "store/format/model.h"
#include "store/objectbox/handles.h"
#include "store/objectbox/objectbox_api.h"
#include "test_database.h"

using namespace results_reader;

namespace {

// False once standard input has closed, or ten minutes after the first call: a test that
// hangs leaves no writer behind for long, and a test's runs under the sanitizers, several
// times slower, still meet the writer at work.
bool standardInputOpen(int waitMilliseconds) {
  static const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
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

int commitEvery(const std::string& directory, int milliseconds) {
  TestDatabase db(directory);
  std::printf("committing\n");
  std::fflush(stdout);
  while (standardInputOpen(milliseconds)) db.put(DischargingValuesObject{.resultId = -1, .start = 0.0f, .end = 1.0f});
  return 0;
}

// The store that WriterProcess::committingUpdates describes, as commit `n` leaves it: the
// first write gives out the ids in order, and each later one puts the same objects again.
class UpdatedStore {
public:
  explicit UpdatedStore(ObjectWriter& writer) : writer_(writer) {}

  void commit(int n) {
    writer_.inOneTransaction([&] {
      next_ = 0;
      const std::int64_t moving = n % 2 == 1 ? 2 : 1;
      put(ResultDetailObject{.resultId = moving, .name = "P"});
      for (int i = 0; i < 100; ++i) put(ResultDetailObject{.resultId = 1000 + i, .name = "filler"});
      const std::string unit = "u" + std::to_string(n);
      for (const char* name : {"a", "b", "c"}) {
        const std::uint64_t record = put(ResultDetailObject{.resultId = 7, .name = name, .unit = unit});
        for (int i = 0; i < 20; ++i)
          put(MeasureValuesObject{.precisionResolution = '0',
                                  .originalValue = static_cast<float>(n),
                                  .originalUnitPrefix = "none",
                                  .resultDetailId = record,
                                  .flawedResult = "No"});
      }
      for (int i = 0; i < 100; ++i) put(ResultDetailObject{.resultId = 2000 + i, .name = "filler"});
      put(ResultDetailObject{.resultId = moving, .name = "Q"});
      put(DischargingValuesObject{.resultId = 7, .start = static_cast<float>(n), .end = static_cast<float>(n)});
    });
  }

private:
  // Puts the next object of the store under the id it had in the commit before; returns it.
  template <class Object>
  std::uint64_t put(Object object) {
    if (next_ == ids_.size()) ids_.push_back(0);
    object.id = ids_[next_];
    ids_[next_] = writer_.put(object);
    return ids_[next_++];
  }

  ObjectWriter& writer_;
  std::vector<std::uint64_t> ids_;  // in the order the objects are written
  std::size_t next_ = 0;
};

int commitUpdates(const std::string& directory) {
  TestDatabase db(directory);
  UpdatedStore store(db);
  store.commit(0);
  std::printf("committing\n");
  std::fflush(stdout);
  for (int n = 1; standardInputOpen(0); ++n) store.commit(n);
  return 0;
}

int keepReading(const std::string& directory) {
  TestDatabase db(directory);
  constexpr int readers = 100;
  std::atomic<bool> reading = true;
  std::atomic<int> open = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < readers; ++i)
    threads.emplace_back([&] {
      bool counted = false;
      while (reading) {
        // The thread keeps its slot between its transactions.
        TransactionOwner transaction(obx().obx_txn_read(db.store()));
        if (transaction) {
          CursorOwner cursor(obx().obx_cursor(transaction.get(), ResultDetailObject::entityId));
          const void* data = nullptr;
          std::size_t size = 0;
          obx().obx_cursor_first(cursor.get(), &data, &size);
          if (!counted) ++open;
          counted = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  while (open < readers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("reading\n");
  std::fflush(stdout);
  int asked = 0, refused = 0;
  while (standardInputOpen(1)) {
    // A thread that ends gives its slot back.
    std::thread([&] {
      ++asked;
      if (TransactionOwner(obx().obx_txn_read(db.store())) == nullptr) ++refused;
    }).join();
  }
  reading = false;
  for (std::thread& thread : threads) thread.join();
  std::printf("refused %d of %d\n", refused, asked);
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
    if (argc == 3 && std::string(argv[2]) == WriterProcess::committingUpdates) return commitUpdates(argv[1]);
    if (argc == 3 && std::string(argv[2]) == WriterProcess::keepingReading) return keepReading(argv[1]);
    if (argc == 4 && std::string(argv[2]) == "commit-every") return commitEvery(argv[1], std::stoi(argv[3]));
    std::fprintf(stderr,
                 "usage: store-writer DIRECTORY hold | commit-older | commit-updates | commit-every MS | read\n");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "store-writer: %s\n", failure.what());
  }
  return 1;
}
