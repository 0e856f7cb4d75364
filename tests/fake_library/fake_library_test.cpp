// The built tool run against the stand-in library, which sits beside a copy of the tool
// and so is the library the tool loads. The stand-in fails the call it is told to and
// records every call, so these tests hold the exact failure report of each failed step
// and the calls the tool makes: their order, their arguments, and the release of every
// handle it obtains.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_settings.h"
#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace {

namespace fs = std::filesystem;

#ifndef FAKE_LIBRARY
#error "FAKE_LIBRARY names the built stand-in library"
#endif

using Settings = std::vector<std::string>;  // "NAME=value"

Settings failing(const std::string& call, const std::string& code, const std::string& message) {
  return {"FAKE_OBX_FAIL=" + call, "FAKE_OBX_CODE=" + code, "FAKE_OBX_MESSAGE=" + message};
}

Settings operator+(Settings a, const Settings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct FakeRun {
  ToolRun run;
  std::vector<std::string> record;
  std::string folder;  // where the tool ran; gone once the run has returned
};

// A directory that the tool takes for a store: the stand-in reads no file. The data file
// begins as the engine's first meta page does (its mark at 16, a page size of 4 KiB at 40),
// which the tool reads of a store that it copies; the lock file is there, as the writing
// software leaves it: without one the tool reads a copy.
void makeStoreDirectory(const std::string& directory) {
  fs::create_directories(directory);
  std::string metaPage(44, '\0');
  metaPage.replace(16, 4, "\xDE\xC0\xEF\xBE");
  metaPage.replace(40, 4, std::string("\x00\x10\x00\x00", 4));
  std::ofstream(directory + "/data.mdb", std::ios::binary) << metaPage;
  std::ofstream(directory + "/lock.mdb") << "stand-in";
}

// Runs a copy of the tool that sits beside the stand-in, in the copy's folder. "DB" in
// `arguments` stands for a database directory in that folder; it and "objectbox" there
// hold a data file. `options` say how the output is read.
FakeRun runWithFake(std::vector<std::string> arguments, const Settings& settings = {}, RunOptions options = {}) {
  TempDir folder;
  const std::string tool = toolBesideLibrary(folder.path(), FAKE_LIBRARY);
  makeStoreDirectory(folder / "db");
  makeStoreDirectory(folder / "objectbox");
  for (std::string& a : arguments)
    if (a == "DB") a = folder / "db";
  // The library search path is emptied too: the stand-in must be found beside the tool.
  std::vector<std::string> command = {"env", "-u", "LD_LIBRARY_PATH"};
  for (const char* name : fake_objectbox::settingVariables) command.insert(command.end(), {"-u", name});
  // A store that the stand-in refuses as older is copied: into the run's own temporary folder,
  // unless the settings name another.
  fs::create_directory(folder / "temp");
  command.push_back("TMPDIR=" + (folder / "temp"));
  command.insert(command.end(), settings.begin(), settings.end());
  command.push_back("FAKE_OBX_RECORD=" + (folder / "record.txt"));
  command.push_back(tool);
  options.workingDirectory = folder.path();
  FakeRun result{runProcess(command, arguments, options), {}, folder.path()};
  std::ifstream record(folder / "record.txt");
  for (std::string line; std::getline(record, line);) result.record.push_back(line);
  return result;
}

// Objects in the stand-in's hex form, separated by ",".
std::string hexOf(const std::vector<std::vector<std::uint8_t>>& objects) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::vector<std::uint8_t>& bytes : objects) {
    if (!hex.empty()) hex += ',';
    for (std::uint8_t byte : bytes) hex += {digits[byte >> 4], digits[byte & 15]};
  }
  return hex;
}

// The stored objects, as the stand-in hands them out in turn.
std::string objectsHex(const std::vector<std::vector<std::uint8_t>>& objects) {
  return "FAKE_OBX_OBJECT_HEX=" + hexOf(objects);
}

// Each holds an id, which the stand-in sets to the one it hands the object out under.
std::vector<std::uint8_t> detailOf(std::int64_t resultId) {
  return objectBytes(ResultDetailObject{.id = 1, .resultId = resultId});
}
std::vector<std::uint8_t> namedDetail(std::int64_t resultId, const std::string& name, std::uint64_t id = 1) {
  return objectBytes(ResultDetailObject{.id = id, .resultId = resultId, .name = name});
}

void expectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const std::string a = i < actual.size() ? actual[i] : "(no line)";
    const std::string e = i < expected.size() ? expected[i] : "(no line)";
    ASSERT_EQ(a, e) << "at line " << i + 1 << " of " << actual.size() << " recorded";
  }
}

// How many calls of the function the record shows.
std::size_t callsOf(const FakeRun& fake, const std::string& name) {
  return static_cast<std::size_t>(std::count_if(
      fake.record.begin(), fake.record.end(), [&](const std::string& line) { return line.rfind(name + " ", 0) == 0; }));
}

// ---------------------------------------------------------------------------------------
// Database errors

