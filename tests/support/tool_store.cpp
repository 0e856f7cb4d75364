/*
 * Opens the store on construction, closes it unless the provider reads a private copy, and looks
 * up single records.
 */
#include "tool_store.h"

#include "test_database.h"

namespace results_reader {

ToolStore::ToolStore(const std::string& directory) : provider(directory) { provider.store(); }

ToolStore::StoreCloser::~StoreCloser() {
  if (!provider.readsAPrivateCopy()) closeStore(provider.store());
}

// Zero matches and duplicates both throw; `records` is local, so the record is returned by copy.
entity::ResultDetail ToolStore::onlyDetail(std::int64_t resultId, const std::string& name) {
  const ResultRecords records = repository.getResultRecords(resultId);
  const std::vector<const entity::ResultDetail*> found = records.named(name).value();
  if (found.size() != 1) throw std::runtime_error("expected one ResultDetail named " + name);
  return *found[0];
}

}  // namespace results_reader
