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

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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
// result 12. With `values`, each has one measure value of its own too, flawed, under the
// same id, holding the id and a quarter.
void writeScanStore(const std::string& directory, bool values = false) {
  TestDatabase db(directory);
  for (int i = 0; i < 600; ++i) {
    const std::uint64_t detail = db.put(ResultDetailObject{
        .resultId = 1 + i / 25, .name = "R" + std::to_string(i + 1), .unit = "V", .flawedValuesString = "1.5,H"});
    if (values)
      db.put(MeasureValuesObject{.precisionResolution = '2',
                                 .originalValue = static_cast<float>(i + 1) + 0.25f,
                                 .originalUnitPrefix = "none",
                                 .resultDetailId = detail,
                                 .flawedResult = "H"});
  }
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

// The engine's tree of pages, as the meta page of the later commit roots it. A page has a
// header of 16 bytes, its flags at byte 10 and the end of its node offsets at byte 12; a node
// has a header of 8 bytes, for a branch page its child's number in bytes 0 to 5, and the size
// of its key at byte 6, then its key.
class PageTree {
public:
  explicit PageTree(const std::string& data) : data_(data) {
    const std::size_t meta = bytes(pageSize + 144, 8) > bytes(144, 8) ? pageSize : 0;
    walk(bytes(meta + 128, 8));
  }

  struct Node {
    std::size_t page;
    std::size_t key;  // where its key begins in the file
    std::size_t keySize;
  };
  // The nodes of the branch pages and those of the leaf pages, each in the tree's order.
  std::vector<Node> branches, leaves;

private:
  std::uint64_t bytes(std::size_t at, int count) const {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data_.at(at + i));
    return value;
  }
  void walk(std::uint64_t page) {
    const std::size_t at = page * pageSize;
    const bool branch = (bytes(at + 10, 2) & 1) != 0;
    for (std::size_t offset = at + 16; offset < at + bytes(at + 12, 2); offset += 2) {
      const std::size_t node = at + bytes(offset, 2);
      (branch ? branches : leaves).push_back({page, node + 8, bytes(node + 6, 2)});
      if (branch) walk(bytes(node, 4) | bytes(node + 4, 2) << 32);
    }
  }
  const std::string& data_;
};

// The key under which the store keeps object `id` of the entity, as long as `size` with
// zero bytes after it.
std::string keyOf(obx_schema_id entity, std::uint32_t id, std::size_t size = 8) {
  std::string key = {'\x18',
                     '\0',
                     '\0',
                     static_cast<char>(entity << 2),
                     static_cast<char>(id >> 24),
                     static_cast<char>(id >> 16),
                     static_cast<char>(id >> 8),
                     static_cast<char>(id)};
  key.resize(std::max(size, key.size()), '\0');
  return key;
}

// The id of the object whose key a node holds, where it is one of the entity's.
std::optional<std::uint32_t> idOfKey(const std::string& data, const PageTree::Node& node, obx_schema_id entity) {
  if (node.keySize != 8 || data.compare(node.key, 4, keyOf(entity, 0), 0, 4) != 0) return std::nullopt;
  std::uint32_t id = 0;
  for (int i = 4; i < 8; ++i) id = id << 8 | static_cast<unsigned char>(data[node.key + i]);
  return id;
}

