// The tool on damaged copies of a real store: cut short, a page overwritten, bytes flipped,
// made with fixed seeds; and two made to show what the scan of the sub-measurements can see,
// a stored id changed and a page that the walk cannot pass. Each run must end in the intact
// store's answer or in the failure report (a crash inside the library included), with exit
// status 0, nothing on standard error, within a bounded time, and without a byte of the data
// file changed.
//
// But for the lists of an export: the store keeps no checksums, so a flipped byte in a
// stored value, or a damaged index page that hides a part of a list, reads as a store that
// holds other data, and no reader can tell. An export that differs from the intact one so
// must still hold each of its sub-measurements, name by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <span>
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

// The names of an export's entries, in order: what the scan of the sub-measurements decides.
std::vector<std::string> entryNames(const std::string& document) {
  static const std::regex entry("\\{\"submeasure\":\\[\\{\"name\":\"([^\"]*)\"");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), entry); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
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
        EXPECT_TRUE(isExport) << "an existence check that is not the intact store's: " << run.out;
        EXPECT_EQ(entryNames(run.out), entryNames(correct[1])) << run.out;
        EXPECT_EQ(exportSchemaCheck(work / "export.json", run.out), "") << run.out;
      }
      EXPECT_TRUE(readFile(db + "/data.mdb") == damage.bytes) << "the data file was changed";
    }
  }
  std::cout << runs << " runs on damaged copies: " << asIntact << " answers as on the intact store, " << otherAnswers
            << " exports whose lists differ, " << reports << " reports, of which " << crashes << " of a crash\n";
}

// 600 sub-measurements of results 1 to 24, 25 each, under the ids 1 to 600 in the store's
// order, each with a name of its own and a value in its text; a discharging interval for
// result 12.
void writeScanStore(const std::string& directory) {
  TestDatabase db(directory);
  for (int i = 0; i < 600; ++i)
    db.put(ResultDetailObject{
        .resultId = 1 + i / 25, .name = "R" + std::to_string(i + 1), .unit = "V", .flawedValuesString = "1.5,H"});
  db.put(DischargingValuesObject{.resultId = 12, .start = 1.5f, .end = 3.5f});
}

// Where the data file holds the bytes of the sub-measurement `id` of the scan store.
std::size_t placeOfRecord(const std::string& data, std::uint64_t id) {
  const std::vector<std::uint8_t> bytes =
      objectBytes(ResultDetailObject{.id = id,
                                     .resultId = 1 + static_cast<std::int64_t>(id - 1) / 25,
                                     .name = "R" + std::to_string(id),
                                     .unit = "V",
                                     .flawedValuesString = "1.5,H"});
  const std::size_t at = data.find(std::string(bytes.begin(), bytes.end()));
  EXPECT_NE(at, std::string::npos) << "record " << id << " not found in the data file";
  EXPECT_EQ(data.find(std::string(bytes.begin(), bytes.end()), at + 1), std::string::npos);
  return at;
}

TEST(DamagedStoreRun, DamageThatTheScanCanSeeIsReportedNeverAShorterAnswer) {
  TempDir work;
  writeScanStore(work / "intact");
  const std::string intact = readFile(work / "intact/data.mdb");
  const std::vector<std::string> existence = {"1,2,12,24,25,0"};
  const std::vector<std::string> exportOf12 = {"-m", "12"};
  const auto run = [](std::vector<std::string> arguments, const std::string& db) {
    arguments.insert(arguments.end() - 1, db);
    return runResultsReader(arguments).out;
  };
  ASSERT_EQ(run(existence, work / "intact"), "true,true,true,true,false,false\n");
  const std::string intactExport = run(exportOf12, work / "intact");
  ASSERT_EQ(entryNames(intactExport).size(), 25u) << intactExport;

  // Record 300's id, the first property, changed in its bytes to 300 + 2^40; the store's
  // order, by the ids the library keeps beside the bytes, stays as it was.
  std::string idChanged = intact;
  {
    const std::size_t at = placeOfRecord(intact, 300);
    const std::string id300("\x2c\x01\0\0\0\0\0\0", 8);
    const std::size_t field = idChanged.find(id300, at);
    ASSERT_LT(field, at + 64);
    idChanged[field + 5] = 1;
  }
  // The page that holds record 300 overwritten with bytes of a fixed seed: a walk from the
  // first record cannot pass it, while a seek still finds the last.
  std::string pageLost = intact;
  {
    std::mt19937 random(7);
    const std::size_t page = placeOfRecord(intact, 300) / pageSize;
    for (std::size_t at = page * pageSize; at < (page + 1) * pageSize; ++at) pageLost[at] = static_cast<char>(random());
  }
  const struct {
    std::string name;
    const std::string& bytes;
    std::string report;  // how the report begins, where it is known
  } cases[] = {
      {"a stored id changed", idChanged,
       "StorageException: The store is damaged: the walk of the ResultDetail objects finds id 1099511628076 where only "
       "ids from 300 to 600 can follow"},
      {"a page the walk cannot pass", pageLost, ""},
  };
  for (const auto& damage : cases) {
    SCOPED_TRACE(damage.name);
    const std::string db = work / damage.name;
    fs::create_directory(db);
    writeFile(db + "/data.mdb", damage.bytes);
    for (const auto& [arguments, correct] :
         {std::pair{existence, run(existence, work / "intact")}, std::pair{exportOf12, intactExport}}) {
      const std::string out = run(arguments, db);
      if (out == correct) continue;
      ASSERT_TRUE(isReport(out)) << "an answer that is not the intact store's: " << out;
      EXPECT_EQ(firstLine(out).substr(0, damage.report.size()), damage.report);
    }
  }
}

}  // namespace
