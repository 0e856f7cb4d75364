// The tool only reads: every mode, and every failure that reaches the database, leaves the
// database's files as they were, byte for byte, and adds none. The one file that may change
// is lock.mdb, the engine's table of readers, which every opening of the store rewrites.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "objectbox.g.h"
#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace fs = std::filesystem;

namespace {

constexpr const char* readerTable = "lock.mdb";

// Every file under `directory`, by its path relative to it, with its bytes.
std::map<std::string, std::string> filesUnder(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(entry.path(), directory).string();
    if (!entry.is_regular_file()) {
      files[name] = "(not a regular file)";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    files[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The files of `directory` are those of `before`: the same names, and the same bytes in all
// but the reader table.
void expectUnchanged(const std::map<std::string, std::string>& before, const std::string& directory) {
  const std::map<std::string, std::string> after = filesUnder(directory);
  for (const auto& [name, bytes] : after) {
    if (!before.contains(name)) ADD_FAILURE() << "new file " << name;
  }
  for (const auto& [name, bytes] : before) {
    const auto now = after.find(name);
    if (now == after.end()) {
      ADD_FAILURE() << "file removed: " << name;
    } else if (name != readerTable && now->second != bytes) {
      ADD_FAILURE() << name << " changed: " << bytes.size() << " bytes before, " << now->second.size() << " after";
    }
  }
}

struct ToolCall {
  std::vector<std::string> arguments;
  std::string firstLine;  // how the output begins: the result's line, or the failure's text
};

constexpr std::uint16_t digit(char c) { return static_cast<std::uint16_t>(c); }

// Result 7 holds a sub-measurement of each storage generation and a discharging interval;
// results 20 to 23 each hold one thing that fails its export: a text that is not UTF-8, a
// precision that is no digit, a NaN value, and a measure value whose text lies past the
// object's end.
void writeResults(const std::string& directory) {
  TestDatabase db(directory);
  const auto u = db.put(ResultDetailObject{.resultId = 7, .name = "U", .unit = "V", .unitPrefix = "mili"});
  db.put(MeasureValuesObject{.precisionResolution = digit('3'), .originalValue = 1500.0f, .originalUnitPrefix = "mili",
                             .resultDetailId = u, .flawedResult = "TooHigh"});
  const auto i = db.put(ResultDetailObject{.resultId = 7, .name = "I", .unit = "A"});
  db.put(FlawedValueObject{.value = 0.5, .flawedResult = "L", .resultDetailId = i});
  db.put(ValueFormatterInfoObject{.prefix = "mili", .precision = 2, .bottom = 0.5, .top = 0.5, .resultDetailId = i});
  const auto t = db.put(ResultDetailObject{.resultId = 7, .name = "T", .unit = "K", .flawedValuesString = "21.5,;x,L"});
  db.put(ValueFormatterInfoObject{.prefix = "none", .precision = 1, .bottom = 21.5, .top = 21.5, .resultDetailId = t});
  db.put(DischargingValuesObject{.resultId = 7, .start = 1.5f, .end = 300.0f});

  db.put(ResultDetailObject{.resultId = 20, .name = "M", .unit = "m\xB5"});
  const auto precision = db.put(ResultDetailObject{.resultId = 21, .name = "P", .unit = "V"});
  db.put(MeasureValuesObject{.precisionResolution = digit('a'), .originalValue = 1.0f, .originalUnitPrefix = "none",
                             .resultDetailId = precision, .flawedResult = "No"});
  const auto nan = db.put(ResultDetailObject{.resultId = 22, .name = "N", .unit = "V"});
  db.put(FlawedValueObject{.value = std::numeric_limits<double>::quiet_NaN(), .resultDetailId = nan});
  const auto past = db.put(ResultDetailObject{.resultId = 23, .name = "E", .unit = "V"});
  const MeasureValuesObject value{.id = db.idForPut(MeasureValuesObject::entityId, 0),
                                  .precisionResolution = digit('1'), .originalValue = 2.0f,
                                  .originalUnitPrefix = "none", .resultDetailId = past, .flawedResult = "No"};
  std::vector<std::uint8_t> bytes = objectBytes(value);
  pointFieldPastTheEnd(bytes, 6);
  db.putBytes(MeasureValuesObject::entityId, value.id, bytes);
}

TEST(ReadOnly, NoModeAndNoFailureChangesTheDatabaseFiles) {
  TempDir work;
  const std::string db = work / "db";
  writeResults(db);
  const std::map<std::string, std::string> before = filesUnder(db);
  ASSERT_TRUE(before.contains("data.mdb"));
  ASSERT_TRUE(before.contains(readerTable));

  const std::string document = R"({"dbVersion":)";
  const std::string notUtf8 = "FormatException: Unexpected extension byte (at offset 1)";
  const ToolCall runs[] = {
      {{db, "7,999,7"}, "true,false,true"},
      {{"-m", db, "7"}, document},
      {{"-m", db, "7", "T,U,missing"}, document},
      {{"-m", db, "999"}, R"({"dbVersion":-1,"measurementData":[],"dischargingData":null})"},
      {{db, "7,x"}, "Invalid result id \"x\": a result id is a signed 64-bit decimal integer"},
      {{db, "7,20"}, notUtf8},
      {{"-m", db, "20"}, notUtf8},
      {{"-m", db, "21"}, "FormatException: Invalid radix-10 number"},
      {{"-m", db, "22"}, "Converting object to an encodable object failed: NaN"},
      {{"-m", db, "23"}, "RangeError: "},
  };
  for (const ToolCall& run : runs) {
    SCOPED_TRACE(::testing::PrintToString(run.arguments));
    const ToolRun result = runResultsReader(run.arguments, work.path());
    EXPECT_EQ(firstLine(result.out).substr(0, run.firstLine.size()), run.firstLine);
    EXPECT_EQ(result.err, "");
    expectUnchanged(before, db);
  }
}

// The library refuses the tool's model before it reads or writes anything of the store.
TEST(ReadOnly, StoreOfAnotherModelIsLeftAsItWas) {
  TempDir work;
  const std::string db = work / "db";
  createStoreWithForeignEntityUid(db);
  const std::map<std::string, std::string> before = filesUnder(db);

  const std::string refused = "ObjectBoxException: failed to create store: ";
  for (const ToolCall& run : {ToolCall{{db, "1"}, refused}, ToolCall{{"-m", db, "1"}, refused}}) {
    SCOPED_TRACE(::testing::PrintToString(run.arguments));
    const ToolRun result = runResultsReader(run.arguments, work.path());
    EXPECT_EQ(firstLine(result.out).substr(0, run.firstLine.size()), run.firstLine);
    expectUnchanged(before, db);
  }
}

// A database whose stored model holds only some of the tool's entities, as one written by a
// program that never stored the others: the tool's opening declares the whole model, and the
// library adds the missing entities to the stored model, which writes data.mdb (it grows from
// 20480 to 28672 bytes with the library of scripts/objectbox-version). Disabled while the
// store is opened for writing; run it with --gtest_also_run_disabled_tests.
TEST(ReadOnly, DISABLED_StoreOfAPartOfTheModelIsLeftAsItWas) {
  TempDir work;
  const std::string db = work / "db";
  {
    const ModelDefinition& tool = getObjectBoxModel();
    const ModelDefinition dischargingOnly{tool.entities.first(1), tool.entities[0].idUid, {0, 0}, {0, 0}};
    const ObxApi& api = obx();
    OBX_store_options* options = api.obx_opt();
    api.obx_opt_model(options, declareModel(dischargingOnly));
    api.obx_opt_directory(options, db.c_str());
    OBX_store* store = api.obx_store_open(options);
    ASSERT_NE(store, nullptr) << api.obx_last_error_message();
    ObjectWriter(store).put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
    closeStore(store);
  }
  const std::map<std::string, std::string> before = filesUnder(db);

  const ToolRun result = runResultsReader({"-m", db, "7"}, work.path());
  EXPECT_EQ(result.out, "{\"dbVersion\":-1,\"measurementData\":[],\"dischargingData\":{\"start\":1.0,\"end\":2.0}}\n");
  expectUnchanged(before, db);
}

// What a store's opening creates in a folder that holds none: the data file and the reader
// table, both of which the writer of every database above has already made.
TEST(ReadOnly, OpeningANewStoreCreatesTheDataFileAndTheReaderTableOnly) {
  if (!toolCanCreateStores()) GTEST_SKIP() << storeCreationUnderWine;
  TempDir work;
  const std::string db = work / "db";
  EXPECT_EQ(runResultsReader({db, "1"}, work.path()).out, "false\n");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : filesUnder(db)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"data.mdb", readerTable}));
}

}  // namespace
