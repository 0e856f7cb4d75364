// The copy of an older store when a step of the system fails as it might: a full disk in the
// middle of the copy, a lock file refused, a copy cut short, a link where a lock file should
// be. The folder of copies is the system's own, with one of its steps made to fail in this
// process; each case ends in its report, or in a copy that the library opens, and leaves
// nothing behind but the store's makers' lock, which stays by design.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "store/copy/private_store_copy.h"
#include "store/objectbox/objectbox_api.h"
#include "store/objectbox_provider.h"
#include "test_database.h"
#include "tool_process.h"

using namespace results_reader;

namespace fs = std::filesystem;

namespace {

enum class Fault { FullDisk, RefusedLockFile, ShortCopy, LinkAsMakersLock };

class FaultingFolder : public CopiesFolder {
public:
  FaultingFolder(const std::string& subject, Fault fault) : CopiesFolder(subject), fault_(fault) {}

  void copyInto(const std::string& subject, const std::string& from, const std::string& name) const override {
    CopiesFolder::copyInto(subject, from, name);
    if (fault_ != Fault::FullDisk && fault_ != Fault::ShortCopy) return;
    const std::string copy = path() + "/" + name + "/data.mdb";
    fs::resize_file(copy, fs::file_size(copy) / 2);
    if (fault_ == Fault::FullDisk)
      throw copyFailure(subject, "writing \"" + copy + "\"", std::generic_category().message(ENOSPC));
  }

  std::optional<FileLock> createLock(const std::string& subject, const std::string& name) const override {
    if (fault_ == Fault::RefusedLockFile)
      throw copyFailure(subject, "creating \"" + path() + "/" + name + "\"", std::generic_category().message(EACCES));
    return CopiesFolder::createLock(subject, name);
  }

  // The makers' lock (STORE.lock, the one name without a '_') is a link.
  std::optional<EntryKind> entryKind(const std::string& name) const noexcept override {
    if (isMakersLink(name)) return EntryKind::Other;
    return CopiesFolder::entryKind(name);
  }
  std::optional<FileLock> takeLock(const std::string& subject, const std::string& name, FileLock::Kind kind,
                                   bool orCreate) const override {
    if (isMakersLink(name)) return std::nullopt;
    return CopiesFolder::takeLock(subject, name, kind, orCreate);
  }

private:
  bool isMakersLink(const std::string& name) const {
    return fault_ == Fault::LinkAsMakersLock && name.ends_with(".lock") && name.find('_') == std::string::npos;
  }

  Fault fault_;
};

// The entries of the folder, by name.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code missing;
  for (fs::directory_iterator entry(folder, missing), end; !missing && entry != end; entry.increment(missing))
    names.push_back(entry->path().filename().string());
  return names;
}

TEST(CopyFaults, EachEndsInItsReportOrACopyAndLeavesNothingBehind) {
  TempDir work, temporary;
  const char* configured = std::getenv("TMPDIR");
  const std::string earlier = configured != nullptr ? configured : "";
  setenv("TMPDIR", temporary.path().c_str(), 1);
  const std::string db = work / "db";
  {
    ObjectWriter older(openWithModel(olderModel(3), db, 1 << 20));
    older.put(DischargingValuesObject{.resultId = 7, .start = 1.0f, .end = 2.0f});
    leaveFreePages(older);
    closeStore(older.store());
  }
  const std::string subject = "StorageException: Could not make a private copy of the store in \"" + db +
                              "\", whose stored model is older than the tool's: ";
  const std::string copies = temporary / ("results-reader-" + std::to_string(geteuid()));
  const std::uint64_t size = fs::file_size(db + "/data.mdb");
  const struct {
    std::string name;
    Fault fault;
    std::string report;  // how it begins; empty for a copy that the library opens
    std::string reportEnd;
  } cases[] = {
      {"a full disk in the middle of the copy", Fault::FullDisk, subject + "writing \"" + copies + "/",
       "/data.mdb\" failed: No space left on device"},
      {"a refused lock file", Fault::RefusedLockFile, subject + "creating \"" + copies + "/",
       ".lock\" failed: Permission denied"},
      {"a copy cut short", Fault::ShortCopy, subject + "copying \"" + db + "/data.mdb\" failed: the copy holds ",
       " of its " + std::to_string(size) + " bytes"},
      {"a link as the makers' lock", Fault::LinkAsMakersLock, "", ""},
  };
  const auto upgrade = [](const std::string& folder, std::uint64_t maxSizeInKb) {
    obx().obx_store_close(openStore(folder, maxSizeInKb, StoreAccess::ReadWrite));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(copies);
    const auto faulting = [&](const std::string& copySubject) {
      return std::make_unique<FaultingFolder>(copySubject, c.fault);
    };
    try {
      PrivateStoreCopy copy(db, PrivateStoreCopy::Reason::OlderModel, upgrade, faulting);
      EXPECT_EQ(c.report, "") << "no report";
      OBX_store* store = openStore(copy.directory(), copy.maxSizeInKb(), StoreAccess::ReadOnly);
      EXPECT_NE(store, nullptr);
      copy.storeOpened();
      obx().obx_store_close(store);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text().substr(0, c.report.size()), c.report) << failure.text();
      EXPECT_TRUE(failure.text().ends_with(c.reportEnd)) << failure.text();
      EXPECT_NE(c.report, "") << failure.text();
    }
    std::vector<std::string> left = entriesOf(copies);
    std::erase_if(
        left, [](const std::string& name) { return name.ends_with(".lock") && name.find('_') == std::string::npos; });
    EXPECT_EQ(left, std::vector<std::string>{}) << "left behind";
  }
  if (configured != nullptr)
    setenv("TMPDIR", earlier.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
