#pragma once
// What the generators of the benchmark databases share: a write transaction that the
// test support's puts join, and readings as an instrument stores them.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "objectbox_provider.h"
#include "test_database.h"

namespace results_reader::bench {

// Each put of the writer commits on its own; inside one write transaction of the thread,
// the puts join it instead, which makes a million objects a matter of seconds.
class WriteTransaction {
public:
  explicit WriteTransaction(OBX_store* store) {
    static const auto begin = reinterpret_cast<OBX_txn* (*)(OBX_store*)>(obxSymbol("obx_txn_write"));
    transaction_ = begin != nullptr ? begin(store) : nullptr;
    if (transaction_ == nullptr) throw std::runtime_error("obx_txn_write failed");
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction() {
    if (transaction_ != nullptr) obx().obx_txn_close(transaction_);  // not committed
  }

  void commit() {
    static const auto success = reinterpret_cast<int (*)(OBX_txn*)>(obxSymbol("obx_txn_success"));
    const int status = success(transaction_);
    transaction_ = nullptr;
    if (status != 0) throw std::runtime_error("obx_txn_success failed: " + std::to_string(status));
  }

private:
  OBX_txn* transaction_;
};

// A new store in `directory`, written one transaction at a time (`put` stays the writer's
// own), with the tool's size limit, so that whatever is written here the tool can open.
class BenchDatabase : public ObjectWriter {
public:
  explicit BenchDatabase(const std::string& directory)
      : ObjectWriter(openStore(directory, ObjectBox::maxDatabaseSizeInKb, StoreAccess::ReadWrite)) {}
  ~BenchDatabase() { close(); }
  BenchDatabase(const BenchDatabase&) = delete;
  BenchDatabase& operator=(const BenchDatabase&) = delete;

  OBX_store* store() const { return store_; }
  void close() {
    if (store_ != nullptr) closeStore(store_);
    store_ = nullptr;
  }
};

// A reading as an instrument stores it: a float with a few decimals.
inline float reading(std::mt19937_64& random, double low, double high, int decimals) {
  std::uniform_real_distribution<double> range(low, high);
  double scale = 1.0;
  for (int d = 0; d < decimals; ++d) scale *= 10.0;
  return static_cast<float>(static_cast<double>(static_cast<std::int64_t>(range(random) * scale)) / scale);
}

inline std::string numbered(const char* stem, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d", stem, n);
  return text;
}

// The main of a generator: writes the database into the folder of the one argument (new
// or empty) with `write`, and returns the process's status.
template <class Write>
int generateDatabase(int argc, char** argv, const char* program, Write&& write) {
  if (argc != 2) {
    std::printf("usage: %s DIRECTORY (a new or empty folder)\n", program);
    return 2;
  }
  const std::string directory = argv[1];
  if (std::filesystem::exists(directory) && !std::filesystem::is_empty(directory)) {
    std::printf("%s is not empty; the database goes into a new folder\n", directory.c_str());
    return 2;
  }
  try {
    BenchDatabase db(directory);
    write(db);
    db.close();
  } catch (const std::exception& failure) {
    std::printf("writing the database failed: %s\n", failure.what());
    return 1;
  }
  return 0;
}

}  // namespace results_reader::bench