TEST(FakeLibraryFailure, PrintsAFailedStoreOpeningByTheLibrarysCode) {
  const std::string advice =
      " - this usually indicates a problem with permissions; this tool must be able to read the "
      "database directory and its data.mdb, and to write the lock file lock.mdb there";
  const struct {
    std::string code, message, first;
  } cases[] = {
      {"0", "store is locked", "ObjectBoxException: failed to create store: store is locked"},
      {"10001", "opened twice", "Bad state: failed to create store: opened twice (OBX_ERROR code 10001)"},
      {"10002", "bad dir", "Invalid argument(s): failed to create store: bad dir (OBX_ERROR code 10002)"},
      {"10004", "unsupported", "ObjectBoxException: failed to create store: unsupported"},
      {"10201", "schema mismatch", "ObjectBoxException: failed to create store: schema mismatch"},
      {"10501", "max readers", "ObjectBoxException: failed to create store: max readers"},
      {"10503", "disk full", "StorageException: failed to create store: disk full (OBX_ERROR code 10503)"},
      {"10199", "Could not open (10199): Dir does not exist: /srv/db (13)",
       "ObjectBoxException: failed to create store: Could not open (10199): Dir does not exist: /srv/db (13)" + advice},
      {"10199", "Could not open (10199): Dir does not exist: /srv/db (30)",
       "ObjectBoxException: failed to create store: Could not open (10199): Dir does not exist: /srv/db (30)" + advice},
      // The advice needs all three marks; a missing one leaves the code's own text.
      {"10199", "Could not open (10199): Dir does not exist: /srv/db (2)",
       "StorageException: failed to create store: Could not open (10199): Dir does not exist: /srv/db (2) "
       "(OBX_ERROR code 10199)"},
      {"10199", "Could not open: Dir does not exist: /srv/db (13)",
       "StorageException: failed to create store: Could not open: Dir does not exist: /srv/db (13) "
       "(OBX_ERROR code 10199)"},
      {"10199", "Could not open (10199): Permission denied (13)",
       "StorageException: failed to create store: Could not open (10199): Permission denied (13) "
       "(OBX_ERROR code 10199)"},
      {"10199", "Could not open (10199): Dir does not exist: /srv/db (13).",
       "StorageException: failed to create store: Could not open (10199): Dir does not exist: /srv/db (13). "
       "(OBX_ERROR code 10199)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + c.message);
    expectReport(runWithFake({"DB", "1"}, failing("obx_store_open", c.code, c.message)).run, c.first);
  }
}

TEST(FakeLibraryFailure, NamesTheFailingStepBeforeTheLibrarysMessage) {
  const std::vector<std::string> existence = {"DB", "1,2"};
  const std::vector<std::string> exportByName = {"-m", "DB", "7", "a"};
  const std::vector<std::string> exportOfAll = {"-m", "DB", "7"};
  const Settings oneRecord = {"FAKE_OBX_OBJECTS=1", objectsHex({namedDetail(7, "a")})};
  const Settings oneRelated = oneRecord + Settings{"FAKE_OBX_BACKLINK_IDS=1"};
  const struct {
    std::vector<std::string> arguments;
    Settings settings;
    std::string first;
  } cases[] = {
      // Declaring the model: the model keeps its own error, not the thread's.
      {existence, failing("obx_model", "10001", "no memory"),
       "Bad state: failed to create model: no memory (OBX_ERROR code 10001)"},
      {existence, failing("obx_model_entity@3", "10002", "duplicate entity"),
       "Invalid argument(s): Model building failed: duplicate entity (OBX_ERROR code 10002)"},
      {existence, failing("obx_model_property@27", "10002", "bad property"),
       "Invalid argument(s): Model building failed: bad property (OBX_ERROR code 10002)"},
      {existence, failing("obx_model_property_relation@2", "10503", "no target"),
       "StorageException: Model building failed: no target (OBX_ERROR code 10503)"},
      {existence, failing("obx_model_property_flags", "10002", "bad flags"),
       "Invalid argument(s): Model building failed: bad flags (OBX_ERROR code 10002)"},
      {existence, failing("obx_model_entity_last_property_id@5", "10002", "id too low"),
       "Invalid argument(s): Model building failed: id too low (OBX_ERROR code 10002)"},
      // These three return nothing: their error is found in the model afterwards.
      {existence, failing("obx_model_last_entity_id", "10002", "last entity"),
       "Invalid argument(s): Model building failed: last entity (OBX_ERROR code 10002)"},
      {existence, failing("obx_model_last_relation_id", "10002", "last relation"),
       "Invalid argument(s): Model building failed: last relation (OBX_ERROR code 10002)"},
      {existence, failing("obx_model_last_index_id", "10002", "last index"),
       "Invalid argument(s): Model building failed: last index (OBX_ERROR code 10002)"},
      {existence,
       {"FAKE_OBX_FAIL=obx_model_property", "FAKE_OBX_STATUS=10002"},
       "Invalid argument(s): Model building failed: 10002: Unknown native error (OBX_ERROR code 10002)"},
      // Opening the store.
      {existence, failing("obx_opt", "10001", "no options"),
       "Bad state: failed to create store options: no options (OBX_ERROR code 10001)"},
      {existence, {"FAKE_OBX_FAIL=obx_opt"}, "ObjectBoxException: failed to create store options"},
      {existence, failing("obx_opt_model", "10503", "model refused"),
       "StorageException: model refused (OBX_ERROR code 10503)"},
      {existence, failing("obx_opt_directory", "10002", "bad path"),
       "Invalid argument(s): bad path (OBX_ERROR code 10002)"},
      {existence,
       {"FAKE_OBX_FAIL=obx_opt_directory", "FAKE_OBX_STATUS=10001"},
       "Bad state: 10001: Unknown native error (OBX_ERROR code 10001)"},
      {existence, {"FAKE_OBX_FAIL=obx_store_open"}, "ObjectBoxException: failed to create store"},
      {existence, failing("obx_box", "10001", "closed"),
       "Bad state: failed to create box: closed (OBX_ERROR code 10001)"},
      // The scan of the sub-measurements, in the run's one read transaction.
      {existence, failing("obx_txn_read", "10001", "store closed"),
       "Bad state: failed to create transaction: store closed (OBX_ERROR code 10001)"},
      {existence, failing("obx_cursor", "10001", "txn gone"),
       "Bad state: failed to create cursor: txn gone (OBX_ERROR code 10001)"},
      {existence, failing("obx_cursor_first", "10503", "read failed"),
       "StorageException: read failed (OBX_ERROR code 10503)"},
      {existence,
       {"FAKE_OBX_FAIL=obx_cursor_first", "FAKE_OBX_STATUS=77"},
       "StorageException: 77: Unknown native error (OBX_ERROR code 77)"},
      {exportOfAll, oneRecord + failing("obx_cursor_seek", "10503", "seek failed"),
       "StorageException: seek failed (OBX_ERROR code 10503)"},
      {existence, oneRecord + failing("obx_cursor_current", "10503", "page corrupt"),
       "StorageException: page corrupt (OBX_ERROR code 10503)"},
      {exportOfAll,
       {"FAKE_OBX_OBJECTS=2", objectsHex({namedDetail(7, "a", 1), namedDetail(7, "b", 2)}),
        "FAKE_OBX_FAIL=obx_cursor_next", "FAKE_OBX_CODE=10503", "FAKE_OBX_MESSAGE=next failed"},
       "StorageException: next failed (OBX_ERROR code 10503)"},
      // The discharging query; a condition's error is the builder's own.
      {exportOfAll, failing("obx_query_builder", "10503", "no entity"),
       "StorageException: failed to create QueryBuilder: no entity (OBX_ERROR code 10503)"},
      {exportOfAll, {"FAKE_OBX_FAIL=obx_query_builder"}, "ObjectBoxException: failed to create QueryBuilder"},
      {exportByName, failing("obx_qb_equals_int", "10002", "wrong type"),
       "Invalid argument(s): Query building failed: wrong type (OBX_ERROR code 10002)"},
      {exportOfAll, failing("obx_query_visit", "10503", "read failed"),
       "StorageException: read failed (OBX_ERROR code 10503)"},
      {exportOfAll, failing("obx_query", "10001", "no conditions"),
       "Bad state: create query: no conditions (OBX_ERROR code 10001)"},
      {exportByName,
       {"FAKE_OBX_FAIL=obx_query_visit", "FAKE_OBX_STATUS=77"},
       "StorageException: 77: Unknown native error (OBX_ERROR code 77)"},
      // Backlink reads.
      {exportByName, oneRecord + failing("obx_txn_read", "10001", "store closed"),
       "Bad state: failed to create transaction: store closed (OBX_ERROR code 10001)"},
      {exportByName, oneRecord + failing("obx_box_get_backlink_ids", "10503", "index broken"),
       "StorageException: index broken (OBX_ERROR code 10503)"},
      {exportByName, oneRecord + Settings{"FAKE_OBX_FAIL=obx_box_get_backlink_ids"},
       "ObjectBoxException: unknown error"},
      {exportByName, oneRelated + failing("obx_cursor", "10001", "txn gone"),
       "Bad state: failed to create cursor: txn gone (OBX_ERROR code 10001)"},
      {exportByName, oneRelated + failing("obx_cursor_get", "10503", "page corrupt"),
       "StorageException: page corrupt (OBX_ERROR code 10503)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.settings));
    FakeRun fake = runWithFake(c.arguments, c.settings);
    expectReport(fake.run, c.first);
  }
}

TEST(FakeLibraryFailure, LibraryMessageWithLineBreaksAndBytesThatAreNoUtf8StaysInTheFirstLine) {
  expectReport(runWithFake({"DB", "1"}, failing("obx_store_open", "10503", "bad page\n\tat 4096\r\xFF\xC3")).run,
               "StorageException: failed to create store: bad page\\n\\tat 4096\\r\\xFF\\xC3 (OBX_ERROR code 10503)");
}

// ---------------------------------------------------------------------------------------
// Crashes and failures of the report itself

TEST(FakeLibraryCrash, CrashInsideTheLibraryEndsInTheReportWithTheStackOfTheCrash) {
  const std::string crashed = "The database library crashed while reading the store, which may be damaged: ";
  const struct {
    std::string signal, first;
    bool faultsInTheLibrary = true;  // else in the C library that it calls
  } signals[] = {
      {"SIGSEGV", crashed + "signal SIGSEGV (segmentation fault)"},
      {"SIGBUS", crashed + "signal SIGBUS (bus error)"},
      {"SIGILL", crashed + "signal SIGILL (illegal instruction)"},
      {"SIGFPE", crashed + "signal SIGFPE (arithmetic exception)"},
      {"SIGTRAP", crashed + "signal SIGTRAP (trace/breakpoint trap)"},
      {"SIGABRT", crashed + "signal SIGABRT (aborted)", false},
      {"SIGSYS", crashed + "signal SIGSYS (bad system call)", false},
      // The report is made on a stack of its own.
      {"STACK_OVERFLOW", crashed + "signal SIGSEGV (segmentation fault)"},
  };
  // Opening the store, and the query of the export after the scan that answered.
  const std::pair<std::vector<std::string>, std::string> places[] = {
      {{"DB", "1"}, "obx_store_open"},
      {{"-m", "DB", "7", "a,b"}, "obx_query_visit"},
  };
  const std::regex frame(R"(#(\d+) (.+) \(([^()]+)\+0x[0-9a-f]+\))");
  for (const auto& [signal, first, faultsInTheLibrary] : signals) {
    for (const auto& [arguments, call] : places) {
      SCOPED_TRACE(signal + " in " + call);
      FakeRun fake = runWithFake(arguments, {"FAKE_OBX_FAIL=" + call, "FAKE_OBX_CRASH=" + signal});
      expectReport(fake.run, first);
      std::vector<std::string> lines = linesOf(fake.run.out);
      ASSERT_GE(lines.size(), 3u) << fake.run.out;
      lines[1].erase(0, std::string("Stacktrace: ").size());
      for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[i], parts, frame)) << lines[i];
        EXPECT_EQ(parts[1], std::to_string(i - 1));
      }
      // On a used-up stack the innermost frame may be a sanitizer's, and the outer frames
      // lie beyond the innermost 48.
      if (signal == "STACK_OVERFLOW") continue;
      // The innermost frame is the faulting code in the library, and the library's function
      // that the tool called and the tool's own functions follow, by name where the module
      // exports it.
      if (faultsInTheLibrary) {
        EXPECT_NE(lines[1].find(" (libobjectbox.so+0x"), std::string::npos) << fake.run.out;
      }
      const std::string libraryCall = " " + call.substr(0, call.find('@')) + " (libobjectbox.so+0x";
      EXPECT_NE(fake.run.out.find(libraryCall), std::string::npos) << fake.run.out;
      EXPECT_NE(fake.run.out.find(" main (results-reader+0x"), std::string::npos) << fake.run.out;
    }
  }
}

