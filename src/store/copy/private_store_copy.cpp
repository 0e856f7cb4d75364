#include "store/copy/private_store_copy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

#include "store/copy/meta_pages.h"
#include "store/system/file_system.h"

namespace results_reader {

namespace {

// The names in the folder of copies, where STORE is the data file's identity (two runs of
// hexadecimal digits joined by '-'), RUN a name drawn by the run that made the copy, and
// STATE the store's state that the copy shows (16 hexadecimal digits each):
//   STORE.lock            a file held by the one run that makes the store's copy anew
//   STORE_RUN.lock        a file, each copy's lock, made before the copy and removed after it
//   STORE_RUN.part        a folder, a copy being made, or one that a run made for itself alone
//   STORE_RUN_STATE       a folder, a copy that serves every run while the store shows STATE
// Any other entry, and one of another kind than its name says, is not the tool's.
struct CopyEntries {
  std::string store;
  bool part = false;
  std::vector<std::string> states;  // of the folders that serve
};

bool isHex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool isDrawnName(std::string_view text) { return text.size() == 16 && isHex(text); }

bool isStoreName(std::string_view text) {
  const std::size_t dash = text.find('-');
  return dash != std::string_view::npos && isHex(text.substr(0, dash)) && isHex(text.substr(dash + 1));
}

std::map<std::string, CopyEntries> copyEntries(const CopiesFolder& root) {
  std::map<std::string, CopyEntries> copies;  // by STORE_RUN
  for (const FolderEntry& entry : root.entries()) {
    const std::string_view name = entry.name;
    const std::size_t first = name.find('_');
    if (first == std::string_view::npos || !isStoreName(name.substr(0, first))) continue;
    const std::string_view run = name.substr(first + 1, 16);
    const std::string_view rest = name.substr(std::min(name.size(), first + 17));
    if (!isDrawnName(run)) continue;
    const std::string copy(name.substr(0, first + 17));
    if (entry.kind == EntryKind::File && rest == ".lock") {
      copies[copy];
    } else if (entry.kind == EntryKind::Folder && rest == ".part") {
      copies[copy].part = true;
    } else if (entry.kind == EntryKind::Folder && rest.size() == 17 && rest[0] == '_' && isDrawnName(rest.substr(1))) {
      copies[copy].states.emplace_back(rest.substr(1));
    }
  }
  for (auto& [name, copy] : copies) copy.store = name.substr(0, name.find('_'));
  return copies;
}

// The state that the meta pages, the size and the file's version show, as a name: a 64-bit
// FNV-1a hash.
std::string stateName(const MetaPages& pages) {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (char c : pages.bytes) add(static_cast<unsigned char>(c));
  for (int shift = 0; shift < 64; shift += 8) add(static_cast<unsigned char>(pages.fileSize >> shift));
  for (char c : pages.version) add(static_cast<unsigned char>(c));
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// The size of the copy's data file in the folder `name`, where the copy can be read: its
// data file and its lock file, where it has one, are regular files of one link each, not
// links, and the data file begins with meta pages. A lock file that this process has open
// in the library is not opened again: closing any descriptor of it would drop the locks
// that the library holds on it.
std::optional<std::uint64_t> copySize(const CopiesFolder& root, const std::string& name, std::string& error,
                                      bool libraryHoldsLockFile = false) {
  const FileSystem& system = fileSystem();
  const FileSystem::File data = root.openStoreFile(name, "data.mdb", error);
  if (data == FileSystem::noFile && error.empty()) error = "it holds no data.mdb";
  if (data == FileSystem::noFile) return std::nullopt;
  const std::optional<MetaPages> pages = readMetaPages(data, error);
  system.close(data);
  if (!pages) return std::nullopt;
  if (libraryHoldsLockFile) return pages->fileSize;
  error.clear();
  const FileSystem::File lock = root.openStoreFile(name, "lock.mdb", error);
  if (lock == FileSystem::noFile && !error.empty()) return std::nullopt;
  system.close(lock);
  return pages->fileSize;
}

// Removes the copy `name` where no run holds it. It leaves its serving name first, so that a
// removal cut short leaves a copy half made, which no run reads and the next removes.
void removeCopy(const std::string& subject, const CopiesFolder& root, const std::string& name,
                const CopyEntries& copy) {
  // The lock is made before the folders and removed after them, so folders without one are
  // left over.
  std::optional<FileLock> removing = root.takeLock(subject, name + ".lock", FileLock::Kind::Alone);
  if (!removing && root.entryKind(name + ".lock")) return;
  const std::string part = name + ".part";
  bool gone = root.removeFolder(part);
  for (const std::string& state : copy.states)
    gone = gone && root.renameFolder(name + "_" + state, part) && root.removeFolder(part);
  if (gone && removing) removing->removeFile();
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

// The store as a report names it, with why it is copied.
std::string copySubject(const std::string& directory, PrivateStoreCopy::Reason why) {
  const char* because = why == PrivateStoreCopy::Reason::OlderModel ? "whose stored model is older than the tool's"
                        : why == PrivateStoreCopy::Reason::NoWritableLockFile
                            ? "which has no lock file the tool may write"
                            : "whose files the tool does not open where they are";
  return "the store in \"" + directory + "\", " + because;
}

}  // namespace

PrivateStoreCopy::PrivateStoreCopy(const std::string& directory, Reason why, const StoreFolder& store,
                                   const Upgrade& upgrade)
    : PrivateStoreCopy(copySubject(directory, why), directory, store, upgrade) {}

PrivateStoreCopy::PrivateStoreCopy(const std::string& subject, const std::string& directory, const StoreFolder& store,
                                   const Upgrade& upgrade)
    : subject_(subject), root_(fileSystem().openCopiesFolder(subject)), dataPath_(pathInFolder(directory, "data.mdb")) {
  std::string error;
  dataFile_ = store.openDataFile(error);
  if (dataFile_ == FileSystem::noFile) throw copyFailure(subject, "reading \"" + dataPath_ + "\"", error);
  // Killed runs leave their folders of their own, which no other run would come upon.
  for (const std::unique_ptr<CopiesFolder>& left : root_->abandonedPrivateFolders()) {
    for (const auto& [name, copy] : copyEntries(*left)) removeCopy(subject, *left, name, copy);
    left->removeIfPrivate();
  }
  store_ = root_->fileIdentity(subject, dataFile_, dataPath_).store;
  firstState_ = stateName(storeMetaPages(subject));
  // A folder of this run's own holds no copy that serves.
  if (root_->isPrivate()) {
    makeCopy(subject, upgrade, false);
    return;
  }
  if (takeCopy(subject, false)) return;
  // No copy shows the store as it is: one run makes it, and the others wait for it. Where
  // the makers' lock is not a file, no run can make a copy that serves.
  const std::string makersLock = store_ + ".lock";
  const auto giveUp = std::chrono::steady_clock::now() + makerWait;
  std::optional<FileLock> making;
  while (!(making = root_->takeLock(subject, makersLock, FileLock::Kind::Alone, true)) &&
         root_->entryKind(makersLock) == EntryKind::File && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!making) {
    makeCopy(subject, upgrade, false);
    return;
  }
  laterState_ = stateName(storeMetaPages(subject));
  if (!takeCopy(subject, true)) makeCopy(subject, upgrade, true);
}

MetaPages PrivateStoreCopy::storeMetaPages(const std::string& subject) const {
  std::string error;
  std::optional<MetaPages> pages = readMetaPages(dataFile_, error);
  if (!pages) throw copyFailure(subject, "reading \"" + dataPath_ + "\"", error);
  pages->version = root_->fileIdentity(subject, dataFile_, dataPath_).version;
  return *pages;
}

// Takes a copy of the store that shows a state it had during this run; after a wait, also
// one that the run waited for. Removes on the way what no run holds and no longer serves,
// and a copy that cannot be read, so that it is made anew.
bool PrivateStoreCopy::takeCopy(const std::string& subject, bool afterWaiting) {
  const std::string& present = laterState_.empty() ? firstState_ : laterState_;
  std::uint64_t size = 0;
  for (const auto& [name, copy] : copyEntries(*root_)) {
    const bool ofThisStore = copy.store == store_;
    bool stale = copy.part || copy.states.empty();  // half made, or a lock left alone
    for (const std::string& state : copy.states) {
      if (!ofThisStore) continue;
      const bool seen = std::find(sharedBefore_.begin(), sharedBefore_.end(), name) != sharedBefore_.end();
      if (!afterWaiting && !seen) sharedBefore_.push_back(name);
      const bool serves = state == firstState_ || state == laterState_ || (afterWaiting && !seen);
      if (!lock_ && serves && (lock_ = root_->takeLock(subject, name + ".lock", FileLock::Kind::Shared))) {
        std::string error;
        if (const std::optional<std::uint64_t> copied = copySize(*root_, name + "_" + state, error)) {
          size = *copied;
          setFolder(subject, name + "_" + state);
          continue;
        }
        lock_.reset();
        stale = true;
      }
      stale = stale || state != present;
    }
    if (stale && folder_.rfind(name + "_", 0) != 0) removeCopy(subject, *root_, name, copy);
  }
  if (lock_) maxSizeInKb_ = copySizeLimitInKb(size);
  return lock_.has_value();
}

// Makes a copy in a folder of its own: for every run that finds the store in the same state
// when `shared`, else for this run alone.
void PrivateStoreCopy::makeCopy(const std::string& subject, const Upgrade& upgrade, bool shared) {
  std::random_device random;
  std::string name;
  std::optional<FileLock> lock;
  for (int attempt = 0; !lock; ++attempt) {
    char run[17];
    std::snprintf(run, sizeof run, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    name = store_ + "_" + run;
    if ((lock = root_->createLock(subject, name + ".lock")) && !root_->makeFolder(subject, name + ".part")) {
      lock->removeFile();
      lock.reset();
    }
    if (!lock && attempt == 100)
      throw copyFailure(subject, "naming a folder in \"" + root_->path() + "\"", "every name drawn was taken");
  }
  const std::string part = name + ".part";
  folder_ = part;
  try {
    const std::string copyPath = root_->path() + "/" + part + "/data.mdb";
    std::uint64_t copied = 0;
    for (int attempt = 1;; ++attempt) {
      const MetaPages before = storeMetaPages(subject);
      root_->copyInto(subject, dataFile_, dataPath_, part);
      const MetaPages after = storeMetaPages(subject);
      std::string error;
      const std::optional<std::uint64_t> size = copySize(*root_, part, error);
      if (!size) throw copyFailure(subject, "reading \"" + copyPath + "\"", error);
      copied = *size;
      // A copy shorter than its file, which kept its size meanwhile, was cut short.
      if (after == before && copied != after.fileSize)
        throw copyFailure(
            subject, "copying \"" + dataPath_ + "\"",
            "the copy holds " + std::to_string(copied) + " of its " + std::to_string(after.fileSize) + " bytes");
      if (after.bytes == before.bytes && after.version == before.version && copied == after.fileSize) {
        if (shared) name += "_" + stateName(after);
        break;
      }
      root_->removeFolder(part);
      if (attempt == copyAttempts)
        throw copyFailure(subject, "copying \"" + dataPath_ + "\"",
                          "the store was written to during each of " + std::to_string(copyAttempts) + " copies");
      root_->makeFolder(subject, part);
    }
    setFolder(subject, part);
    maxSizeInKb_ = copySizeLimitInKb(copied);
    root_->prepareForWriting(subject, path_ + "/data.mdb", maxSizeInKb_ * 1024);
    upgrade(path_, maxSizeInKb_);
  } catch (...) {
    root_->removeFolder(part);
    lock->removeFile();
    root_->removeIfPrivate();
    throw;
  }
  // A copy that cannot be given its name serves this run alone.
  own_ = !shared || !root_->renameFolder(part, name);
  if (!own_) setFolder(subject, name);
  lock_ = std::move(lock);
}

void PrivateStoreCopy::setFolder(const std::string& subject, std::string name) {
  held_ = root_->holdFolder(subject, name);
  folder_ = std::move(name);
  path_ = held_.path();
}

PrivateStoreCopy::~PrivateStoreCopy() {
  removeOwnCopy();
  fileSystem().close(dataFile_);
}

void PrivateStoreCopy::storeOpened() {
  fileSystem().close(std::exchange(dataFile_, FileSystem::noFile));
  std::string error;
  if (!copySize(*root_, folder_, error, true))
    throw copyFailure(subject_, "opening \"" + root_->path() + "/" + folder_ + "\"", error);
  if (filesOfAnOpenStoreMayGo) removeOwnCopy();
}

void PrivateStoreCopy::removeOwnCopy() noexcept {
  if (!own_) return;
  if (root_->removeFolder(folder_)) {
    lock_->removeFile();
    root_->removeIfPrivate();
  }
  lock_.reset();
  own_ = false;
}

}  // namespace results_reader
