// The tool only reads: every mode, and every failure that reaches the database, leaves the
// database's files as they were, byte for byte, and adds none. The one file that may change
// is lock.mdb, the engine's table of readers, which every opening of the store rewrites. A
// store without one, or on read-only media, is read from a copy, and nothing is created.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "second_writer.h"
#include "store/format/model.h"
#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"
#include "tool_store.h"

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
  db.put(MeasureValuesObject{.precisionResolution = digit('3'),
                             .originalValue = 1500.0f,
                             .originalUnitPrefix = "mili",
                             .resultDetailId = u,
                             .flawedResult = "TooHigh"});
  const auto i = db.put(ResultDetailObject{.resultId = 7, .name = "I", .unit = "A"});
  db.put(FlawedValueObject{.value = 0.5, .flawedResult = "L", .resultDetailId = i});
  db.put(ValueFormatterInfoObject{.prefix = "mili", .precision = 2, .bottom = 0.5, .top = 0.5, .resultDetailId = i});
  const auto t = db.put(ResultDetailObject{.resultId = 7, .name = "T", .unit = "K", .flawedValuesString = "21.5,;x,L"});
  db.put(ValueFormatterInfoObject{.prefix = "none", .precision = 1, .bottom = 21.5, .top = 21.5, .resultDetailId = t});
  db.put(DischargingValuesObject{.resultId = 7, .start = 1.5f, .end = 300.0f});

  db.put(ResultDetailObject{.resultId = 20, .name = "M", .unit = "m\xB5"});
  const auto precision = db.put(ResultDetailObject{.resultId = 21, .name = "P", .unit = "V"});
  db.put(MeasureValuesObject{.precisionResolution = digit('a'),
                             .originalValue = 1.0f,
                             .originalUnitPrefix = "none",
                             .resultDetailId = precision,
                             .flawedResult = "No"});
  const auto nan = db.put(ResultDetailObject{.resultId = 22, .name = "N", .unit = "V"});
  db.put(FlawedValueObject{.value = std::numeric_limits<double>::quiet_NaN(), .resultDetailId = nan});
  const auto past = db.put(ResultDetailObject{.resultId = 23, .name = "E", .unit = "V"});
  const MeasureValuesObject value{.id = db.idForPut(MeasureValuesObject::entityId, 0),
                                  .precisionResolution = digit('1'),
                                  .originalValue = 2.0f,
                                  .originalUnitPrefix = "none",
                                  .resultDetailId = past,
                                  .flawedResult = "No"};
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

