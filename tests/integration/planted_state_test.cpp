// States that someone else planted, or that a killed run or a reset left, in a store's folder,
// in the folder of copies and in the temporary folder: each run ends in the right answer, or
// in its report, and the file a planted link aims at stays as it was. The tool runs as root,
// and, through setpriv, as another user, as a station's service does beside a store that the
// operator's account owns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_database.h"
#include "tool_platform.h"
#include "tool_process.h"

using namespace results_reader;

namespace fs = std::filesystem;

namespace {

constexpr uid_t anotherUser = 12345;
constexpr uid_t thirdUser = 12346;

std::string answerSeven(const std::string& start) {
  return "{\"dbVersion\":-1,\"measurementData\":[],\"dischargingData\":{\"start\":" + start + ",\"end\":2.0}}\n";
}

// A store of the older software's first entities, which the tool reads from a copy, holding
// result 7's discharging interval that starts at `start`, and `megabytes` of measure values
// that no run reads.
void writeOlderStore(const std::string& directory, float start, int megabytes = 0) {
  ObjectWriter older(openWithModel(olderModel(megabytes > 0 ? 3 : 1), directory, 1 << 20));
  older.inOneTransaction([&] {
    older.put(DischargingValuesObject{.resultId = 7, .start = start, .end = 2.0f});
    if (megabytes == 0) return;
    const std::uint64_t detail = older.put(ResultDetailObject{.resultId = 1000, .name = "Filler"});
    for (int i = 0; i < megabytes * 64; ++i)
      older.put(MeasureValuesObject{.resultDetailId = detail, .flawedResult = std::string(16 * 1024, 'x')});
  });
  if (toolIsWindowsBuild()) leaveFreePages(older);  // for the copy's upgrade under Wine
  closeStore(older.store());
}

// A store of the tool's model, read where it is, holding result 8.
void writeStore(const std::string& directory) {
  TestDatabase db(directory);
  db.put(ResultDetailObject{.resultId = 8, .name = "U", .unit = "V"});
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry under `folder` with what it holds (a file's size and a hash of its bytes), links
// not followed.
std::map<std::string, std::string> entriesUnder(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    const std::string bytes = entry.is_regular_file() && !entry.is_symlink() ? bytesOf(entry.path()) : "";
    entries[name] = entry.is_symlink()        ? "-> " + fs::read_symlink(entry.path()).string()
                    : entry.is_regular_file() ? std::to_string(bytes.size()) + " bytes, hash " +
                                                    std::to_string(std::hash<std::string>{}(bytes))
                                              : "(folder)";
  }
  return entries;
}

void chownAll(const std::string& path, uid_t user) {
  if (lchown(path.c_str(), user, user) != 0) throw std::runtime_error("chown failed: " + path);
  if (fs::is_directory(fs::symlink_status(path)))
    for (const auto& entry : fs::recursive_directory_iterator(path))
      if (lchown(entry.path().c_str(), user, user) != 0) throw std::runtime_error("chown failed");
}

// A file that only root may read or write, its bytes a store's data file.
void rootsOwnFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// Where one row runs: the store, what a planted link aims at, the temporary folder, and the
// tool as the row's user runs it.
struct Scene {
  uid_t user = 0;
  std::string work, db, target, temporary;
  std::vector<std::string> environment;  // beside TMPDIR
  std::vector<std::string> tool;
  std::vector<int> held;  // folders the test holds locked, as a live run does

  ~Scene() {
    for (int fd : held) close(fd);
  }
  std::string copies() const { return temporary + "/results-reader-" + std::to_string(user); }
  // Killed after `timeoutMs`, where given.
  ToolRun run(const std::vector<std::string>& arguments, int timeoutMs = 120000) const {
    std::vector<std::string> command;
    if (user != 0)
      command = {"setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user), "--clear-groups"};
    command.insert(command.end(), {"env", "-u", "XDG_RUNTIME_DIR", "TMPDIR=" + temporary});
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), tool.begin(), tool.end());
    RunOptions options;
    options.workingDirectory = work;
    options.timeoutMs = timeoutMs;
    return runProcess(command, arguments, options);
  }
  // The folders under the copies' folder that hold a data file.
  std::vector<std::string> copyFolders() const {
    std::vector<std::string> found;
    std::error_code missing;
    for (fs::directory_iterator entry(copies(), missing), end; !missing && entry != end; entry.increment(missing))
      if (fs::exists(fs::symlink_status(entry->path() / "data.mdb"))) found.push_back(entry->path().string());
    return found;
  }
};

// The run's own private folders beside the shared one.
std::vector<std::string> privateFolders(const Scene& scene) {
  std::vector<std::string> found;
  const std::string prefix = "results-reader-" + std::to_string(scene.user) + "-";
  for (const auto& entry : fs::directory_iterator(scene.temporary))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path().filename().string());
  return found;
}

