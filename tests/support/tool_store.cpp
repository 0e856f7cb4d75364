#include "tool_store.h"

#include "test_database.h"

namespace results_reader {

ToolStore::ToolStore(const std::string& directory) : provider(directory) { provider.store(); }

ToolStore::~ToolStore() {
  if (!provider.readsAPrivateCopy()) closeStore(provider.store());
}

}  // namespace results_reader
