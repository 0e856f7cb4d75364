// A run on a store when a step of the system fails as it might: a full disk in the middle of
// a copy, a lock file refused, a copy cut short, a read of the meta pages or of the lock
// file's header cut short, a link where the makers' lock should be, the data file's name
// refused. The run is made in this process, on a file system that wraps the system's own
// and fails at one step; each case ends in its report or its answer, and leaves nothing
// behind in the folder of copies but the store's makers' lock, which stays by design, and
// nothing beside the store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "run.h"
#include "store/system/copies_folder.h"
#include "store/system/file_system.h"
#include "test_database.h"
#include "tool_process.h"

using namespace results_reader;

namespace fs = std::filesystem;

namespace {

enum class Fault {
  FullDisk,
  RefusedLockFile,
  ShortCopy,
  ShortMetaPagesRead,
  ShortLockFileRead,
  LinkAsMakersLock,
  RefusedDataFileName
};

// The makers' lock is STORE.lock, the one name of the folder without a '_'.
bool isMakersLock(const std::string& name) { return name.ends_with(".lock") && name.find('_') == std::string::npos; }

class FaultingFolder : public CopiesFolder {
public:
  FaultingFolder(const std::string& subject, Fault fault, std::atomic<int>& faults)
      : CopiesFolder(subject), fault_(fault), faults_(faults) {}

  void copyInto(const std::string& subject, FileSystem::File from, const std::string& fromPath,
                const std::string& name) const override {
    CopiesFolder::copyInto(subject, from, fromPath, name);
    if (fault_ != Fault::FullDisk && fault_ != Fault::ShortCopy) return;
    ++faults_;
    const std::string copy = path() + "/" + name + "/data.mdb";
    fs::resize_file(copy, fs::file_size(copy) / 2);
    if (fault_ == Fault::FullDisk)
      throw copyFailure(subject, "writing \"" + copy + "\"", std::generic_category().message(ENOSPC));
  }

  std::optional<FileLock> createLock(const std::string& subject, const std::string& name) const override {
    if (fault_ != Fault::RefusedLockFile) return CopiesFolder::createLock(subject, name);
    ++faults_;
    throw copyFailure(subject, "creating \"" + path() + "/" + name + "\"", std::generic_category().message(EACCES));
  }

  std::optional<EntryKind> entryKind(const std::string& name) const noexcept override {
    if (isMakersLink(name)) return EntryKind::Other;
    return CopiesFolder::entryKind(name);
  }
  std::optional<FileLock> takeLock(const std::string& subject, const std::string& name, FileLock::Kind kind,
                                   bool orCreate) const override {
    if (!isMakersLink(name)) return CopiesFolder::takeLock(subject, name, kind, orCreate);
    ++faults_;
    return std::nullopt;
  }

private:
  bool isMakersLink(const std::string& name) const { return fault_ == Fault::LinkAsMakersLock && isMakersLock(name); }

  Fault fault_;
  std::atomic<int>& faults_;
};

// The system's own, telling the file system which handle is the store's data file.
class NamingStoreFolder : public StoreFolder {
public:
  NamingStoreFolder(std::unique_ptr<StoreFolder> folder, std::function<void(FileSystem::File)> opened)
      : folder_(std::move(folder)), opened_(std::move(opened)) {}
  bool opensInPlace() const noexcept override { return folder_->opensInPlace(); }
  const std::string& libraryPath() const noexcept override { return folder_->libraryPath(); }
  void asOwner(const std::function<void()>& step) const override { folder_->asOwner(step); }
  FileSystem::File openDataFile(std::string& error) const override {
    const FileSystem::File file = folder_->openDataFile(error);
    if (file != FileSystem::noFile) opened_(file);
    return file;
  }

private:
  std::unique_ptr<StoreFolder> folder_;
  std::function<void(FileSystem::File)> opened_;
};

// The system's own, but for the one fault, and counting the faults it made.
class FaultingFileSystem : public FileSystem {
public:
  explicit FaultingFileSystem(Fault fault) : fault_(fault) {}

  std::unique_ptr<StoreFolder> openStoreFolder(const std::string& directory) const override {
    return std::make_unique<NamingStoreFolder>(real().openStoreFolder(directory), [this](File file) {
      const std::lock_guard lock(names_mutex_);
      names_[file] = "data.mdb";
    });
  }

  int faults() const { return faults_; }

  // A name that the system refuses to look up, as Windows refuses a \\?\ path with a '/'.
  PathStatus status(const std::string& path) const override {
    if (fault_ != Fault::RefusedDataFileName || !path.ends_with("data.mdb")) return real().status(path);
    ++faults_;
    return {PathStatus::Kind::Missing, 0, "the name is refused"};
  }
  bool mayWrite(const std::string& path) const override { return real().mayWrite(path); }

  File openShared(const std::string& path, std::string& error) const override {
    const File file = real().openShared(path, error);
    const std::lock_guard lock(names_mutex_);
    if (file != noFile) names_[file] = fs::path(path).filename().string();
    return file;
  }
  void close(File file) const noexcept override {
    {
      const std::lock_guard lock(names_mutex_);
      names_.erase(file);
    }
    real().close(file);
  }
  // Half of what was asked for, of the file whose read is cut short.
  std::optional<std::string> readStart(File file, std::size_t length, std::string& error) const override {
    std::optional<std::string> bytes = real().readStart(file, length, error);
    if (bytes && cutsReadsOf(file)) {
      bytes->resize(std::min(bytes->size(), length / 2));
      ++faults_;
    }
    return bytes;
  }
  std::optional<std::uint64_t> size(File file, std::string& error) const override { return real().size(file, error); }

