#include "tool_store.h"

#include "test_database.h"

ToolStore::ToolStore(const std::string& directory) : provider(directory) { provider.store(); }

ToolStore::~ToolStore() { closeStore(provider.store()); }
