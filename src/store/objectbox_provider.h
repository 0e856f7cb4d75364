#pragma once
// The store provider: one per run, made with the database directory. Making it touches
// nothing; the first request checks the directory, loads the library and opens the store
// read-only with a box for every entity, which then stay open until the process ends. A
// store whose stored model is older than the tool's is read from an upgraded copy instead
// (private_store_copy.h), closed when the provider goes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "store/copy/private_store_copy.h"
#include "store/format/schema.h"
#include "store/objectbox/objectbox_api.h"
#include "store/system/file_system.h"

namespace results_reader {

// How a store is opened. The tool reads its database read-only; a store is opened for
// writing only where the files are its own to change.
enum class StoreAccess { ReadOnly, ReadWrite };

// Opens the store at `directory` with the whole model declared.
// A size of 0 keeps the library's own limit.
OBX_store* openStore(const std::string& directory, std::uint64_t maxSizeInKb, StoreAccess access);

// What a run asks of its store beside the directory.
struct StoreOptions {
  // How many readers each read that may take reading threads takes, the calling thread's
  // among them, in place of as many as pay off (held to 1 to mostReaders): tests choose it,
  // so that a small store is read on several threads too, or a large one on the calling
  // thread alone. Empty: as many as pay off.
  std::optional<std::size_t> readers;
};

class ObjectBox {
public:
  static constexpr std::uint64_t maxDatabaseSizeInKb = 2097152;  // 2 GiB

  explicit ObjectBox(std::string directory, StoreOptions options = {})
      : directory_(std::move(directory)), options_(options) {}
  ~ObjectBox();
  ObjectBox(const ObjectBox&) = delete;
  ObjectBox& operator=(const ObjectBox&) = delete;

  // The open store, opened at the first request of the run; a failed opening leaves no
  // store, so a later request tries again. The boxes of every entity are made with it, so
  // that threads that read the store find them made and share nothing that changes.
  OBX_store* store();
  // The box of an entity, by its model id; opens the store as `store` does.
  OBX_box* box(obx_schema_id entityId);

  const StoreOptions& options() const noexcept { return options_; }

  // The directory of the user's store: "objectbox" where the one given is empty.
  std::string directory() const { return directory_.empty() ? "objectbox" : directory_; }

  // True once the store is open on a private copy, which the provider closes as it goes.
  bool readsAPrivateCopy() const noexcept { return copy_ != nullptr; }
  // The directory the open store is read in, as the library was given it: its private
  // copy's, or the user's.
  std::string readDirectory() const {
    return copy_ != nullptr ? copy_->directory() : folder_ != nullptr ? folder_->libraryPath() : directory();
  }

private:
  OBX_store* create();

  std::string directory_;
  StoreOptions options_;
  std::unique_ptr<StoreFolder> folder_;  // the user's, held while the store is open in it
  std::unique_ptr<PrivateStoreCopy> copy_;  // for a store of an older model only
  OBX_store* store_ = nullptr;  // never closed, but for one opened on the private copy
  std::array<OBX_box*, schema::lastEntity + 1> boxes_{};  // by entity id, from 1
};

}  // namespace results_reader