  std::unique_ptr<CopiesFolder> openCopiesFolder(const std::string& subject) const override {
    return std::make_unique<FaultingFolder>(subject, fault_, faults_);
  }

private:
  static const FileSystem& real() { return systemFileSystem(); }

  bool cutsReadsOf(File file) const {
    const std::lock_guard lock(names_mutex_);
    const auto named = names_.find(file);
    if (named == names_.end()) return false;
    return (fault_ == Fault::ShortMetaPagesRead && named->second == "data.mdb") ||
           (fault_ == Fault::ShortLockFileRead && named->second == "lock.mdb");
  }

  Fault fault_;
  mutable std::atomic<int> faults_ = 0;
  mutable std::mutex names_mutex_;
  mutable std::map<File, std::string> names_;  // the names of the files open, by handle
};

// The entries of the folder, by name, in order.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code missing;
  for (fs::directory_iterator entry(folder, missing), end; !missing && entry != end; entry.increment(missing))
    names.push_back(entry->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string runInThisProcess(const std::vector<std::string>& arguments) {
  std::string out;
  const JoinedText output = runTool(arguments);
  for (std::string_view part : output.parts()) out += part;
  return out;
}

TEST(CopyFaults, EachEndsInItsReportOrItsAnswerAndLeavesNothingBehind) {
  TempDir work, temporary;
  const char* configured = std::getenv("TMPDIR");
  const std::string earlier = configured != nullptr ? configured : "";
  setenv("TMPDIR", temporary.path().c_str(), 1);
  const std::string older = work / "older";
  {
    ObjectWriter writer(openWithModel(olderModel(3), older, 1 << 20));
    writer.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
    leaveFreePages(writer);
    closeStore(writer.store());
  }
  const std::string current = work / "current";
  {
    TestDatabase writer(current);
    writer.put(ResultDetailObject{.resultId = 1, .name = "U"});
  }
  const std::string subject = "StorageException: Could not make a private copy of the store in \"" + older +
                              "\", whose stored model is older than the tool's: ";
  const std::string copies = temporary / ("results-reader-" + std::to_string(geteuid()));
  const std::uint64_t size = fs::file_size(older + "/data.mdb");
  const std::vector<std::string> exportSeven = {"-m", older, "7"};
  const std::string resultSeven =
      "{\"dbVersion\":-1,\"measurementData\":[],\"dischargingData\":{\"start\":1.0,\"end\":2.0}}\n";
  const struct {
    std::string name;
    Fault fault;
    std::vector<std::string> arguments;
    std::string begins;  // the output, or the report's first line as it begins and ends
    std::string ends;
  } cases[] = {
      {"a full disk in the middle of the copy", Fault::FullDisk, exportSeven, subject + "writing \"" + copies + "/",
       "/data.mdb\" failed: No space left on device"},
      {"a refused lock file", Fault::RefusedLockFile, exportSeven, subject + "creating \"" + copies + "/",
       ".lock\" failed: Permission denied"},
      {"a copy cut short", Fault::ShortCopy, exportSeven,
       subject + "copying \"" + older + "/data.mdb\" failed: the copy holds ",
       " of its " + std::to_string(size) + " bytes"},
      {"a short read of the meta pages", Fault::ShortMetaPagesRead, exportSeven,
       subject + "reading \"" + older + "/data.mdb\" failed: read 22 of its first 44 bytes", ""},
      {"a short read of the lock file's header", Fault::ShortLockFileRead, {current, "1,2"}, "true,false\n", ""},
      {"a link as the makers' lock", Fault::LinkAsMakersLock, exportSeven, resultSeven, ""},
      {"a data file name the system refuses", Fault::RefusedDataFileName, exportSeven,
       "StorageException: No database in \"" + older + "\": its data.mdb cannot be examined: the name is refused", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(copies);
    const FaultingFileSystem faulting(c.fault);
    std::string out;
    {
      const FileSystemReplaced replaced(faulting);
      out = runInThisProcess(c.arguments);
    }
    EXPECT_GT(faulting.faults(), 0) << "the fault was never met";
    if (c.begins.starts_with("StorageException")) {
      const std::string first = out.substr(0, out.find('\n'));
      EXPECT_TRUE(first.starts_with(c.begins) && first.ends_with(c.ends)) << out;
      EXPECT_TRUE(out.substr(first.size()).starts_with("\nStacktrace: ")) << out;
    } else {
      EXPECT_EQ(out, c.begins);
    }
    std::vector<std::string> left = entriesOf(copies);
    std::erase_if(left, isMakersLock);
    EXPECT_EQ(left, std::vector<std::string>{}) << "left behind in the folder of copies";
    const std::string store = c.arguments[c.arguments.size() - 2];
    EXPECT_EQ(entriesOf(store), (std::vector<std::string>{"data.mdb", "lock.mdb"})) << "made beside the store";
  }
  if (configured != nullptr)
    setenv("TMPDIR", earlier.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
