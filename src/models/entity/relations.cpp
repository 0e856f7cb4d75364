#include "models/entity/relations.h"

#include "models/entity/result_details.h"
#include "native/handles.h"
#include "native/objectbox_error.h"
#include "objectbox.g.h"
#include "objectbox_provider.h"

void readBacklinks(ObjectBox& store, const RelationInfo& info, ObjectVisitor visit, void* context) {
  const ObxApi& api = obx();
  OBX_box* sourceBox = store.box(info.sourceEntityId);
  TransactionOwner transaction(checkHandle(api.obx_txn_read(store.store()), "failed to create transaction"));
  CursorOwner cursor;  // declared before the ids so that the ids are freed first
  IdArrayOwner ids(checkHandle(api.obx_box_get_backlink_ids(sourceBox, info.sourcePropertyId, info.ownerId)));
  if (ids->count == 0) return;
  cursor.reset(checkHandle(api.obx_cursor(transaction.get(), info.sourceEntityId), "failed to create cursor"));
  for (std::size_t i = 0; i < ids->count; ++i) {
    const void* data = nullptr;
    std::size_t size = 0;
    obx_err status = api.obx_cursor_get(cursor.get(), ids->ids[i], &data, &size);
    if (status == obxNotFound) continue;
    checkStatus(status);
    visit({static_cast<const std::byte*>(data), size}, store, context);
  }
}

template <class Source>
const std::vector<Source>& ToMany<Source>::items() const {
  if (!items_) {
    std::vector<Source> records;
    if (store_ != nullptr)
      readBacklinks(
          *store_, info_,
          [](std::span<const std::byte> bytes, ObjectBox& store, void* list) {
            static_cast<std::vector<Source>*>(list)->push_back(EntityBinding<Source>::read(store, bytes));
          },
          &records);
    items_ = std::move(records);
  }
  return *items_;
}

template class ToMany<MeasureValues>;
template class ToMany<ValueFormatterInfoObjectbox>;
template class ToMany<entity::FlawedValue>;