// Runs the tool through `run` with `arguments`, DB standing for the store `db`, and expects
// the answer (the output, or the report's first line where it ends in no line break) and
// what a planted link aims at, under `target`, as it was.
void expectAnswer(const std::function<ToolRun(const std::vector<std::string>&)>& run,
                  std::vector<std::string> arguments, const std::string& db, const std::function<std::string()>& answer,
                  const std::string& target) {
  const std::map<std::string, std::string> aimed = entriesUnder(target);
  for (std::string& argument : arguments)
    if (argument == "DB") argument = db;
  const ToolRun result = run(arguments);
  const std::string expected = answer();
  if (expected.ends_with('\n')) {
    EXPECT_EQ(result.out, expected);
  } else {
    EXPECT_EQ(firstLine(result.out), expected);
  }
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(entriesUnder(target), aimed);
}

// The steps below serve both tables: `Where` is where a row runs, a Scene, or the Windows
// build's Place (whose user is 0: the store stays the test's own).

// Makes the copy of the older store, then swaps what `swap` says in it.
template <class Where>
void afterACopy(const Where& where, const std::function<void(const std::string& copy)>& swap) {
  writeOlderStore(where.db, 1.0f);
  if (where.user != 0) chownAll(where.db, where.user);
  if (where.run({"-m", where.db, "7"}).out != answerSeven("1.0")) throw std::runtime_error("no first answer");
  const std::vector<std::string> copies = where.copyFolders();
  if (copies.size() != 1) throw std::runtime_error("not one copy");
  swap(copies.front());
}

// The served copy's files swapped for links to another store's data file and to a file of
// the user's, both in the target.
template <class Where>
void linkCopyToAnotherStore(const Where& where) {
  writeOlderStore(where.work + "/other", 5.0f);
  fs::rename(where.work + "/other/data.mdb", where.target + "/data.mdb");
  std::ofstream(where.target + "/lock") << "a file of the user's";
  afterACopy(where, [&](const std::string& copy) {
    for (const char* file : {"data.mdb", "lock.mdb"}) fs::remove(copy + "/" + file);
    fs::create_symlink(where.target + "/data.mdb", copy + "/data.mdb");
    fs::create_symlink(where.target + "/lock", copy + "/lock.mdb");
  });
}

// Two stores of one size and the same meta pages, whose result 7 starts at 1.0 and at 3.0.
template <class Where>
void twinStores(const Where& where) {
  writeOlderStore(where.db, 1.0f);
  writeOlderStore(where.work + "/twin", 3.0f);
  const std::string one = bytesOf(where.db + "/data.mdb"), two = bytesOf(where.work + "/twin/data.mdb");
  if (one.size() != two.size() || one.substr(0, 8192) != two.substr(0, 8192) || one == two)
    throw std::runtime_error("the twin stores differ in their size or meta pages");
  if (where.user != 0) chownAll(where.db, where.user);
  if (where.run({"-m", where.db, "7"}).out != answerSeven("1.0")) throw std::runtime_error("no first answer");
}

// The twin's bytes written over the data file in place, its file number kept.
template <class Where>
void rewriteWithTwin(const Where& where) {
  std::fstream file(where.db + "/data.mdb", std::ios::binary | std::ios::in | std::ios::out);
  file << bytesOf(where.work + "/twin/data.mdb");
}

