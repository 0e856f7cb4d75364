#include "objectbox_provider.h"

#include "native/handles.h"
#include "native/objectbox_error.h"
#include "objectbox.g.h"

namespace results_reader {

OBX_store* openStore(const std::string& directory, std::uint64_t maxSizeInKb, StoreAccess access) {
  const ObxApi& api = obx();
  ModelOwner model(declareModel(getObjectBoxModel()));
  StoreOptionsOwner options(checkHandle(api.obx_opt(), "failed to create store options"));
  // Takes the model in every case, failure included.
  checkStatus(api.obx_opt_model(options.get(), model.release()));
  checkStatus(api.obx_opt_directory(options.get(), directory.empty() ? "objectbox" : directory.c_str()));
  if (maxSizeInKb > 0) api.obx_opt_max_db_size_in_kb(options.get(), maxSizeInKb);
  // A reader takes no write lock and never updates the stored schema: a writer committing
  // meanwhile neither waits for it nor is waited for.
  if (access == StoreAccess::ReadOnly) api.obx_opt_read_only(options.get(), true);
  // Takes the options in every case, failure included.
  OBX_store* store = api.obx_store_open(options.release());
  if (store == nullptr) throw storeOpenFailure(lastNativeError());
  return store;
}

OBX_store* ObjectBox::store() {
  if (store_ == nullptr) store_ = create();
  return store_;
}

OBX_box* ObjectBox::box(obx_schema_id entityId) {
  OBX_store* open = store();
  OBX_box*& box = boxes_.at(entityId);
  if (box == nullptr) box = checkHandle(obx().obx_box(open, entityId), "failed to create box");
  return box;
}

}  // namespace results_reader