// Four records of result 7 named "a", whose two lists hold 6,000 objects each: enough that
// an export reads the lists of the records after the first on several threads. The first
// record's two lists are read by the calling thread (12,000 gets), the later records' by the
// reading threads.
Settings listsReadOnThreads() {
  std::string ids;
  for (int id = 1; id <= 6000; ++id) ids += (id > 1 ? "," : "") + std::to_string(id);
  const std::vector<std::uint8_t> record = objectBytes(ResultDetailObject{.id = 1, .resultId = 7, .name = "a"});
  return {"FAKE_OBX_OBJECTS=4", objectsHex({record, record, record, record}), "FAKE_OBX_BACKLINK_IDS=" + ids,
          // Each list object reads as a measure value, and as a flawed value too.
          "FAKE_OBX_RELATED_HEX=" + hexOf({objectBytes(MeasureValuesObject{.precisionResolution = '3'})})};
}

// A crash on one of the threads that read a large export's lists ends in the same report,
// a crash on that thread's used-up stack included.
TEST(FakeLibraryCrashOnThreads, CrashOnAReadingThreadEndsInTheReport) {
  const Settings fourRecords = listsReadOnThreads();
  const std::string crashed = "The database library crashed while reading the store, which may be damaged: ";
  for (const std::string signal : {"SIGSEGV", "STACK_OVERFLOW"}) {
    SCOPED_TRACE(signal);
    FakeRun fake = runWithFake(
        {"-m", "DB", "7"}, fourRecords + Settings{"FAKE_OBX_FAIL=obx_cursor_get@15000", "FAKE_OBX_CRASH=" + signal});
    expectReport(fake.run, crashed + "signal SIGSEGV (segmentation fault)");
  }
}

// An abort, or an exception thrown by the library through a reading thread's opening of its
// transaction, which lets none pass: the report names the signal or std::terminate, and
// a std::bad_alloc that ends so is a failure whose report could not be made.
TEST(FakeLibraryCrash, AbortOrExceptionOnAReadingThreadEndsInTheReport) {
  std::vector<std::vector<std::uint8_t>> records;
  for (std::uint64_t id = 1; id <= 40; ++id)
    records.push_back(objectBytes(ResultDetailObject{.id = id, .resultId = 1}));
  // The calling thread's transaction comes first, then the reading threads'.
  const Settings onAReadingThread = {"RESULTS_READER_TEST_READERS=4", "FAKE_OBX_OBJECTS=40", objectsHex(records),
                                     "FAKE_OBX_FAIL=obx_txn_read@2"};
  const std::string libraryCrashed = "The database library crashed while reading the store, which may be damaged: ";
  const std::pair<std::string, std::string> cases[] = {
      {"SIGABRT", libraryCrashed + "signal SIGABRT (aborted)"},
      {"THROW", libraryCrashed + "std::terminate called"},
  };
  for (const auto& [crash, first] : cases) {
    SCOPED_TRACE(crash);
    FakeRun fake = runWithFake({"DB", "9,1"}, onAReadingThread + Settings{"FAKE_OBX_CRASH=" + crash});
    expectReport(fake.run, first);
    if (crash == "THROW") {  // stopped on its way out of the library, where it may not pass
      EXPECT_NE(fake.run.out.find(" _ZN14results_reader14SnapshotReader7tryOpenEP9OBX_store (results-reader+0x"),
                std::string::npos)
          << fake.run.out;
    }
  }
  FakeRun fake = runWithFake({"DB", "9,1"}, onAReadingThread + Settings{"FAKE_OBX_CRASH=BAD_ALLOC"});
  EXPECT_EQ(fake.run.out, "The tool failed, and the report of the failure could not be made\nStacktrace: \n");
  EXPECT_EQ(fake.run.err, "");
  EXPECT_EQ(fake.run.exitStatus, 0);
}

// A thread that the library starts has no signal stack of the tool's: a crash there is
// reported from what is left of the thread's own stack.
TEST(FakeLibraryCrash, CrashOnAThreadOfTheLibrarysOwnEndsInTheReport) {
  FakeRun fake = runWithFake({"DB", "1"}, {"FAKE_OBX_FAIL=obx_store_open", "FAKE_OBX_CRASH=THREAD_SIGSEGV"});
  expectReport(fake.run,
               "The database library crashed while reading the store, which may be damaged: signal SIGSEGV "
               "(segmentation fault)");
  EXPECT_NE(fake.run.out.find("\nStacktrace: #0 <unknown> (libobjectbox.so+0x"), std::string::npos) << fake.run.out;
}

// A fault in the tool's own code is told from one in the library: here the tool reads an
// object's bytes that the library hands out and that cannot be read.
TEST(FakeLibraryCrash, FaultInTheToolsOwnCodeIsToldFromOneInTheLibrary) {
  FakeRun fake = runWithFake(
      {"DB", "1"}, {"FAKE_OBX_OBJECTS=1", "FAKE_OBX_FAIL=obx_cursor_first", "FAKE_OBX_CRASH=UNREADABLE_BYTES"});
  expectReport(fake.run, "The tool crashed in its own code: signal SIGSEGV (segmentation fault)");
  EXPECT_NE(fake.run.out.find(" (results-reader+0x"), std::string::npos) << fake.run.out;
}

