#pragma once
// What the generators of the benchmark databases share: readings as an instrument stores
// them, and the writing of a new database with the tool's size limit, so that whatever is
// written here the tool can open.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "store/objectbox_provider.h"
#include "test_database.h"

namespace results_reader::bench {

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
    TestDatabase db(directory, ObjectBox::maxDatabaseSizeInKb);
    write(db);
    db.close();
  } catch (const std::exception& failure) {
    std::printf("writing the database failed: %s\n", failure.what());
    return 1;
  }
  return 0;
}

}  // namespace results_reader::bench
