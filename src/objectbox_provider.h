#pragma once
// The store provider: one per run, made with the database directory. Making it touches
// nothing; the first box request loads the library and opens the store, which then stays
// open until the process ends.
#include <array>
#include <cstdint>
#include <string>

#include "native/objectbox_api.h"

namespace results_reader {

// How a store is opened. The tool reads its database read-only; a store is opened for
// writing only where the files are its own to change.
enum class StoreAccess { ReadOnly, ReadWrite };

// Opens the store at `directory` ("objectbox" when empty) with the whole model declared.
// A size of 0 keeps the library's own limit.
OBX_store* openStore(const std::string& directory, std::uint64_t maxSizeInKb, StoreAccess access);

class ObjectBox {
public:
  static constexpr std::uint64_t maxDatabaseSizeInKb = 2097152;  // 2 GiB

  explicit ObjectBox(std::string directory) : directory_(std::move(directory)) {}
  ObjectBox(const ObjectBox&) = delete;
  ObjectBox& operator=(const ObjectBox&) = delete;

  // The box of an entity (by its model id), made on its first request. Opens the store at
  // the first request of the run; a failed opening leaves no store, so a later request
  // tries again.
  OBX_box* box(obx_schema_id entityId);
  OBX_store* store();

private:
  OBX_store* create() const { return openStore(directory_, maxDatabaseSizeInKb, StoreAccess::ReadOnly); }

  std::string directory_;
  OBX_store* store_ = nullptr;  // never closed
  std::array<OBX_box*, 6> boxes_{};  // by entity id, 1 to 5
};

}  // namespace results_reader