// A crash in the crash handler, here as it reads a module's ELF header to name a frame, cuts
// the report short: it still names whose code crashed, as far as the handler knew by then.
TEST(FakeLibraryCrash, CrashInTheHandlerStillNamesWhoseCodeCrashed) {
  const std::pair<Settings, std::string> cases[] = {
      {{"FAKE_OBX_OBJECTS=1", "FAKE_OBX_FAIL=obx_cursor_first", "FAKE_OBX_CRASH=UNREADABLE_BYTES"},
       "The tool crashed in its own code: "},
      {{"FAKE_OBX_FAIL=obx_store_open", "FAKE_OBX_CRASH=SIGSEGV"},
       "The database library crashed while reading the store, which may be damaged: "},
  };
  for (const auto& [settings, whose] : cases) {
    SCOPED_TRACE(whose);
    FakeRun fake = runWithFake({"DB", "1"}, settings + Settings{"FAKE_OBX_UNREADABLE_HEADERS=1", "LD_BIND_NOW=1"});
    EXPECT_EQ(fake.run.out, whose + "signal SIGSEGV (segmentation fault)\nStacktrace: \n");
    EXPECT_EQ(fake.run.err, "");
    EXPECT_EQ(fake.run.exitStatus, 0);
  }
}

// From the first byte of the answer on, a crash adds nothing to it. One that comes while a
// large answer is being written, the caller reading late, ends the run as the signal does
// by itself: a part of the answer, and the signal's status, so that the caller sees a run
// that did not end.
TEST(FakeLibraryCrash, CrashWhileTheAnswerIsWrittenEndsTheRunByTheSignal) {
  std::string ids = "1", answer = "false";  // more than a pipe holds
  for (int id = 2; id <= 15000; ++id) {
    ids += "," + std::to_string(id);
    answer += ",false";
  }
  answer += "\n";
  TempDir work;
  const std::string now = work / "now";
  const struct {
    std::string what;
    Settings settings;
    std::function<void(int)> whenOutputFull;
    int signal;
  } cases[] = {
      {"a crash on a thread of the library's own",
       {"FAKE_OBX_FAIL=obx_store_open", "FAKE_OBX_CRASH=SIGSEGV", "FAKE_OBX_CRASH_WHEN=" + now},
       [&](int) { std::ofstream(now) << "now"; },
       SIGSEGV},
      {"an abort on a thread of the library's own",
       {"FAKE_OBX_FAIL=obx_store_open", "FAKE_OBX_CRASH=SIGABRT", "FAKE_OBX_CRASH_WHEN=" + now},
       [&](int) { std::ofstream(now) << "now"; },
       SIGABRT},
      {"SIGSEGV sent from outside", {}, [](int pid) { kill(pid, SIGSEGV); }, SIGSEGV},
      {"SIGBUS sent from outside", {}, [](int pid) { kill(pid, SIGBUS); }, SIGBUS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(now);
    FakeRun fake =
        runWithFake({"DB", ids}, c.settings,
                    RunOptions{.workingDirectory = "", .whenOutputFull = c.whenOutputFull, .timeoutMs = 20000});
    EXPECT_FALSE(fake.run.timedOut);
    EXPECT_GE(fake.run.out.size(), 65536u);
    EXPECT_LT(fake.run.out.size(), answer.size());
    EXPECT_TRUE(answer.compare(0, fake.run.out.size(), fake.run.out) == 0)
        << fake.run.out.substr(fake.run.out.size() - 100);
    EXPECT_EQ(fake.run.err, "");
    EXPECT_EQ(fake.run.exitStatus, 128 + c.signal);
  }
}

// Once the answer is written, nothing follows it: a crash in the library's code at process
// exit, on the run's thread or on one of the library's own, adds no report, and the status
// stays 0. The run gives back its transaction before it writes the answer, so a crash there
// is the report, and no answer follows it.
TEST(FakeLibraryCrash, CrashAfterTheAnswerAddsNothingToIt) {
  for (const std::string crash : {"SIGSEGV", "THREAD_SIGSEGV"}) {
    SCOPED_TRACE(crash + " at exit");
    FakeRun fake = runWithFake({"DB", "1"}, {"FAKE_OBX_FAIL=exit", "FAKE_OBX_CRASH=" + crash});
    EXPECT_EQ(fake.run.out, "false\n");
    EXPECT_EQ(fake.run.err, "");
    EXPECT_EQ(fake.run.exitStatus, 0);
  }
  FakeRun closing = runWithFake({"DB", "1"}, {"FAKE_OBX_FAIL=obx_txn_close", "FAKE_OBX_CRASH=SIGSEGV"});
  expectReport(closing.run,
               "The database library crashed while reading the store, which may be damaged: signal "
               "SIGSEGV (segmentation fault)");
  EXPECT_NE(closing.run.out.find(" obx_txn_close (libobjectbox.so+0x"), std::string::npos) << closing.run.out;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

TEST(FakeLibraryFailure, ReportThatCannotBeMadeEndsInAFixedReport) {
  if (underAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's allocator ends the process when memory runs out";
  // The library's message is too long to be kept without allocating.
  FakeRun fake = runWithFake({"DB", "1"}, failing("obx_cursor_first", "10503", "a message of more than fifteen bytes") +
                                              Settings{"FAKE_OBX_EXHAUST_MEMORY=1"});
  EXPECT_EQ(fake.run.out, "The tool failed, and the report of the failure could not be made\nStacktrace: \n");
  EXPECT_EQ(fake.run.err, "");
  EXPECT_EQ(fake.run.exitStatus, 0);
}

// ---------------------------------------------------------------------------------------
// Loading the library

TEST(FakeLibraryLoading, RefusesALibraryOlderThan0_18_0BeforeAnyOtherCall) {
  for (const std::string version : {"0.17.0", "0.17.99"}) {
    SCOPED_TRACE(version);
    FakeRun fake = runWithFake({"DB", "1"}, {"FAKE_OBX_VERSION=" + version});
    expectReport(fake.run, "Unsupported operation: Loaded ObjectBox core dynamic library has unsupported version " +
                               version + ", expected ^0.18.0");
    expectLines(fake.record, {"obx_version_is_at_least 0.18.0"});
  }
  for (const std::string version : {"0.18.0", "5.3.2"}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(runWithFake({"DB", "1"}, {"FAKE_OBX_VERSION=" + version}).run.out, "false\n");
  }
}

TEST(FakeLibraryLoading, NeverLoadsTheLibraryFromTheWorkingDirectory) {
  if (void* system = dlopen("libobjectbox.so", RTLD_LAZY | RTLD_LOCAL)) {
    dlclose(system);
    GTEST_SKIP() << "the system's library search finds a libobjectbox.so";
  }
  TempDir toolFolder, work;
  const std::vector<std::string> tool = copyTool(toolFolder.path());
  fs::copy_file(FAKE_LIBRARY, work / "libobjectbox.so");
  makeStoreDirectory(work / "db");
  std::vector<std::string> command = {"env", "-u", "LD_LIBRARY_PATH", "FAKE_OBX_RECORD=" + (work / "record.txt")};
  command.insert(command.end(), tool.begin(), tool.end());
  ToolRun run = runProcess(command, {work / "db", "1"}, work.path());
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0].rfind("Failed to load ObjectBox library.", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1],
            "Invalid argument(s): Failed to load dynamic library 'libobjectbox.so': libobjectbox.so: cannot open "
            "shared object file: No such file or directory");
  EXPECT_EQ(lines[2].rfind("Stacktrace: ", 0), 0u) << lines[2];
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_FALSE(fs::exists(work / "record.txt")) << "the library in the working directory was loaded";
}

// ---------------------------------------------------------------------------------------
// The calls

struct Property {
  const char* name;
  int type;
  std::uint32_t id;
  std::uint64_t uid;
  std::uint32_t flags = 0;
  const char* relationTarget = nullptr;
  std::uint32_t indexId = 0;
  std::uint64_t indexUid = 0;
};

struct Entity {
  const char* name;
  std::uint32_t id;
  std::uint64_t uid;
  std::vector<Property> properties;  // the last one is the highest
};

// The model under which existing database files hold their data: 5 entities, 27 properties.
const std::vector<Entity>& storedModel() {
  constexpr int Char = 4, Long = 6, Float = 7, Double = 8, String = 9, Relation = 11;
  constexpr std::uint32_t idFlag = 1, relationFlags = 520;
  static const std::vector<Entity> model = {
      {"DischargingValues",
       1,
       3411668668718107849u,
       {{"id", Long, 1, 4093383359936384088u, idFlag},
        {"resultId", Long, 2, 8833631972157734053u},
        {"start", Float, 3, 1619169239090270427u},
        {"end", Float, 4, 1629714302420405404u}}},
      {"MeasureValues",
       2,
       7621279565343205790u,
       {{"id", Long, 1, 3986612505829403151u, idFlag},
        {"precisionResolution", Char, 2, 2029653282877805111u},
        {"originalValue", Float, 3, 8832091995421371364u},
        {"originalUnitPrefix", String, 4, 8657957722324456870u},
        {"resultDetailId", Relation, 5, 363127139128231145u, relationFlags, "ResultDetail", 1, 3020690735728032951u},
        {"flawedResult", String, 6, 3887008572838607496u}}},
      {"ResultDetail",
       3,
       8541835189680392940u,
       {{"id", Long, 1, 8698307538933781174u, idFlag},
        {"resultId", Long, 2, 5956864979496553506u},
        {"resultName", String, 3, 690674031740281738u},
        {"name", String, 4, 5533854434155471519u},
        {"unit", String, 5, 4935711259081516310u},
        {"unitPrefix", String, 6, 1510690691209327005u},
        {"flawedValuesString", String, 7, 4596315675064270372u}}},
      {"ValueFormatterInfoObjectbox",
       4,
       7412420371427038337u,
       {{"id", Long, 1, 6308902534165315337u, idFlag},
        {"prefix", String, 2, 7958884761553163853u},
        {"precision", Long, 3, 2851932703309468281u},
        {"bottom", Double, 4, 4950993728218032387u},
        {"top", Double, 5, 8231492866142263716u},
        {"resultDetailId", Relation, 6, 7037149288314494107u, relationFlags, "ResultDetail", 2, 5048831666346761310u}}},
      {"FlawedValue",
       5,
       6731502004482095381u,
       {{"id", Long, 1, 1782682132585902301u, idFlag},
        {"value", Double, 2, 3931311135327948550u},
        {"flawedResult", String, 3, 3769644633322625983u},
        {"resultDetailId", Relation, 4, 177520552483786779u, relationFlags, "ResultDetail", 3, 2140410490581634755u}}},
  };
  return model;
}

std::vector<std::string> modelDeclaration() {
  std::vector<std::string> calls = {"obx_model -> model#1"};
  auto idUid = [](std::uint32_t id, std::uint64_t uid) {
    return "id=" + std::to_string(id) + " uid=" + std::to_string(uid);
  };
  for (const Entity& entity : storedModel()) {
    calls.push_back(std::string("obx_model_entity name=") + entity.name + " " + idUid(entity.id, entity.uid));
    for (const Property& p : entity.properties) {
      calls.push_back(std::string("obx_model_property name=") + p.name + " type=" + std::to_string(p.type) + " " +
                      idUid(p.id, p.uid));
      if (p.relationTarget != nullptr)
        calls.push_back(std::string("obx_model_property_relation target=") + p.relationTarget +
                        " index_id=" + std::to_string(p.indexId) + " index_uid=" + std::to_string(p.indexUid));
      if (p.flags != 0) calls.push_back("obx_model_property_flags flags=" + std::to_string(p.flags));
    }
    const Property& last = entity.properties.back();
    calls.push_back("obx_model_entity_last_property_id " + idUid(last.id, last.uid));
  }
  calls.push_back("obx_model_last_entity_id id=5 uid=6731502004482095381");
  calls.push_back("obx_model_last_relation_id id=0 uid=0");
  calls.push_back("obx_model_last_index_id id=3 uid=2140410490581634755");
  return calls;
}

// How many objects the scan's walk was handed: on one thread it begins at the first object,
// after the seeks that find where it ends, and goes on object by object.
std::size_t objectsWalked(const std::vector<std::string>& record) {
  const auto first = std::find_if(record.rbegin(), record.rend(),
                                  [](const std::string& line) { return line.rfind("obx_cursor_first ", 0) == 0; });
  return static_cast<std::size_t>(std::count_if(record.rbegin(), first + 1, [](const std::string& line) {
    return (line.rfind("obx_cursor_first ", 0) == 0 || line.rfind("obx_cursor_next ", 0) == 0) &&
           line.find(" not found") == std::string::npos;
  }));
}

// Expects every line of `lines` to be a call of the scan's walk with cursor#1.
void expectOnlyTheWalk(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    EXPECT_TRUE(line.rfind("obx_cursor_seek cursor#1 ", 0) == 0 || line.rfind("obx_cursor_current cursor#1", 0) == 0 ||
                line.rfind("obx_cursor_next cursor#1", 0) == 0 || line == "obx_cursor_first cursor#1")
        << line;
}

// Which handle each releasing call releases; the model and the options are taken over by
// the calls they are handed to, failure included.
const std::map<std::string, std::string> releasedBy = {
    {"obx_model_free", "model"},   {"obx_opt_model", "model"},        {"obx_opt_free", "options"},
    {"obx_store_open", "options"}, {"obx_qb_close", "query_builder"}, {"obx_query_close", "query"},
    {"obx_txn_close", "txn"},      {"obx_cursor_close", "cursor"},    {"obx_id_array_free", "id_array"},
};

// Each handle the record shows handed out, but the store and its boxes, must be released
// exactly once, and no released handle used again.
void expectEveryHandleReleasedOnce(const std::vector<std::string>& record) {
  std::set<std::string> obtained;
  std::map<std::string, int> releases;
  for (const std::string& line : record) {
    EXPECT_NE(line.rfind("INVALID", 0), 0u) << line;
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    if (words.size() >= 2 && words[words.size() - 2] == "->" && words.back() != "null") {
      const std::string& handle = words.back();
      if (handle.rfind("store#", 0) != 0 && handle.rfind("box#", 0) != 0) obtained.insert(handle);
    }
    if (auto rule = releasedBy.find(words.front()); rule != releasedBy.end())
      for (const std::string& word : words)
        if (word.rfind(rule->second + "#", 0) == 0) ++releases[word];
  }
  for (const std::string& handle : obtained) EXPECT_EQ(releases[handle], 1) << "times " << handle << " is released";
  for (const auto& [handle, count] : releases) EXPECT_TRUE(obtained.count(handle)) << handle << " never obtained";
}

// The store opened read-only, through the folder the run holds open (the directory
// argument's own reading is the real library's tests'), with the tool's size limit, its reader slots
// held by its transactions alone; its objects read in one read transaction on the calling
// thread (the one that loaded the library), beside those of reading threads; and each
// transaction ended on the thread that began it, the last of them as the run's last call,
// so that no slot of the reader table is left with the process's id.
void expectReadOnlyInOneTransactionThenReleased(const std::vector<std::string>& record) {
  const auto line = [&](const std::string& text) { return std::find(record.begin(), record.end(), text); };
  const auto opened = line("obx_store_open options#1 -> store#1");
  ASSERT_NE(opened, record.end());
  const auto heldFolder = std::find_if(record.begin(), record.end(), [](const std::string& text) {
    return text.rfind("obx_opt_directory options#1 dir=/proc/self/fd/", 0) == 0;
  });
  EXPECT_LT(heldFolder, opened) << "the directory given as the folder held open";
  for (const std::string& option : {std::string("obx_opt_max_db_size_in_kb options#1 size_in_kb=2097152"),
                                    std::string("obx_opt_read_only options#1 value=true"),
                                    std::string("obx_opt_no_reader_thread_locals options#1 value=true")})
    EXPECT_LT(line(option), opened) << option;
  const std::regex transaction(R"(obx_txn_(read store#1|close) (?:(txn#\d+) )?thread=(\d+)(?: -> (txn#\d+))?)");
  std::map<std::string, std::string> threadOf;  // of each transaction not yet ended
  std::size_t onTheCallingThread = 0;
  for (const std::string& call : record) {
    std::smatch parts;
    if (!std::regex_match(call, parts, transaction)) continue;
    if (parts[1] == "close") {
      EXPECT_EQ(threadOf[parts[2]], parts[3]) << call << ": not the thread that began it";
      threadOf.erase(parts[2]);
    } else {
      threadOf[parts[4]] = parts[3];
      if (parts[3] == "1") ++onTheCallingThread;
    }
  }
  EXPECT_EQ(onTheCallingThread, 1u);
  EXPECT_TRUE(threadOf.empty()) << threadOf.size() << " transactions never ended";
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back().rfind("obx_txn_close ", 0), 0u) << record.back();
}

