#include "store/objectbox_provider.h"

#include <chrono>
#include <string>
#include <thread>

#include "store/format/model.h"
#include "store/objectbox/handles.h"
#include "store/objectbox/objectbox_error.h"
#include "store/objectbox/reader_slots.h"
#include "store/store_directory.h"
#include "store/system/file_system.h"
#include "store/system/lock_file.h"

namespace results_reader {

namespace {

// The code of the read-only open's refusal of a store whose stored model lacks some of the
// tool's entities or properties: "Can not update schema when opening in read-only mode".
// A store of a newer model is refused with another code and the library's own text.
constexpr int schemaUpdateNeeded = 10001;

// Opens the store as `openStore` does, but returns a refusal of the library in `refusal`,
// with no store, rather than raise it.
OBX_store* tryOpenStore(const std::string& directory, std::uint64_t maxSizeInKb, StoreAccess access,
                        NativeError& refusal) {
  const ObxApi& api = obx();
  ModelOwner model(declareModel(getObjectBoxModel()));
  StoreOptionsOwner options(checkHandle(api.obx_opt(), "failed to create store options"));
  // Takes the model in every case, failure included.
  checkStatus(api.obx_opt_model(options.get(), model.release()));
  checkStatus(api.obx_opt_directory(options.get(), libraryDirectory(directory).c_str()));
  if (maxSizeInKb > 0) api.obx_opt_max_db_size_in_kb(options.get(), maxSizeInKb);
  // A reader takes no write lock and never updates the stored schema: a writer committing
  // meanwhile neither waits for it nor is waited for. Its slots in the reader table are held
  // by its transactions alone: otherwise a thread keeps its slot after its transaction ends,
  // until the thread ends or the store is closed, and the calling thread lives as long as
  // the process. So ending the run's transactions frees every slot it took, the opening's
  // own among them, without closing the store, which costs more: it unmaps what a scan
  // mapped, 15 to 20 ms after one of a million records, where the process's end does so
  // for less.
  if (access == StoreAccess::ReadOnly) {
    api.obx_opt_read_only(options.get(), true);
    api.obx_opt_no_reader_thread_locals(options.get(), true);
  }
  // Takes the options in every case, failure included.
  OBX_store* store = api.obx_store_open(options.release());
  if (store == nullptr) refusal = lastNativeError();
  return store;
}

// Two readers that open one store at the same moment race in setting up the lock file's
// reader table, and the later one may be refused with EINVAL: "Could not open tx (22:
// Invalid argument)", or "Could not check for stale readers (22: ...)". The Windows library
// under Wine may refuse it as missing, "Database not found: read-only databases must
// already exist (2: No such file or directory)", though its data file was just seen. A
// moment later the store opens, so such a refusal is tried again, a few times, before it
// is reported.
bool isOpeningRace(const NativeError& refusal) {
  return refusal.code == 10199 && (refusal.message.find("(22: Invalid argument)") != std::string::npos ||
                                   refusal.message.find("(2: No such file or directory)") != std::string::npos);
}
constexpr int openingAttempts = 10;

// The library creates the lock file where it is missing, and cannot open the store where it
// may write neither the lock file nor the folder (a store on read-only media, say): such a
// store is read from a copy, and nothing is created beside it. A lock file that the user
// may not write in a folder that the user may is left to the library's refusal.
bool readsFromACopy(const std::string& directory) {
  const std::string lockFile = pathInFolder(directory, "lock.mdb");
  const FileSystem& system = fileSystem();
  if (system.status(lockFile).kind == PathStatus::Kind::Missing) return true;
  return !system.mayWrite(directory) && !system.mayWrite(lockFile);
}

OBX_store* openReadOnly(const std::string& directory, std::uint64_t maxSizeInKb, NativeError& refusal) {
  for (int attempt = 1;; ++attempt) {
    OBX_store* store = tryOpenStore(directory, maxSizeInKb, StoreAccess::ReadOnly, refusal);
    if (store != nullptr) return store;
    // The opening reads in a transaction of its own, which a full reader table refuses.
    if (refusedForAFullReaderTable(refusal)) {
      if (!waitForAReaderSlot(attempt)) return nullptr;
    } else if (isOpeningRace(refusal) && attempt < openingAttempts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    } else {
      return nullptr;
    }
  }
}

}  // namespace

OBX_store* openStore(const std::string& directory, std::uint64_t maxSizeInKb, StoreAccess access) {
  NativeError refusal;
  OBX_store* store = tryOpenStore(directory, maxSizeInKb, access, refusal);
  if (store == nullptr) throw storeOpenFailure(std::move(refusal));
  return store;
}

ObjectBox::~ObjectBox() {
  // The copy's files go once its store is closed (Windows keeps those of an open store).
  if (copy_ != nullptr && store_ != nullptr) {
    obx().obx_store_close(store_);
    closeLockFile(copy_->directory());
  }
}

OBX_store* ObjectBox::create() {
  const std::string directory = this->directory();
  checkStoreDirectory(directory);
  std::unique_ptr<StoreFolder> folder = fileSystem().openStoreFolder(directory);
  NativeError refusal;
  PrivateStoreCopy::Reason why = PrivateStoreCopy::Reason::NotOpenedInPlace;
  if (folder->opensInPlace()) {
    bool noWritableLockFile = false;
    OBX_store* store = nullptr;
    folder->asOwner([&] {
      noWritableLockFile = readsFromACopy(folder->libraryPath());
      if (!noWritableLockFile) store = openReadOnly(folder->libraryPath(), maxDatabaseSizeInKb, refusal);
    });
    if (store != nullptr) {
      folder_ = std::move(folder);
      return store;
    }
    if (noWritableLockFile)
      why = PrivateStoreCopy::Reason::NoWritableLockFile;
    else if (refusal.code == schemaUpdateNeeded)
      why = PrivateStoreCopy::Reason::OlderModel;
    else
      throw storeOpenFailure(std::move(refusal));
  }
  // On the copy the library adds what the stored model lacks; a stored model that is also
  // newer in some part is refused there with the library's text, as the user's would be.
  auto copy = std::make_unique<PrivateStoreCopy>(
      directory, why, *folder, [](const std::string& copyFolder, std::uint64_t maxSizeInKb) {
        obx().obx_store_close(openStore(copyFolder, maxSizeInKb, StoreAccess::ReadWrite));
      });
  // Other runs read the copy beside this one.
  OBX_store* store = openReadOnly(copy->directory(), copy->maxSizeInKb(), refusal);
  if (store == nullptr) throw storeOpenFailure(std::move(refusal));
  try {
    copy->storeOpened();
  } catch (...) {
    obx().obx_store_close(store);
    throw;
  }
  copy_ = std::move(copy);
  return store;
}

OBX_store* ObjectBox::store() {
  if (store_ != nullptr) return store_;
  OBX_store* opened = create();
  try {
    for (obx_schema_id entity = 1; entity < boxes_.size(); ++entity)
      boxes_[entity] = checkHandle(obx().obx_box(opened, entity), "failed to create box");
  } catch (...) {
    obx().obx_store_close(opened);
    copy_.reset();
    throw;
  }
  store_ = opened;
  return store_;
}

OBX_box* ObjectBox::box(obx_schema_id entityId) {
  store();
  return boxes_.at(entityId);
}

}  // namespace results_reader