TEST(PlantedState, EachRunAnswersAndLeavesWhatALinkAimsAtAsItWas) {
  if (toolIsWindowsBuild()) GTEST_SKIP() << "Linux's users, links and file times";
  if (geteuid() != 0 || std::system("setpriv --help >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "root runs the tool as another user through setpriv";
  const std::string copyRefused = "StorageException: Could not make a private copy of the store in \"";
  struct Row {
    std::string name;
    std::vector<uid_t> users;  // who runs the tool
    std::function<void(Scene&)> plant;
    std::vector<std::string> arguments;
    std::function<std::string(const Scene&)> answer;  // the output, or the report's first line
    std::function<void(const Scene&)> check = [](const Scene&) {};
  };
  const std::vector<uid_t> rootAndAnother = {0, anotherUser};
  const std::vector<std::string> exportSeven = {"-m", "DB", "7"};
  const Row rows[] = {
      {"root on another user's folder whose lock.mdb links to a file only root may write",
       {0},
       [](Scene& scene) {
         writeStore(scene.db);
         rootsOwnFile(scene.target + "/roots", bytesOf(scene.db + "/lock.mdb"));
         fs::remove(scene.db + "/lock.mdb");
         fs::create_symlink(scene.target + "/roots", scene.db + "/lock.mdb");
         chownAll(scene.db, anotherUser);
       },
       {"DB", "7,8"},
       [](const Scene&) { return "false,true\n"; }},
      {"root on another user's folder whose data.mdb links to a store only root may read",
       {0},
       [](Scene& scene) {
         writeStore(scene.db);
         writeOlderStore(scene.work + "/roots", 5.0f);
         rootsOwnFile(scene.target + "/data.mdb", bytesOf(scene.work + "/roots/data.mdb"));
         fs::remove(scene.db + "/data.mdb");
         fs::create_symlink(scene.target + "/data.mdb", scene.db + "/data.mdb");
         chownAll(scene.db, anotherUser);
       },
       exportSeven,
       [&](const Scene& scene) {
         return copyRefused + scene.db + "\", whose files the tool does not open where they are: reading \"" +
                scene.db + "/data.mdb\" failed: Permission denied";
       }},
      {"root on another user's folder, nothing planted: read where it is, as that user",
       {0},
       [](Scene& scene) {
         writeStore(scene.db);
         chownAll(scene.db, anotherUser);
       },
       {"DB", "7,8"},
       [](const Scene&) { return "false,true\n"; },
       [](const Scene& scene) { EXPECT_EQ(scene.copyFolders().size(), 0u); }},
      {"root on another user's folder that its owner may enter but not list, beneath one only root may enter",
       {0},
       [](Scene& scene) {
         const std::string rootsOnly = scene.work + "/roots-only";
         fs::create_directory(rootsOnly);
         fs::permissions(rootsOnly, fs::perms::owner_all);
         scene.db = rootsOnly + "/db";
         writeStore(scene.db);
         chownAll(scene.db, anotherUser);
         fs::permissions(scene.db, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
       },
       {"DB", "7,8"},
       [](const Scene&) { return "false,true\n"; },
       [](const Scene& scene) { EXPECT_EQ(scene.copyFolders().size(), 0u); }},
      {"root on a folder that others may write, whose data.mdb links elsewhere",
       {0},
       [](Scene& scene) {
         writeStore(scene.db);
         writeOlderStore(scene.work + "/other", 5.0f);
         fs::rename(scene.work + "/other/data.mdb", scene.target + "/data.mdb");
         fs::remove(scene.db + "/data.mdb");
         fs::create_symlink(scene.target + "/data.mdb", scene.db + "/data.mdb");
         fs::permissions(scene.db, fs::perms::all);
       },
       exportSeven,
       [&](const Scene& scene) {
         return copyRefused + scene.db + "\", whose files the tool does not open where they are: reading \"" +
                scene.db + "/data.mdb\" failed: it is a symbolic link";
       }},
      {"another user on a third user's folder whose lock.mdb links to the first user's file",
       {anotherUser},
       [](Scene& scene) {
         writeStore(scene.db);
         std::ofstream(scene.target + "/own") << bytesOf(scene.db + "/lock.mdb");
         chownAll(scene.target + "/own", anotherUser);
         fs::remove(scene.db + "/lock.mdb");
         fs::create_symlink(scene.target + "/own", scene.db + "/lock.mdb");
         chownAll(scene.db, thirdUser);
       },
       {"DB", "7,8"},
       [](const Scene&) { return "false,true\n"; }},
      {"a served copy's files swapped for links to another store", rootAndAnother,
       [](Scene& scene) { linkCopyToAnotherStore(scene); }, exportSeven,
       [](const Scene&) { return answerSeven("1.0"); }},
      {"a copy half removed", rootAndAnother,
       [](Scene& scene) { afterACopy(scene, [](const std::string& copy) { fs::remove(copy + "/data.mdb"); }); },
       exportSeven, [](const Scene&) { return answerSeven("1.0"); },
       [](const Scene& scene) { EXPECT_EQ(scene.copyFolders().size(), 1u); }},
      {"a store made anew with the same file number, meta pages, size and modification time", rootAndAnother,
       [](Scene& scene) {
         twinStores(scene);
         const fs::file_time_type written = fs::last_write_time(scene.db + "/data.mdb");
         rewriteWithTwin(scene);
         fs::last_write_time(scene.db + "/data.mdb", written);
       },
       exportSeven, [](const Scene&) { return answerSeven("3.0"); }},
      {"a data file written in place without a commit", rootAndAnother,
       [](Scene& scene) {
         twinStores(scene);
         rewriteWithTwin(scene);
       },
       exportSeven, [](const Scene&) { return answerSeven("3.0"); }},
      {"private folders of killed runs, beside a live run's, the shared folder a link", rootAndAnother,
       [](Scene& scene) {
         writeOlderStore(scene.db, 1.0f);
         if (scene.user != 0) chownAll(scene.db, scene.user);
         fs::create_directory_symlink(scene.target, scene.copies());
         // What a run killed while it copied leaves, and a live run's folder, which it holds.
         for (const char* name : {"-killed", "-living"}) {
           const std::string folder = scene.copies() + name;
           fs::create_directories(folder + "/1-2_0123456789abcdef.part");
           std::ofstream(folder + "/1-2_0123456789abcdef.lock");
           fs::copy_file(scene.db + "/data.mdb", folder + "/1-2_0123456789abcdef.part/data.mdb");
           chownAll(folder, scene.user);
           fs::permissions(folder, fs::perms::owner_all);
         }
         const int living = open((scene.copies() + "-living").c_str(), O_RDONLY | O_DIRECTORY);
         if (living < 0 || flock(living, LOCK_SH) != 0) throw std::runtime_error("cannot hold the live folder");
         scene.held.push_back(living);
         // Runs killed on their way through a copy of a larger store, each a little later.
         const std::string larger = scene.work + "/larger";
         writeOlderStore(larger, 1.0f, 16);
         if (scene.user != 0) chownAll(larger, scene.user);
         const auto start = std::chrono::steady_clock::now();
         scene.run({"-m", larger, "7"});
         const int whole = static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
         for (int kill = 1; kill <= 4; ++kill) scene.run({"-m", larger, "7"}, whole * kill / 5);
       },
       exportSeven, [](const Scene&) { return answerSeven("1.0"); },
       [](const Scene& scene) {
         EXPECT_EQ(privateFolders(scene),
                   std::vector<std::string>{"results-reader-" + std::to_string(scene.user) + "-living"});
       }},
      {"a temporary folder that others may write, without the sticky bit", rootAndAnother,
       [](Scene& scene) {
         writeOlderStore(scene.db, 1.0f);
         if (scene.user != 0) chownAll(scene.db, scene.user);
         fs::permissions(scene.temporary, fs::perms::all);
       },
       exportSeven,
       [&](const Scene& scene) {
         return copyRefused + scene.db + "\", whose stored model is older than the tool's: using \"" + scene.temporary +
                "\" as the temporary folder failed: others may write it, and it has no sticky bit; set TMPDIR to a "
                "folder that no other user but root may write";
       },
       [](const Scene& scene) { EXPECT_TRUE(fs::is_empty(scene.temporary)); }},
      {"a temporary folder of another user, and one of the user's own in XDG_RUNTIME_DIR", rootAndAnother,
       [](Scene& scene) {
         writeOlderStore(scene.db, 1.0f);
         if (scene.user != 0) chownAll(scene.db, scene.user);
         chownAll(scene.temporary, thirdUser);
         const std::string runtime = scene.work + "/runtime";
         fs::create_directory(runtime);
         chownAll(runtime, scene.user);
         fs::permissions(runtime, fs::perms::owner_all);
         scene.environment = {"XDG_RUNTIME_DIR=" + runtime};
       },
       exportSeven, [](const Scene&) { return answerSeven("1.0"); },
       [](const Scene& scene) {
         EXPECT_TRUE(fs::is_empty(scene.temporary));
         EXPECT_TRUE(fs::exists(scene.work + "/runtime/results-reader-" + std::to_string(scene.user)));
       }},
  };
  for (const Row& row : rows) {
    for (const uid_t user : row.users) {
      SCOPED_TRACE(row.name + (user == 0 ? ", as root" : ", as another user"));
      TempDir work;
      fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
      Scene scene;
      scene.user = user;
      scene.work = work.path();
      scene.db = work / "db";
      scene.target = work / "target";
      scene.temporary = work / "tmp";
      for (const std::string& folder : {scene.target, scene.temporary, work / "tool"}) fs::create_directory(folder);
      chownAll(scene.temporary, user);
      scene.tool = copyTool(work / "tool");
      copyToolLibrary(work / "tool");
      row.plant(scene);
      expectAnswer([&](const std::vector<std::string>& arguments) { return scene.run(arguments); }, row.arguments,
                   scene.db, [&] { return row.answer(scene); }, scene.target);
      row.check(scene);
    }
  }
}

// The rows that run under Wine, where the tool runs as the Wine prefix's user (the test's own
// Unix user) and keeps its copies in Wine's temporary folder: a folder of another Unix user
// is another user's, a Unix link is shown as what it points at, and a folder of mode 777
// lets every user write. A service on Windows cannot take the identity of a folder's owner,
// so a store that another user could have planted files beside is read from a copy. Not
// here: a run as another user (Wine runs in its prefix's user alone), a live run's private
// folder (no Windows handle can be held from here), and the temporary folders of Linux.
TEST(PlantedState, UnderWineEachRunAnswersAndLeavesWhatALinkAimsAtAsItWas) {
  if (!toolIsWindowsBuild()) GTEST_SKIP() << "the rows of the Windows build";
  const std::string copyRefused = "StorageException: Could not make a private copy of the store in \"";
  const std::string notInPlace = "\", whose files the tool does not open where they are: reading \"";
  struct Place {
    std::string work, db, target;
    ToolTemporaryFolder* temporary;
    uid_t user = 0;
    ToolRun run(const std::vector<std::string>& arguments) const {
      return runProcess(temporary->toolCommand(), arguments, work);
    }
    std::vector<std::string> copyFolders() const { return temporary->copies(); }
  };
  // A store of the tool's model whose data.mdb is a link to another store's, in the target.
  auto linkDataFileElsewhere = [](const Place& place) {
    writeStore(place.db);
    writeOlderStore(place.work + "/other", 5.0f);
    fs::rename(place.work + "/other/data.mdb", place.target + "/data.mdb");
    fs::remove(place.db + "/data.mdb");
    fs::create_symlink(place.target + "/data.mdb", place.db + "/data.mdb");
  };
  struct Row {
    std::string name;
    std::function<void(const Place&)> plant;
    std::vector<std::string> arguments;
    std::function<std::string(const Place&)> answer;  // the output, or the report's first line
    std::function<void(const Place&)> check = [](const Place&) {};
    bool asRoot = false;  // only root gives a folder to another user
  };
  const std::vector<std::string> exportSeven = {"-m", "DB", "7"};
  const Row rows[] = {
      {"another user's folder whose lock.mdb links to a file only root may write",
       [](const Place& place) {
         writeStore(place.db);
         rootsOwnFile(place.target + "/roots", bytesOf(place.db + "/lock.mdb"));
         fs::remove(place.db + "/lock.mdb");
         fs::create_symlink(place.target + "/roots", place.db + "/lock.mdb");
         chownAll(place.db, anotherUser);
       },
       {"DB", "7,8"},
       [](const Place&) { return "false,true\n"; },
       [](const Place& place) { EXPECT_EQ(place.temporary->copies().size(), 1u); },
       true},
      {"another user's folder whose data.mdb links to another store",
       [&](const Place& place) {
         linkDataFileElsewhere(place);
         chownAll(place.db, anotherUser);
       },
       exportSeven,
       [&](const Place& place) {
         return copyRefused + place.db + notInPlace + place.db + "/data.mdb\" failed: it is a symbolic link";
       },
       [](const Place&) {}, true},
      {"another user's folder, nothing planted: read from a copy",
       [](const Place& place) {
         writeStore(place.db);
         chownAll(place.db, anotherUser);
       },
       {"DB", "7,8"},
       [](const Place&) { return "false,true\n"; },
       [](const Place& place) { EXPECT_EQ(place.temporary->copies().size(), 1u); },
       true},
      {"a folder that others may write, whose data.mdb links elsewhere",
       [&](const Place& place) {
         linkDataFileElsewhere(place);
         fs::permissions(place.db, fs::perms::all);
       },
       exportSeven,
       [&](const Place& place) {
         return copyRefused + place.db + notInPlace + place.db + "/data.mdb\" failed: it is a symbolic link";
       }},
      {"a served copy's files swapped for links to another store",
       [](const Place& place) { linkCopyToAnotherStore(place); }, exportSeven,
       [](const Place&) { return answerSeven("1.0"); }},
      {"a copy half removed",
       [&](const Place& place) { afterACopy(place, [](const std::string& copy) { fs::remove(copy + "/data.mdb"); }); },
       exportSeven, [](const Place&) { return answerSeven("1.0"); },
       [](const Place& place) { EXPECT_EQ(place.temporary->copies().size(), 1u); }},
      {"a store made anew with the same file number, meta pages, size and modification time",
       [&](const Place& place) {
         twinStores(place);
         const fs::file_time_type written = fs::last_write_time(place.db + "/data.mdb");
         rewriteWithTwin(place);
         fs::last_write_time(place.db + "/data.mdb", written);
       },
       exportSeven, [](const Place&) { return answerSeven("3.0"); }},
      {"a data file written in place without a commit",
       [&](const Place& place) {
         twinStores(place);
         rewriteWithTwin(place);
       },
       exportSeven, [](const Place&) { return answerSeven("3.0"); }},
      {"private folders of killed runs, the shared folder a link",
       [](const Place& place) {
         writeOlderStore(place.db, 1.0f);
         fs::create_directory_symlink(place.target, place.temporary->copiesFolder());
         for (const char* name : {"-0123456789abcdef", "-fedcba9876543210"}) {
           const std::string folder = place.temporary->copiesFolder() + name;
           fs::create_directories(folder + "/1-2_0123456789abcdef.part");
           std::ofstream(folder + "/1-2_0123456789abcdef.lock");
           fs::copy_file(place.db + "/data.mdb", folder + "/1-2_0123456789abcdef.part/data.mdb");
           fs::permissions(folder, fs::perms::owner_all);
         }
       },
       exportSeven, [](const Place&) { return answerSeven("1.0"); },
       [](const Place& place) {
         for (const auto& entry : fs::directory_iterator(fs::path(place.temporary->copiesFolder()).parent_path()))
           EXPECT_FALSE(entry.path().filename().string().starts_with("results-reader-")) << entry.path();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.asRoot && geteuid() != 0) {
      std::printf("skipped \"%s\": only root can give a folder to another user\n", row.name.c_str());
      continue;
    }
    TempDir work;
    ToolTemporaryFolder temporary;
    const Place place{work.path(), work / "db", work / "target", &temporary};
    fs::create_directory(place.target);
    row.plant(place);
    expectAnswer([&](const std::vector<std::string>& arguments) { return place.run(arguments); }, row.arguments,
                 place.db, [&] { return row.answer(place); }, place.target);
    row.check(place);
  }
}

}  // namespace