// Databases written by older versions of the writing software, whose stored model lacks some
// of the tool's entities or properties. Opening one with the tool's model adds them to the
// stored model, a write that the library refuses to a read-only opening, and after which
// the older software could no longer open its own database; so the tool reads such a store
// from an upgraded copy in the temporary folder, which serves the runs that come after, in
// a folder that only the user may enter. Under Wine the Windows library opens the copy for
// writing only once the copy's file is as large as the size limit it is opened with.
TEST(ReadOnly, StoreOfAPartOfTheModelIsLeftAsItWas) {
  const ModelDefinition& tool = getObjectBoxModel();
  // Only the first entity.
  const ModelDefinition dischargingOnly = olderModel();
  // ResultDetail without its last property, flawedValuesString.
  std::vector<ModelEntity> entities(tool.entities.begin(), tool.entities.end());
  entities[2].properties = entities[2].properties.first(6);
  entities[2].lastProperty = entities[2].properties.back().idUid;
  const ModelDefinition propertyFewer{entities, tool.lastEntity, tool.lastRelation, tool.lastIndex};

  const struct {
    std::string name;
    const ModelDefinition& model;
    std::function<void(ObjectWriter&)> write;
    std::string existence, exported;  // the answers for result 7
  } cases[] = {
      {"an entity", dischargingOnly,
       [](ObjectWriter& db) { db.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f}); }, "false\n",
       "{\"dbVersion\":-1,\"measurementData\":[],\"dischargingData\":{\"start\":1.0,\"end\":2.0}}\n"},
      {"a property", propertyFewer,
       [](ObjectWriter& db) {
         const auto u = db.put(ResultDetailObject{.resultId = 7, .name = "U", .unit = "V"});
         db.put(FlawedValueObject{.value = 0.5, .flawedResult = "L", .resultDetailId = u});
       },
       "true\n",
       "{\"dbVersion\":1,\"measurementData\":[{\"submeasure\":[{\"name\":\"U\",\"valueFormatterInfo\":"
       "{\"styleThresholdList\":[]},\"flawedValues\":[{\"value\":0.5,\"flawedResult\":\"L\"}],\"unit\":\"V\"}]}],"
       "\"dischargingData\":null}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("a store that lacks " + c.name);
    TempDir work;
    ToolTemporaryFolder temporary;
    const std::string db = work / "db";
    {
      ObjectWriter writer(openWithModel(c.model, db));
      c.write(writer);
      leaveFreePages(writer);
      closeStore(writer.store());
    }
    const std::map<std::string, std::string> before = filesUnder(db);

    std::vector<std::string> copies;
    for (const auto& [arguments, out] : {std::pair{std::vector<std::string>{db, "7"}, c.existence},
                                         std::pair{std::vector<std::string>{"-m", db, "7"}, c.exported}}) {
      SCOPED_TRACE(::testing::PrintToString(arguments));
      const ToolRun run = runProcess(temporary.toolCommand(), arguments, work.path());
      EXPECT_EQ(run.out, out);
      EXPECT_EQ(run.err, "");
      expectUnchanged(before, db);
      // The first run's copy serves the second.
      if (copies.empty()) copies = temporary.copies();
      EXPECT_EQ(temporary.copies(), copies);
      EXPECT_EQ(copies.size(), 1u) << "one copy for the store";
    }
    if (!toolIsWindowsBuild()) {
      EXPECT_EQ(fs::status(temporary.copiesFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    closeStore(openWithModel(c.model, db));
  }
}

// The older software goes on committing while the tool copies its store: a copy that a
// commit crossed could hold pages of two states, so it is made again, and a run whose every
// copy was crossed fails. No run answers from a torn copy, and each run removes the copy
// of an earlier state, so at most one stays.
TEST(ReadOnly, StoreOfAnOlderModelIsReadWhileTheOlderSoftwareCommits) {
  if (toolIsWindowsBuild())
    GTEST_SKIP() << "the Linux writer's lock file is not one the Windows library shares: \"(-30794) (OBX_ERROR "
                    "code 10199)\", a version mismatch";
  TempDir work;
  ToolTemporaryFolder temporary;
  const std::string db = work / "db";
  {
    ObjectWriter older(openWithModel(olderModel(), db));
    older.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
    closeStore(older.store());
  }
  const std::string answer =
      "{\"dbVersion\":-1,\"measurementData\":[],\"dischargingData\":{\"start\":1.0,\"end\":2.0}}\n";
  const std::string keptChanging = "StorageException: Could not make a private copy of the store in \"" + db +
                                   "\", whose stored model is older than the tool's: copying \"" + db +
                                   "/data.mdb\" failed: the store was written to during each of 5 copies";
  WriterProcess writer(db, WriterProcess::committingOlder);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    const ToolRun result = runProcess(temporary.toolCommand(), {"-m", db, "7"});
    if (result.out != answer) {
      EXPECT_EQ(firstLine(result.out), keptChanging);
    }
    EXPECT_EQ(result.err, "");
    EXPECT_LE(temporary.copies().size(), 1u) << "copies of earlier states were left behind";
  }
}

// Only a store that the read-only opening refuses for its older model is copied.
TEST(ReadOnly, OnlyAStoreOfAnOlderModelIsReadFromAPrivateCopy) {
  TempDir work, temporary;
  // The provider in this process keeps its copy in the temporary folder of this process.
  const char* configured = std::getenv("TMPDIR");
  const std::string earlier = configured != nullptr ? configured : "";
  setenv("TMPDIR", temporary.path().c_str(), 1);
  {
    ObjectWriter older(openWithModel(olderModel(), work / "older"));
    older.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
    closeStore(older.store());
    TestDatabase current(work / "current");
    current.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
  }
  for (const auto& [name, copied] : {std::pair{"older", true}, std::pair{"current", false}}) {
    SCOPED_TRACE(name);
    ToolStore store(work / name);
    EXPECT_EQ(store.provider.readsAPrivateCopy(), copied);
    EXPECT_EQ(store.repository.getDischargingData(7).size(), 1u);
    const std::int64_t ids[] = {7};
    EXPECT_FALSE(store.repository.firstMatches(ids).answer(7).value());
  }
  if (configured != nullptr)
    setenv("TMPDIR", earlier.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// A store written by a newer version of the writing software, whose stored model holds an
// entity or a property that the tool's lacks, is refused with the library's own text. The
// library looks for that first, so a store that also lacks something of the tool's model is
// refused so too, by the read-only opening.
TEST(ReadOnly, StoreOfANewerModelIsRefusedAndLeftAsItWas) {
  const ModelDefinition& tool = getObjectBoxModel();
  static constexpr ModelProperty extraProperties[] = {{"id", PropertyType::Long, {1, 9001}, PropertyFlags::id},
                                                      {"x", PropertyType::Long, {2, 9002}}};
  std::vector<ModelEntity> withEntity(tool.entities.begin(), tool.entities.end());
  withEntity.push_back({"Extra", {6, 9000}, extraProperties, {2, 9002}, {}});
  // DischargingValues with a fifth property; alone, or with the other entities.
  std::vector<ModelProperty> discharging(tool.entities[0].properties.begin(), tool.entities[0].properties.end());
  discharging.push_back({"extra", PropertyType::Long, {5, 9005}});
  std::vector<ModelEntity> withProperty(tool.entities.begin(), tool.entities.end());
  withProperty[0].properties = discharging;
  withProperty[0].lastProperty = {5, 9005};
  const std::span<const ModelEntity> onlyDischarging(withProperty.data(), 1);

  const std::string refused = "ObjectBoxException: failed to create store: ";
  const std::string propertyRefused =
      refused + "DB's last property ID 5 is higher than the incoming one 4 in entity DischargingValues";
  const std::pair<ModelDefinition, std::string> cases[] = {
      {{withEntity, {6, 9000}, tool.lastRelation, tool.lastIndex},
       refused + "DB's last entity ID 6 is higher than 5 from model"},
      {{withProperty, tool.lastEntity, tool.lastRelation, tool.lastIndex}, propertyRefused},
      {{onlyDischarging, tool.entities[0].idUid, {0, 0}, {0, 0}}, propertyRefused},
  };
  for (const auto& [model, first] : cases) {
    SCOPED_TRACE(first);
    TempDir work;
    const std::string db = work / "db";
    closeStore(openWithModel(model, db));
    const std::map<std::string, std::string> before = filesUnder(db);
    const ToolRun run = runResultsReader({db, "1"}, work.path());
    EXPECT_EQ(firstLine(run.out), first);
    EXPECT_EQ(run.err, "");
    expectUnchanged(before, db);
  }
}

// The private copy is made where the system's temporary folder is; where it cannot be, the
// report names the step.
TEST(ReadOnly, StoreOfAnOlderModelFailsWhereItCannotBeCopied) {
  if (toolIsWindowsBuild()) GTEST_SKIP() << "the Windows build takes its temporary folder from Wine's settings";
  TempDir work;
  const std::string db = work / "db";
  { closeStore(openWithModel(olderModel(), db)); }
  const std::map<std::string, std::string> before = filesUnder(db);
  const ToolRun run = runProcess({"env", "TMPDIR=" + (work / "none"), toolCommand().back()}, {db, "7"}, work.path());
  EXPECT_EQ(firstLine(run.out), "StorageException: Could not make a private copy of the store in \"" + db +
                                    "\", whose stored model is older than the tool's: creating a folder in \"" +
                                    (work / "none") + "\" failed: No such file or directory");
  expectUnchanged(before, db);
  EXPECT_FALSE(fs::exists(work / "none"));
}

// A store of data.mdb alone (a backup, a snapshot of the file system), in a folder that may
// be written or not, and one whose folder and files nobody may write, as on read-only
// media: the library would create a lock file in the first, and could open neither of the
// others. Each is read from a copy, and nothing is created beside it. Only another user
// than root meets the folder's permissions, so those cases run the tool through setpriv.
TEST(ReadOnly, StoreThatTheLibraryCouldOpenOnlyByWritingBesideItIsReadAsItIs) {
  const struct {
    std::string name;
    bool keepLockFile;
    bool anotherUser;
  } cases[] = {
      {"data.mdb alone", false, false},
      {"data.mdb alone, in a folder of mode 555, read by another user", false, true},
      {"data.mdb and lock.mdb of mode 444, in a folder of mode 555, read by another user", true, true},
  };
  constexpr uid_t anotherUser = 12345;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.anotherUser &&
        (toolIsWindowsBuild() || geteuid() != 0 || std::system("setpriv --help >/dev/null 2>&1") != 0)) {
      std::printf("skipped \"%s\": the tool is run as another user by root, through setpriv, on Linux\n",
                  c.name.c_str());
      continue;
    }
    TempDir work;
    ToolTemporaryFolder temporary;
    const std::string db = work / "db";
    {
      TestDatabase writer(db);
      writer.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
      writer.put(ResultDetailObject{.resultId = 8, .name = "U", .unit = "V"});
    }
    if (!c.keepLockFile) fs::remove(db + "/lock.mdb");
    std::vector<std::string> command = temporary.toolCommand();
    if (c.anotherUser) {
      // The other user's temporary folder, and the way to the store and to the tool.
      const std::string own = work / "tmp";
      fs::create_directory(own);
      if (chown(own.c_str(), anotherUser, anotherUser) != 0) FAIL() << "chown failed";
      fs::permissions(work.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                       fs::perms::group_read | fs::perms::group_exec);
      for (const auto& entry : fs::directory_iterator(db))
        fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      fs::permissions(db, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
      // The tool, with its library, where that user may reach it (the build's or the
      // archive's folder may be this user's alone), run as it is run here (under an
      // emulator, say).
      const std::string tools = work / "tool";
      fs::create_directory(tools);
      const std::vector<std::string> tool = copyTool(tools);
      copyToolLibrary(tools);
      command = {"setpriv",
                 "--reuid=" + std::to_string(anotherUser),
                 "--regid=" + std::to_string(anotherUser),
                 "--clear-groups",
                 "env",
                 "TMPDIR=" + own};
      command.insert(command.end(), tool.begin(), tool.end());
    }
    const std::map<std::string, std::string> before = filesUnder(db);
    for (const auto& [arguments, out] :
         {std::pair{std::vector<std::string>{db, "7,8"}, std::string("false,true\n")},
          std::pair{std::vector<std::string>{"-m", db, "7"},
                    std::string("{\"dbVersion\":-1,\"measurementData\":[],\"dischargingData\":{\"start\":1.0,"
                                "\"end\":2.0}}\n")}}) {
      SCOPED_TRACE(::testing::PrintToString(arguments));
      const ToolRun run = runProcess(command, arguments, work.path());
      EXPECT_EQ(run.out, out);
      EXPECT_EQ(run.err, "");
      expectUnchanged(before, db);
    }
    fs::permissions(db, fs::perms::owner_all);
  }
}

}  // namespace
