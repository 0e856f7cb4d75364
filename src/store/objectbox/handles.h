#pragma once
// Owners for the library's handles: each is released by the code that obtained it, on
// success and failure alike. The store and its boxes have no owner here: the store stays
// open until the process ends, and it owns its boxes.
#include <memory>

#include "store/objectbox/objectbox_api.h"

namespace results_reader {

#define OBX_HANDLE_OWNER(Owner, Type, release)                              \
  struct Owner##Release {                                                   \
    void operator()(Type* handle) const noexcept { obx().release(handle); } \
  };                                                                        \
  using Owner = std::unique_ptr<Type, Owner##Release>;

OBX_HANDLE_OWNER(ModelOwner, OBX_model, obx_model_free)
OBX_HANDLE_OWNER(StoreOptionsOwner, OBX_store_options, obx_opt_free)
OBX_HANDLE_OWNER(QueryBuilderOwner, OBX_query_builder, obx_qb_close)
OBX_HANDLE_OWNER(QueryOwner, OBX_query, obx_query_close)
OBX_HANDLE_OWNER(TransactionOwner, OBX_txn, obx_txn_close)
OBX_HANDLE_OWNER(CursorOwner, OBX_cursor, obx_cursor_close)
OBX_HANDLE_OWNER(IdArrayOwner, OBX_id_array, obx_id_array_free)

#undef OBX_HANDLE_OWNER

}  // namespace results_reader