// Damage that misleads a seek or a get where the walk of the scan, and a fresh cursor, still
// find the objects (as the library's own queries do), made in the store of writeScanStore.
// On one reader, which walks the whole scan, each run must give the intact store's answer;
// on eight, several times, as the threads' share of the ranges varies, that answer or the
// report:
// - the branch key that leads past the page of the last sub-measurements changed to the key
//   of the fifth on that page, with zero bytes after it: seeks of the ids after it from the
//   root find none, so the search for the last id settles on it, while a cursor that stands
//   on that page finds the next one there, and so does the walk;
// - the branch key of a page of sub-measurements in the middle raised by 22 ids: seeks of
//   those ids from the root land a page early, while a cursor standing on that page finds
//   them where they are; the threads' ranges begin and end there, seeking from either;
// - the key of the last measure value on a page of them changed to a higher one: a cursor
//   standing on that page looks for every id up to that key on that page alone, and misses
//   the values on the pages after it, which a fresh cursor finds. That value itself is lost
//   to every reader (its sub-measurement is then of the text's generation), on any number of
//   readers, and nothing else.
TEST(DamagedStoreRun, ACursorThatDamageMisleadsLosesNothingThatTheWalkOrAFreshCursorFinds) {
  TempDir work;
  writeScanStore(work / "intact", true);
  const std::string intact = readFile(work / "intact/data.mdb");
  const PageTree tree(intact);
  constexpr obx_schema_id details = schema::ResultDetail::entity, values = schema::MeasureValues::entity;
  // The branch nodes of the sub-measurements' pages, with the first id of each, in order.
  std::vector<std::pair<PageTree::Node, std::uint32_t>> detailPages;
  for (const PageTree::Node& node : tree.branches)
    if (const std::optional<std::uint32_t> id = idOfKey(intact, node, details)) detailPages.emplace_back(node, *id);
  ASSERT_GE(detailPages.size(), 8u);

  std::string lastIdMisjudged = intact;
  {
    const PageTree::Node& last = detailPages.back().first;
    const auto at = std::find_if(tree.branches.begin(), tree.branches.end(),
                                 [&](const PageTree::Node& node) { return node.key == last.key; });
    const auto after =
        std::find_if(at + 1, tree.branches.end(), [&](const PageTree::Node& node) { return node.page == last.page; });
    ASSERT_NE(after, tree.branches.end()) << "no page after the last sub-measurements' below the same branch";
    lastIdMisjudged.replace(after->key, after->keySize, keyOf(details, detailPages.back().second + 4, after->keySize));
  }
  std::string branchKeyRaised = intact;
  std::uint32_t raised = 0;  // the first id of the page whose key was raised
  {
    const auto middle =
        std::find_if(detailPages.begin(), detailPages.end(), [](const auto& page) { return page.second > 300; });
    ASSERT_NE(middle + 1, detailPages.end());
    ASSERT_GT((middle + 1)->second, middle->second + 22);
    raised = middle->second;
    branchKeyRaised.replace(middle->first.key, 8, keyOf(details, raised + 22));
  }
  std::string listKeyRaised = intact;
  std::uint32_t lost = 0;  // the measure value whose key was changed, and its sub-measurement
  {
    // The last value on a page of them in the middle that is not the last of its result.
    for (std::size_t i = 0; i + 1 < tree.leaves.size() && lost == 0; ++i) {
      const std::optional<std::uint32_t> id = idOfKey(intact, tree.leaves[i], values);
      if (id && *id > 300 && *id % 25 != 0 && tree.leaves[i + 1].page != tree.leaves[i].page &&
          idOfKey(intact, tree.leaves[i + 1], values) == *id + 1) {
        lost = *id;
        listKeyRaised.replace(tree.leaves[i].key, 8, keyOf(values, 0x7fffffff));
      }
    }
    ASSERT_NE(lost, 0u) << "no page of measure values ends before the last value of a result";
  }
  const auto exportOf = [](std::uint32_t detail) { return std::to_string(1 + (detail - 1) / 25); };
  const struct {
    std::string name;
    const std::string& bytes;
    std::vector<std::vector<std::string>> commands;  // "DB" stands for the store
  } cases[] = {
      {"the last id misjudged", lastIdMisjudged, {{"DB", "1,23,24,25"}, {"-m", "DB", "24"}}},
      {"a branch key raised",
       branchKeyRaised,
       {{"DB", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25"},
        {"-m", "DB", exportOf(raised + 11)}}},
      {"a measure value's key raised", listKeyRaised, {{"-m", "DB", exportOf(lost)}}},
  };
  for (const auto& damage : cases) {
    SCOPED_TRACE(damage.name);
    const std::string db = work / damage.name;
    fs::create_directory(db);
    writeFile(db + "/data.mdb", damage.bytes);
    writeFile(db + "/lock.mdb", "");
    for (std::vector<std::string> arguments : damage.commands) {
      std::vector<std::string> onIntact = arguments;
      for (std::string& a : arguments)
        if (a == "DB") a = db;
      for (std::string& a : onIntact)
        if (a == "DB") a = work / "intact";
      const std::string correct = runResultsReader(onIntact).out;
      SCOPED_TRACE(::testing::PrintToString(arguments));
      for (int readers : {1, 8, 8, 8, 8, 8}) {
        const std::string out = runProcess(toolCommandWithReaders(readers), arguments).out;
        if (&damage.bytes == &listKeyRaised) {
          // Every value but the lost one, on one thread or on several.
          ASSERT_FALSE(isReport(out)) << out;
          for (std::uint32_t detail = 1 + (lost - 1) / 25 * 25; detail <= (lost - 1) / 25 * 25 + 25; ++detail)
            if (detail != lost) {
              EXPECT_NE(out.find("{\"value\":" + std::to_string(detail) + ".25,"), std::string::npos)
                  << "the value of sub-measurement " << detail << " is missing: " << out;
            }
        } else if (readers == 1) {
          EXPECT_EQ(out, correct);
        } else if (out != correct) {
          EXPECT_TRUE(isReport(out)) << readers << " readers: an answer that is not the intact store's: " << out;
        }
      }
    }
  }
}

}  // namespace
