// Writes a store as an older version of the writing software wrote it, whose model holds
// the tool's first three entities alone, or the same objects with the tool's whole model,
// for timing the one against the other. Results 1, 2, 3 and so on, until data.mdb holds
// at least MEGABYTES: each with three sub-measurements (Voltage, Current, Power) of four
// measure values, and a discharging interval for every fourth.
//
//   make-older-database DIRECTORY MEGABYTES [current]     (DIRECTORY new or empty)
#include <cstdio>
#include <filesystem>
#include <string>

#include "test_database.h"

using namespace results_reader;

namespace {

constexpr std::uint64_t megabyte = 1 << 20;

void write(ObjectWriter& db, const std::string& dataFile, std::uint64_t size) {
  for (std::int64_t result = 1; std::filesystem::file_size(dataFile) < size;) {
    db.inOneTransaction([&] {
      for (const std::int64_t last = result + 10'000; result < last; ++result) {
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
    std::printf("usage: make-older-database DIRECTORY MEGABYTES [current]\n");
    return 2;
  }
  const std::string directory = argv[1];
  const std::uint64_t size = std::stoull(argv[2]) * megabyte;
  try {
    const ModelDefinition model = current ? getObjectBoxModel() : olderModel(3);
    ObjectWriter db(openWithModel(model, directory, (size + 512 * megabyte) / 1024));
    write(db, directory + "/data.mdb", size);
    closeStore(db.store());
  } catch (const std::exception& failure) {
    std::printf("writing the database failed: %s\n", failure.what());
    return 1;
  }
  return 0;
}