// One scan of the sub-measurements, in one read transaction, asks for every id; the walk
// stops once each has its first match, and only the first match of each is decoded (a
// later one that does not decode fails nothing). Nothing but the cursor reads the store.
TEST(FakeLibraryCallsOnThreads, ExistenceCheckDeclaresTheModelOpensTheStoreAndAsksEveryIdInOneScan) {
  const std::vector<std::uint8_t> laterOf1 = objectBytes(ResultDetailObject{.id = 1, .resultId = 1, .name = "\xB5"});
  const struct {
    std::string directoryArgument;  // "DB": a directory in the tool's folder
    std::string ids;
    Settings objects;
    std::string out;
    std::size_t walked;
  } cases[] = {
      {"DB",
       "1,-2,1",
       {"FAKE_OBX_OBJECTS=4", objectsHex({detailOf(1), detailOf(7), laterOf1, detailOf(-2)})},
       "true,true,true\n",
       4},
      {"", "5,3,4", {"FAKE_OBX_OBJECTS=9", objectsHex({detailOf(4), laterOf1})}, "false,false,true\n", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("directory argument \"" + c.directoryArgument + "\" " + c.ids);
    FakeRun fake = runWithFake({c.directoryArgument, c.ids}, c.objects);
    EXPECT_EQ(fake.run.out, c.out);
    // The model, in the order of the stored format, before anything else.
    std::vector<std::string> expected = {"obx_version_is_at_least 0.18.0"};
    const std::vector<std::string> model = modelDeclaration();
    expected.insert(expected.end(), model.begin(), model.end());
    ASSERT_GE(fake.record.size(), expected.size());
    expectLines(std::vector<std::string>(fake.record.begin(), fake.record.begin() + expected.size()), expected);
    expectReadOnlyInOneTransactionThenReleased(fake.record);
    // One cursor on the sub-measurements walks them; nothing else reads, up to the releases.
    const auto walk = std::find(fake.record.begin(), fake.record.end(), "obx_cursor_first cursor#1");
    const auto released = std::find(walk, fake.record.end(), "obx_cursor_close cursor#1");
    ASSERT_NE(released, fake.record.end());
    EXPECT_EQ(*(walk - 1), "obx_cursor txn#1 entity=3 -> cursor#1");
    expectOnlyTheWalk(std::vector<std::string>(walk + 1, released));
    EXPECT_EQ(callsOf(fake, "obx_cursor"), 1u);
    EXPECT_EQ(objectsWalked(fake.record), c.walked);
    expectEveryHandleReleasedOnce(fake.record);
  }
}

// The names come from the records of the one scan, a, b and a again; each record's two
// lists are read once, name by name, a repeated name reading nothing more, and then the
// discharging query, all in the one read transaction of the run. The records' lists hold
// nothing, so the third list is never read.
TEST(FakeLibraryCallsOnThreads, ExportReadsTheResultInOneScanAndEachRecordsListsOnceInOneTransaction) {
  FakeRun fake = runWithFake(
      {"-m", "DB", "7"},
      {"FAKE_OBX_OBJECTS=3", objectsHex({namedDetail(7, "a", 1), namedDetail(7, "b", 2), namedDetail(7, "a", 3)})});
  const std::string noEntry = R"({"submeasure":[]})";
  EXPECT_EQ(
      fake.run.out.rfind(R"({"dbVersion":0,"measurementData":[)" + noEntry + "," + noEntry + "," + noEntry + "],", 0),
      0u)
      << fake.run.out;
  expectReadOnlyInOneTransactionThenReleased(fake.record);
  expectEveryHandleReleasedOnce(fake.record);
  // The scan: one cursor walks the three records.
  const auto lists = std::find_if(fake.record.begin(), fake.record.end(), [](const std::string& line) {
    return line.rfind("obx_box_get_backlink_ids ", 0) == 0;
  });
  EXPECT_EQ(objectsWalked(std::vector<std::string>(fake.record.begin(), lists)), 3u);
  // The lists of the records in the order of their names' first records, each record's
  // measure values (entity 2, relation property 5), then its flawed values (entity 5,
  // property 4); then the one discharging query, on entity 1's result id.
  std::map<std::string, std::string> entityOf;  // of each box
  const std::regex box(R"(obx_box store#1 entity=(\d) -> (box#\d+))");
  for (const std::string& line : fake.record)
    if (std::smatch parts; std::regex_match(line, parts, box)) entityOf[parts[2]] = parts[1];
  std::vector<std::string> reads, expected;
  auto lastList = lists;
  const std::regex list(R"(obx_box_get_backlink_ids (box#\d+) (property=\d id=\d) -> id_array#\d+)");
  for (auto line = lists; line != fake.record.end(); ++line)
    if (std::smatch parts; std::regex_match(*line, parts, list)) {
      reads.push_back("entity=" + entityOf[parts[1]] + " " + parts[2].str());
      lastList = line;
    }
  for (int owner : {1, 3, 2})
    expected.insert(expected.end(), {"entity=2 property=5 id=" + std::to_string(owner),
                                     "entity=5 property=4 id=" + std::to_string(owner)});
  EXPECT_EQ(reads, expected);
  EXPECT_EQ(callsOf(fake, "obx_query_builder"), 1u);
  const auto query = std::find(lastList, fake.record.end(), "obx_query_builder store#1 entity=1 -> query_builder#1");
  ASSERT_NE(query, fake.record.end()) << "the discharging query after the lists";
  EXPECT_EQ(*(query + 1), "obx_qb_equals_int query_builder#1 property=2 value=7");
}

TEST(FakeLibraryCallsOnThreads, ReleasesEveryHandleItObtainsOnSuccessAndOnFailure) {
  const std::vector<std::string> existence = {"DB", "1,2"};
  const std::vector<std::string> exportOfAll = {"-m", "DB", "7"};
  const Settings existenceOfTwo = {"FAKE_OBX_OBJECTS=2", objectsHex({detailOf(2), detailOf(1)})};
  // Two names with a record each, whose relations hold two objects each: a table whose one
  // field (property 2) decodes as a MeasureValues' precision character '2' and as a
  // FlawedValue's value, so that the whole export runs.
  const Settings related = {"FAKE_OBX_OBJECTS=2", objectsHex({namedDetail(7, "a"), namedDetail(7, "b")}),
                            "FAKE_OBX_BACKLINK_IDS=1,2",
                            "FAKE_OBX_RELATED_HEX=0c000000080010000000040008000000320000000000000000000000"};
  auto boom = [](const std::string& call) { return failing(call, "10503", "boom"); };
  // A record whose values come from its flawed-values text, which holds a NaN.
  const Settings notEncodable = {"FAKE_OBX_OBJECTS=1",
                                 objectsHex({objectBytes(ResultDetailObject{
                                     .id = 1, .resultId = 7, .name = "a", .flawedValuesString = "NaN,H"})})};
  const struct {
    std::vector<std::string> arguments;
    Settings settings;
    std::string printed;  // how the output begins
  } cases[] = {
      {existence, {}, "false,false\n"},
      {existence, {"FAKE_OBX_OBJECTS=2", objectsHex({detailOf(2), detailOf(1)})}, "true,true\n"},
      // The stored object does not decode: the failure leaves the visit, and the query.
      {existence, {"FAKE_OBX_OBJECTS=1", "FAKE_OBX_OBJECT_HEX=00"}, "RangeError: Index out of range: root offset"},
      {existence, boom("obx_model_property@3"), "StorageException: Model building failed: boom"},
      {existence, boom("obx_model_last_index_id"), "StorageException: Model building failed: boom"},
      {existence, boom("obx_opt"), "StorageException: failed to create store options: boom"},
      {existence, boom("obx_opt_model"), "StorageException: boom"},
      {existence, boom("obx_opt_directory"), "StorageException: boom"},
      {existence, boom("obx_store_open"), "StorageException: failed to create store: boom"},
      {existence, boom("obx_txn_read"), "StorageException: failed to create transaction: boom"},
      {existence, boom("obx_cursor"), "StorageException: failed to create cursor: boom"},
      {existence, boom("obx_cursor_first"), "StorageException: boom"},
      {existence, existenceOfTwo + boom("obx_cursor_seek"), "StorageException: boom"},
      {existence, existenceOfTwo + boom("obx_cursor_current"), "StorageException: boom"},
      {existence, existenceOfTwo + boom("obx_cursor_next"), "StorageException: boom"},
      {exportOfAll, {"FAKE_OBX_OBJECTS=1", objectsHex({namedDetail(7, "a")})}, "{"},  // relations that hold nothing
      {exportOfAll, related, "{"},
      {exportOfAll, related + Settings{"FAKE_OBX_OBJECT_HEX=00"}, "RangeError: Index out of range: root offset"},
      {exportOfAll, related + boom("obx_qb_equals_int"), "StorageException: Query building failed: boom"},
      {exportOfAll, related + boom("obx_query_visit"), "StorageException: boom"},
      {exportOfAll, related + boom("obx_cursor_next"), "StorageException: boom"},
      {exportOfAll, related + boom("obx_txn_read"), "StorageException: failed to create transaction: boom"},
      {exportOfAll, related + boom("obx_box_get_backlink_ids@2"), "StorageException: boom"},
      {exportOfAll, related + boom("obx_cursor@2"), "StorageException: failed to create cursor: boom"},
      {exportOfAll, related + boom("obx_cursor_get@3"), "StorageException: boom"},
      // Not found: skipped, not a failure.
      {exportOfAll, related + Settings{"FAKE_OBX_FAIL=obx_cursor_get@3", "FAKE_OBX_STATUS=404"}, "{"},
      // A value that cannot be encoded, and the discharging query's failure, which is
      // reported before it.
      {exportOfAll, notEncodable, "Converting object to an encodable object failed: NaN"},
      {exportOfAll, notEncodable + boom("obx_query_visit"), "StorageException: boom"},
      // What the reading threads obtain, and the failure of a read on one of them.
      {exportOfAll, listsReadOnThreads(), "{"},
      {exportOfAll, listsReadOnThreads() + boom("obx_cursor_get@15000"), "StorageException: boom"},
      // A reading thread refused its transaction goes; the others read, and the run answers.
      {exportOfAll, listsReadOnThreads() + boom("obx_txn_read@3"), "{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " + ::testing::PrintToString(c.settings));
    FakeRun fake = runWithFake(c.arguments, c.settings);
    EXPECT_EQ(fake.run.out.rfind(c.printed, 0), 0u) << fake.run.out;
    EXPECT_EQ(fake.run.err, "");
    EXPECT_EQ(fake.run.exitStatus, 0);
    const bool injected = std::any_of(c.settings.begin(), c.settings.end(),
                                      [](const std::string& s) { return s.rfind("FAKE_OBX_FAIL=", 0) == 0; });
    const bool reached = std::any_of(fake.record.begin(), fake.record.end(), [](const std::string& line) {
      return line.size() >= 7 && line.compare(line.size() - 7, 7, " FAILED") == 0;
    });
    EXPECT_EQ(reached, injected) << "the failure to inject was not reached\n" << fake.run.out;
    expectEveryHandleReleasedOnce(fake.record);
  }
}

// ---------------------------------------------------------------------------------------
// A store whose stored model is older than the tool's: the read-only opening is refused
// with 10001, the store is copied into the folder of copies in the temporary folder, the
// copy opened for writing with a size limit that follows its file, and closed, and then
// opened read-only under the name that tells the store's state, where it stays for the runs
// after.

TEST(FakeLibraryOlderStore, IsUpgradedOnACopyThenReadFromItReadOnly) {
  const Settings refusedReadOnly =
      failing("obx_store_open@1", "10001", "Can not update schema when opening in read-only mode");
  const struct {
    std::vector<std::string> arguments;
    Settings settings;
    std::string printed;  // how the output begins
    bool copyOpened;
  } cases[] = {
      {{"DB", "1"}, refusedReadOnly, "false\n", true},
      {{"DB", "1"}, refusedReadOnly + Settings{"FAKE_OBX_OBJECTS=1", objectsHex({detailOf(1)})}, "true\n", true},
      {{"-m", "DB", "1"}, refusedReadOnly, "{", true},
      // A failure after the copy is open, and the copy's own opening refused.
      {{"DB", "1"},
       refusedReadOnly + Settings{"FAKE_OBX_OBJECTS=1", "FAKE_OBX_OBJECT_HEX=00"},
       "RangeError: Index out of range: root offset",
       true},
      {{"DB", "1"},
       failing("obx_store_open", "10001", "Can not update schema when opening in read-only mode"),
       "Bad state: failed to create store: Can not update schema when opening in read-only mode (OBX_ERROR code 10001)",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " + ::testing::PrintToString(c.settings));
    TempDir temporary;
    FakeRun fake = runWithFake(c.arguments, c.settings + Settings{"TMPDIR=" + temporary.path()});
    EXPECT_EQ(fake.run.out.rfind(c.printed, 0), 0u) << fake.run.out;
    EXPECT_EQ(fake.run.err, "");
    const std::string copies = temporary.path() + "/results-reader-" + std::to_string(geteuid()) + "/";
    std::vector<std::string> stayed;
    for (const auto& entry : fs::recursive_directory_iterator(temporary.path()))
      if (entry.path().filename() == "data.mdb") stayed.push_back(entry.path().parent_path().string());
    EXPECT_EQ(stayed.size(), c.copyOpened ? 1u : 0u) << "the copy that serves later runs";
    if (c.copyOpened) {
      EXPECT_EQ(stayed.at(0).rfind(copies, 0), 0u) << stayed.at(0);
    }

    // The second opening: the tool's model again, the half-made copy's folder, a size limit
    // of the copy's whole MiB and one more (the stand-in's data file is 44 bytes), for writing.
    const auto second = std::find(fake.record.begin(), fake.record.end(), "obx_opt -> options#2");
    ASSERT_NE(second, fake.record.end());
    const std::vector<std::string> opening(second, std::min(second + 5, fake.record.end()));
    ASSERT_EQ(opening.size(), 5u);
    EXPECT_EQ(opening[1].rfind("obx_opt_model options#2 model#", 0), 0u) << opening[1];
    // Each copy's folder is handed over as the run holds it open, not by its name.
    const std::string heldFolder = "dir=/proc/self/fd/";
    EXPECT_EQ(opening[2].rfind("obx_opt_directory options#2 " + heldFolder, 0), 0u) << opening[2];
    EXPECT_EQ(opening[3], "obx_opt_max_db_size_in_kb options#2 size_in_kb=2048");
    EXPECT_EQ(opening[4].rfind("obx_store_open options#2", 0), 0u) << opening[4];
    // The third: the copy under its name, read-only; the one that stays.
    const auto third = std::find(fake.record.begin(), fake.record.end(), "obx_opt -> options#3");
    ASSERT_EQ(third != fake.record.end(), c.copyOpened);
    if (c.copyOpened) {
      const std::vector<std::string> reading(third, std::min(third + 6, fake.record.end()));
      ASSERT_EQ(reading.size(), 6u);
      EXPECT_EQ(reading[2].rfind("obx_opt_directory options#3 " + heldFolder, 0), 0u) << reading[2];
      EXPECT_EQ(reading[3], "obx_opt_max_db_size_in_kb options#3 size_in_kb=2048");
      EXPECT_EQ(reading[4], "obx_opt_read_only options#3 value=true");
    }
    // The store opened for writing is closed at once, the copy's store at the end of the
    // run, the user's store never.
    const auto closed = std::count_if(fake.record.begin(), fake.record.end(),
                                      [](const std::string& line) { return line.rfind("obx_store_close", 0) == 0; });
    EXPECT_EQ(closed, c.copyOpened ? 2 : 0);
    EXPECT_EQ(fake.record.back().rfind("obx_store_close", 0) == 0, c.copyOpened) << fake.record.back();
    expectEveryHandleReleasedOnce(fake.record);
  }
}

// A store the read-only opening refuses for another reason is not copied.
TEST(FakeLibraryOlderStore, OtherRefusalsAreNotCopied) {
  for (const std::string code : {"0", "10199", "10501"}) {
    SCOPED_TRACE(code);
    FakeRun fake = runWithFake({"DB", "1"}, failing("obx_store_open", code, "refused"));
    EXPECT_EQ(std::count(fake.record.begin(), fake.record.end(), "obx_opt -> options#2"), 0);
  }
}

// ---------------------------------------------------------------------------------------
// One committed state: the transactions of the reading threads are kept only where the
// store's lock file publishes the same commit before the first transaction of the run began
// and after the last of them did.

TEST(FakeLibrarySnapshotOnThreads, ACommitBetweenTheOpeningsOfTheTransactionsOpensThemAgain) {
  std::vector<std::vector<std::uint8_t>> records;
  for (std::uint64_t id = 1; id <= 40; ++id)
    records.push_back(objectBytes(ResultDetailObject{.id = id, .resultId = 1}));
  // The calling thread's transaction and three reading threads': the commits come before
  // the first thread's transaction of each opening.
  const Settings fourReaders = {"RESULTS_READER_TEST_READERS=4", "FAKE_OBX_OBJECTS=40", objectsHex(records)};
  const struct {
    std::string commits;
    std::size_t transactions;
    // The calling thread's transactions, in each of which it finds the ids to scan with a
    // cursor of its own; a reading thread that finds a range left to scan makes one too.
    std::size_t callerTransactions;
    std::size_t readingThreads;
  } cases[] = {
      {"", 4, 1, 3},
      {"2", 8, 2, 3},
      {"2,6", 12, 3, 3},
      // Three openings crossed by a commit: the calling thread reads alone.
      {"2,6,10", 13, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("commits " + c.commits);
    FakeRun fake = runWithFake({"DB", "9,1"}, fourReaders + Settings{"FAKE_OBX_COMMITS=" + c.commits});
    EXPECT_EQ(fake.run.out, "false,true\n");
    EXPECT_EQ(fake.run.err, "");
    EXPECT_EQ(callsOf(fake, "obx_txn_read"), c.transactions);
    EXPECT_GE(callsOf(fake, "obx_cursor"), c.callerTransactions);
    EXPECT_LE(callsOf(fake, "obx_cursor"), c.callerTransactions + c.readingThreads);
    expectEveryHandleReleasedOnce(fake.record);
  }
}

// Threads that join the snapshot after its opening, to read a large export's lists, are
// kept only where no commit came since it was opened; otherwise the calling thread reads
// the lists, in its transaction.
TEST(FakeLibrarySnapshotOnThreads, ThreadsThatWouldJoinAfterACommitAreLetGo) {
  for (const std::string commits : {"", "2"}) {
    SCOPED_TRACE("commits " + commits);
    FakeRun fake = runWithFake({"-m", "DB", "7"}, listsReadOnThreads() + Settings{"FAKE_OBX_COMMITS=" + commits});
    EXPECT_EQ(fake.run.out.rfind("{\"dbVersion\":0,", 0), 0u) << fake.run.out;
    // The scan on the calling thread alone, then three threads for the lists.
    EXPECT_EQ(callsOf(fake, "obx_txn_read"), 4u);
    // The scan's cursor and the calling thread's two for the first record's lists; the
    // threads read the others' lists, with two cursors each, or the calling thread does.
    if (commits.empty()) {
      EXPECT_GE(callsOf(fake, "obx_cursor"), 1u + 2 + 2);
      EXPECT_LE(callsOf(fake, "obx_cursor"), 1u + 2 + 3 * 2);
    } else {
      EXPECT_EQ(callsOf(fake, "obx_cursor"), 1u + 2);
    }
    expectEveryHandleReleasedOnce(fake.record);
  }
}

}  // namespace

// A refusal of the read-only opening with EINVAL, what two readers opening the store at the
// same moment may get, is tried again, ten times in all; any other refusal is not.
TEST(FakeLibraryOpeningRace, IsTriedAgainBeforeItIsReported) {
  const std::string race = "Could not open tx (22: Invalid argument)";
  const auto openings = [](const FakeRun& fake) {
    return std::count_if(fake.record.begin(), fake.record.end(),
                         [](const std::string& line) { return line.rfind("obx_store_open ", 0) == 0; });
  };
  FakeRun once = runWithFake({"DB", "1"}, failing("obx_store_open@1", "10199", race));
  EXPECT_EQ(once.run.out, "false\n");
  EXPECT_EQ(openings(once), 2);
  expectEveryHandleReleasedOnce(once.record);

  FakeRun always = runWithFake({"DB", "1"}, failing("obx_store_open", "10199", race));
  expectReport(always.run, "StorageException: failed to create store: " + race + " (OBX_ERROR code 10199)");
  EXPECT_EQ(openings(always), 10);

  FakeRun other =
      runWithFake({"DB", "1"}, failing("obx_store_open", "10199", "Could not open tx (13: Permission denied)"));
  EXPECT_EQ(openings(other), 1);
}
