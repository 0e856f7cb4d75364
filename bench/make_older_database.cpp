// Writes a store as an older version of the writing software wrote it, whose model holds
// the tool's first three entities alone, or the same objects with the tool's whole model,
// for timing the one against the other. Results 1, 2, 3 and so on, until data.mdb holds
// at least MEGABYTES, or RESULTS of them: each with three sub-measurements (Voltage,
// Current, Power) of four measure values, and a discharging interval for every fourth.
//
//   make-older-database DIRECTORY MEGABYTES [current]     (DIRECTORY new or empty)
//   make-older-database DIRECTORY RESULTSr [current]      (a small store, for damaged copies)
#include <cstdio>
#include <filesystem>
#include <string>

#include "test_database.h"

using namespace results_reader;

namespace {

constexpr std::uint64_t megabyte = 1 << 20;

void write(ObjectWriter& db, const std::string& dataFile, std::uint64_t size, std::int64_t results) {
  for (std::int64_t result = 1; results > 0 ? result <= results : std::filesystem::file_size(dataFile) < size;) {
    db.inOneTransaction([&] {
      for (const std::int64_t last = result + (results > 0 ? results : 10'000); result < last; ++result) {
        for (const char* name : {"Voltage", "Current", "Power"}) {
          const std::uint64_t detail =
              db.put(ResultDetailObject{.resultId = result, .resultName = "Routine test", .name = name, .unit = "V"});
          for (int i = 0; i < 4; ++i)
            db.put(MeasureValuesObject{.precisionResolution = '2',
                                       .originalValue = 0.5f * static_cast<float>(i),
                                       .originalUnitPrefix = "mili",
                                       .resultDetailId = detail,
                                       .flawedResult = i == 3 ? "TooHigh" : "No"});
        }
        if (result % 4 == 0) db.put(DischargingValuesObject{.resultId = result, .start = 0.5f, .end = 2.5f});
      }
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool current = argc == 4 && std::string(argv[3]) == "current";
  if (argc != 3 && !current) {
    std::printf("usage: make-older-database DIRECTORY MEGABYTES|RESULTSr [current]\n");
    return 2;
  }
  const std::string directory = argv[1];
  const std::string amount = argv[2];
  const std::int64_t results = amount.ends_with('r') ? std::stoll(amount) : 0;
  const std::uint64_t size = results > 0 ? 0 : std::stoull(amount) * megabyte;
  try {
    const ModelDefinition model = current ? getObjectBoxModel() : olderModel(3);
    ObjectWriter db(openWithModel(model, directory, (size + 512 * megabyte) / 1024));
    write(db, directory + "/data.mdb", size, results);
    closeStore(db.store());
  } catch (const std::exception& failure) {
    std::printf("writing the database failed: %s\n", failure.what());
    return 1;
  }
  return 0;
}
