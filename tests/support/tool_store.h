#pragma once
// The tool's own provider and repository over a directory that a TestDatabase wrote and
// closed, for reading it back in the test process. Unlike the tool, it closes the store
// when it goes, so that no store stays open over a folder that a test removes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "store/format/object_readers.h"
#include "store/objectbox/handles.h"
#include "store/objectbox_provider.h"
#include "store/results_repository.h"

namespace results_reader {

class ToolStore {
public:
  // Opens the store at once, with the tool's model.
  explicit ToolStore(const std::string& directory);
  ToolStore(const ToolStore&) = delete;
  ToolStore& operator=(const ToolStore&) = delete;

  ObjectBox provider;

private:
  // Closes the store once the repository, and the transactions of its snapshot, are gone.
  struct StoreCloser {
    ObjectBox& provider;
    ~StoreCloser();
  } closer_{provider};

public:
  ResultsRepository repository{provider};

  // The one record of the result with that name; fails the test's run when there is not one.
  entity::ResultDetail onlyDetail(std::int64_t resultId, const std::string& name);
};

// The stored object `id` decoded by the tool's reader, for objects that no query or list of
// the tool reaches (such as one without a relation target).
template <class Record>
Record readStored(ObjectBox& provider, std::uint64_t id) {
  const ObxApi& api = obx();
  TransactionOwner transaction(api.obx_txn_read(provider.store()));
  CursorOwner cursor(api.obx_cursor(transaction.get(), EntityBinding<Record>::entityId));
  const void* data = nullptr;
  std::size_t size = 0;
  if (api.obx_cursor_get(cursor.get(), id, &data, &size) != 0)
    throw std::runtime_error("no stored object " + std::to_string(id));
  return EntityBinding<Record>::read({static_cast<const std::byte*>(data), size});
}

}  // namespace results_reader
