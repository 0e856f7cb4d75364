// The tool on damaged copies of a real store, made with fixed seeds: cut short, a page
// overwritten, bytes flipped. Each run must end in an answer of the right form or in the
// failure report (a crash inside the library included), with exit status 0, nothing on
// standard error, within a bounded time, and without a byte of the data file changed.
//
// Not always the intact store's answer: the store keeps no checksums, so a flipped byte in
// a stored value, or a damaged index page that hides a part of a list, reads as a store
// that holds other data, and no reader can tell.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "test_database.h"
#include "text/utf8.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t pageSize = 4096;

// Results 1 and 2 hold a sub-measurement of each storage generation between them, with
// their lists, and a discharging interval.
void writeStore(const std::string& directory) {
  TestDatabase db(directory);
  auto u = db.put(ResultDetailObject{.resultId = 1, .name = "U", .unit = "V"});
  for (int i = 0; i < 40; ++i)
    db.put(MeasureValuesObject{.precisionResolution = '2',
                               .originalValue = 0.25f * static_cast<float>(i),
                               .originalUnitPrefix = i % 2 == 0 ? "mili" : "none",
                               .resultDetailId = u,
                               .flawedResult = i % 3 == 0 ? "H" : "No"});
  auto i = db.put(ResultDetailObject{.resultId = 1, .name = "I", .unit = "A"});
  db.put(FlawedValueObject{.value = 0.5, .flawedResult = "L", .resultDetailId = i});
  db.put(ValueFormatterInfoObject{.prefix = "mili", .precision = 2, .bottom = 0.5, .top = 0.75, .resultDetailId = i});
  db.put(ResultDetailObject{.resultId = 2, .name = "T", .unit = "C", .flawedValuesString = "21.5,;22.75,H"});
  db.put(DischargingValuesObject{.resultId = 1, .start = 0.5f, .end = 2.5f});
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Damage {
  std::string name;
  std::string bytes;
};

// The damaged copies of `intact`. The generator's raw output is used, as the standard's
// distributions differ between implementations.
std::vector<Damage> damagedCopies(const std::string& intact) {
  std::vector<Damage> copies;
  const std::size_t size = intact.size();
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{100}, pageSize, 2 * pageSize, 3 * pageSize, size / 2, size - pageSize, size - 1})
    copies.push_back({"cut to " + std::to_string(cut) + " bytes", intact.substr(0, cut)});
  for (unsigned seed = 1; seed <= 10; ++seed) {
    std::mt19937 random(seed);
    std::string bytes = intact;
    const std::size_t page = random() % (size / pageSize);
    for (std::size_t at = page * pageSize; at < (page + 1) * pageSize; ++at) bytes[at] = static_cast<char>(random());
    copies.push_back({"page " + std::to_string(page) + " overwritten (seed " + std::to_string(seed) + ")", bytes});
  }
  for (unsigned seed = 101; seed <= 110; ++seed) {
    std::mt19937 random(seed);
    std::string bytes = intact;
    for (int n = 0; n < 16; ++n) bytes[random() % size] ^= static_cast<char>(1 + random() % 255);
    copies.push_back({"16 bytes flipped (seed " + std::to_string(seed) + ")", bytes});
  }
  return copies;
}

std::string exportSchemaCheck(const std::string& path, const std::string& out) {
  std::ofstream(path, std::ios::binary) << out;
  ToolRun check = runProcess({"python3", EXPORT_VALIDATOR, EXPORT_SCHEMA, path}, {});
  return check.exitStatus == 0 ? "" : check.out + check.err;
}

bool isReport(const std::string& out) {
  const std::size_t end = out.find('\n');
  return end != std::string::npos && out.compare(end + 1, 12, "Stacktrace: ") == 0;
}

TEST(DamagedStoreRun, EveryRunAnswersOrReportsAndLeavesTheDataFileAsItWas) {
  TempDir work;
  // A copy whose stored model the damage made look older is read from a copy, which stays.
  ToolTemporaryFolder temporary;
  writeStore(work / "intact");
  const std::string intact = readFile(work / "intact/data.mdb");
  ASSERT_GE(intact.size(), 4 * pageSize);
  const std::vector<std::vector<std::string>> commands = {{"DB", "1,2,3"}, {"-m", "DB", "1"}};
  std::vector<std::string> correct;
  for (std::vector<std::string> arguments : commands) {
    for (std::string& a : arguments)
      if (a == "DB") a = work / "intact";
    ToolRun run = runResultsReader(arguments);
    ASSERT_FALSE(isReport(run.out)) << run.out;
    correct.push_back(run.out);
  }
  ASSERT_EQ(correct[0], "true,true,false\n");

  const std::regex existenceLine("(true|false),(true|false),(true|false)\n");
  int runs = 0, asIntact = 0, otherAnswers = 0, reports = 0, crashes = 0;
  for (const Damage& damage : damagedCopies(intact)) {
    SCOPED_TRACE(damage.name);
    const std::string db = work / ("copy-" + std::to_string(runs));
    fs::create_directory(db);
    writeFile(db + "/data.mdb", damage.bytes);
    writeFile(db + "/lock.mdb", "");  // as beside a store, else the tool reads a copy of it
    for (std::vector<std::string> arguments : commands) {
      for (std::string& a : arguments)
        if (a == "DB") a = db;
      SCOPED_TRACE(::testing::PrintToString(arguments));
      ToolRun run =
          runProcess(temporary.toolCommand(), arguments, RunOptions{.workingDirectory = "", .timeoutMs = 60000});
      const bool isExport = arguments[0] == "-m";
      ++runs;
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(run.exitStatus, 0) << run.out;
      EXPECT_EQ(run.err, "");
      if (isReport(run.out)) {
        ++reports;
        EXPECT_NO_THROW(validateUtf8(firstLine(run.out))) << run.out;
        if (run.out.rfind("The database library crashed while reading the store", 0) == 0) ++crashes;
      } else if (run.out == correct[isExport ? 1 : 0]) {
        ++asIntact;
      } else {
        ++otherAnswers;
        if (isExport)
          EXPECT_EQ(exportSchemaCheck(work / "export.json", run.out), "") << run.out;
        else
          EXPECT_TRUE(std::regex_match(run.out, existenceLine)) << run.out;
      }
      EXPECT_TRUE(readFile(db + "/data.mdb") == damage.bytes) << "the data file was changed";
    }
  }
  std::cout << runs << " runs on damaged copies: " << asIntact << " answers as on the intact store, " << otherAnswers
            << " other answers, " << reports << " reports, of which " << crashes << " of a crash\n";
}

}  // namespace
