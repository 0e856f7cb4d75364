#include "store/copy/private_store_copy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>
#include <utility>

#include "store/copy/meta_pages.h"
#include "store/path_status.h"

namespace results_reader {

namespace {

// The names in the folder of copies, where STORE is the data file's identity, RUN a name
// drawn by the run that made the copy, and STATE the store's state that the copy shows:
//   STORE.lock            held by the one run that makes the store's copy anew
//   STORE_RUN.lock        each copy's lock, made before the copy and removed after it
//   STORE_RUN.part        a copy being made, or one that a run made for itself alone
//   STORE_RUN_STATE       a copy that serves every run while the store shows STATE
// No name holds a '_' but as a separator.
struct CopyEntries {
  std::string store;
  bool part = false;
  std::vector<std::string> states;  // of the folders that serve
};

std::map<std::string, CopyEntries> copyEntries(const std::string& root) {
  std::map<std::string, CopyEntries> copies;  // by STORE_RUN
  for (const std::string& name : folderEntries(root)) {
    const std::size_t first = name.find('_');
    if (first == std::string::npos) continue;  // a store's lock, or nothing of the tool's
    const std::size_t second = name.find('_', first + 1);
    if (second != std::string::npos) {
      CopyEntries& copy = copies[name.substr(0, second)];
      copy.states.push_back(name.substr(second + 1));
    } else if (name.ends_with(".lock")) {
      copies[name.substr(0, name.size() - 5)];
    } else if (name.ends_with(".part")) {
      copies[name.substr(0, name.size() - 5)].part = true;
    }
  }
  for (auto& [name, copy] : copies) copy.store = name.substr(0, name.find('_'));
  return copies;
}

// The state that the meta pages and the size show, as a name: a 64-bit FNV-1a hash.
std::string stateName(const MetaPages& pages) {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (char c : pages.bytes) add(static_cast<unsigned char>(c));
  for (int shift = 0; shift < 64; shift += 8) add(static_cast<unsigned char>(pages.fileSize >> shift));
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

MetaPages metaPagesOf(const std::string& directory, const std::string& file) {
  std::string error;
  std::optional<MetaPages> pages = readMetaPages(file, error);
  if (!pages) throw copyFailure(directory, "reading \"" + file + "\"", error);
  return *pages;
}

// A copy that a commit crossed could hold pages of two states: it is made again, but not
// without end.
constexpr int copyAttempts = 5;

// How long a run waits for another that makes the copy, before it makes one of its own.
constexpr auto makerWait = std::chrono::seconds(30);

// The upgrade writes a few pages past the copy's end where the copy has no free pages left
// (7 pages for the tool's model added to a store of its first entity alone); the limit
// leaves a MiB for it, in whole MiB.
std::uint64_t copySizeLimitInKb(std::uint64_t fileSize) {
  constexpr std::uint64_t mebibyte = 1 << 20;
  return (fileSize + 2 * mebibyte - 1) / mebibyte * 1024;
}

}  // namespace

PrivateStoreCopy::PrivateStoreCopy(const std::string& directory, const Upgrade& upgrade)
    : root_(copiesFolder(directory)), dataFile_(directory + "/data.mdb") {
  store_ = fileIdentity(directory, dataFile_);
  firstState_ = stateName(metaPagesOf(directory, dataFile_));
  if (takeCopy(directory, false)) return;
  // No copy shows the store as it is: one run makes it, and the others wait for it.
  const std::string makersLock = root_ + "/" + store_ + ".lock";
  const auto giveUp = std::chrono::steady_clock::now() + makerWait;
  std::optional<FileLock> making;
  while (!(making = FileLock::take(directory, makersLock, FileLock::Kind::Alone, true)) &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!making) {
    makeCopy(directory, upgrade, false);
    return;
  }
  laterState_ = stateName(metaPagesOf(directory, dataFile_));
  if (!takeCopy(directory, true)) makeCopy(directory, upgrade, true);
}

// Takes a copy of the store that shows a state it had during this run; after a wait, also
// one that the run waited for. Removes on the way what no run holds and no longer serves.
bool PrivateStoreCopy::takeCopy(const std::string& directory, bool afterWaiting) {
  const std::string& present = laterState_.empty() ? firstState_ : laterState_;
  for (const auto& [name, copy] : copyEntries(root_)) {
    const std::string path = root_ + "/" + name;
    const bool ofThisStore = copy.store == store_;
    bool stale = copy.part || copy.states.empty();  // half made, or a lock left alone
    for (const std::string& state : copy.states) {
      if (!ofThisStore) continue;
      const bool seen = std::find(sharedBefore_.begin(), sharedBefore_.end(), name) != sharedBefore_.end();
      if (!afterWaiting && !seen) sharedBefore_.push_back(name);
      const bool serves = state == firstState_ || state == laterState_ || (afterWaiting && !seen);
      if (!lock_ && serves && (lock_ = FileLock::take(directory, path + ".lock", FileLock::Kind::Shared))) {
        folder_ = path + "_" + state;
        continue;
      }
      stale = stale || state != present;
    }
    if (!stale || folder_.rfind(path + "_", 0) == 0) continue;
    // Of a dead run, or of an earlier state: removed once no run holds it. The lock is made
    // before the folders and removed after them, so folders without one are left over.
    std::optional<FileLock> removing = FileLock::take(directory, path + ".lock", FileLock::Kind::Alone);
    if (!removing && pathStatus(path + ".lock").kind != PathStatus::Kind::Missing) continue;
    bool gone = removeFolder(path + ".part");
    for (const std::string& state : copy.states) gone = removeFolder(path + "_" + state) && gone;
    if (gone && removing) removing->removeFile();
  }
  if (lock_) maxSizeInKb_ = copySizeLimitInKb(metaPagesOf(directory, folder_ + "/data.mdb").fileSize);
  return lock_.has_value();
}

// Makes a copy in a folder of its own: for every run that finds the store in the same state
// when `shared`, else for this run alone.
void PrivateStoreCopy::makeCopy(const std::string& directory, const Upgrade& upgrade, bool shared) {
  std::random_device random;
  std::string path;
  std::optional<FileLock> lock;
  for (int attempt = 0; !lock; ++attempt) {
    char run[17];
    std::snprintf(run, sizeof run, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    path = root_ + "/" + store_ + "_" + run;
    if ((lock = FileLock::create(directory, path + ".lock")) && !makeFolder(directory, path + ".part")) {
      lock->removeFile();
      lock.reset();
    }
    if (!lock && attempt == 100)
      throw copyFailure(directory, "naming a folder in \"" + root_ + "\"", "every name drawn was taken");
  }
  const std::string part = path + ".part";
  try {
    const std::string copy = part + "/data.mdb";
    for (int attempt = 1;; ++attempt) {
      const MetaPages before = metaPagesOf(directory, dataFile_);
      copyFile(directory, dataFile_, copy);
      const MetaPages after = metaPagesOf(directory, dataFile_);
      if (after.bytes == before.bytes) {
        if (shared) path += "_" + stateName(after);
        break;
      }
      removeFolder(part);
      if (attempt == copyAttempts)
        throw copyFailure(directory, "copying \"" + dataFile_ + "\"",
                          "the store was written to during each of " + std::to_string(copyAttempts) + " copies");
      makeFolder(directory, part);
    }
    maxSizeInKb_ = copySizeLimitInKb(metaPagesOf(directory, copy).fileSize);
    prepareForWriting(directory, copy, maxSizeInKb_ * 1024);
    upgrade(part, maxSizeInKb_);
  } catch (...) {
    removeFolder(part);
    lock->removeFile();
    throw;
  }
  // A copy that cannot be given its name serves this run alone.
  own_ = !shared || !renameFolder(part, path);
  folder_ = own_ ? part : path;
  lock_ = std::move(lock);
}

PrivateStoreCopy::~PrivateStoreCopy() {
  if (!own_) return;
  if (removeFolder(folder_)) lock_->removeFile();
}

void PrivateStoreCopy::storeOpened() noexcept {
  if (!own_ || !filesOfAnOpenStoreMayGo) return;
  if (removeFolder(folder_)) lock_->removeFile();
  lock_.reset();
  own_ = false;
}

}  // namespace results_reader
