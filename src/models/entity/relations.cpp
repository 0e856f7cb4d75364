/*
 * Reads the backlink lists of to-many relations from the store. A list's first use opens a read
 * transaction, fetches the ids pointing at the owner, and decodes each object's bytes into a
 * vector kept for later uses. The reading loop sees only the receiver interface, so it needs no
 * knowledge of the record type.
 */
#include "models/entity/relations.h"

#include "models/entity/result_details.h"
#include "native/handles.h"
#include "native/objectbox_error.h"
#include "objectbox.g.h"
#include "objectbox_provider.h"

namespace results_reader {

void readBacklinks(ObjectBox& store, const RelationInfo& info, BacklinkReceiver& receiver) {
  const ObxApi& api = obx();
  OBX_box* sourceBox = store.box(info.sourceEntityId);
  // Declared first so that it is destroyed last, after the cursor opened in it.
  TransactionOwner transaction(checkHandle(api.obx_txn_read(store.store()), "failed to create transaction"));
  CursorOwner cursor;  // declared before the ids so that the ids are freed first
  IdArrayOwner ids(checkHandle(api.obx_box_get_backlink_ids(sourceBox, info.sourcePropertyId, info.ownerId)));
  if (ids->count == 0) return;
  receiver.expect(ids->count);
  cursor.reset(checkHandle(api.obx_cursor(transaction.get(), info.sourceEntityId), "failed to create cursor"));
  for (std::size_t i = 0; i < ids->count; ++i) {
    const void* data = nullptr;
    std::size_t size = 0;
    obx_err status = api.obx_cursor_get(cursor.get(), ids->ids[i], &data, &size);
    if (status == obxNotFound) continue;
    checkStatus(status);
    receiver.add({static_cast<const std::byte*>(data), size}, store);
  }
}

namespace {

// Decodes each object into the list, which takes room for all of them at once.
template <class Source>
class DecodingReceiver final : public BacklinkReceiver {
public:
  explicit DecodingReceiver(std::vector<Source>& records) : records_(records) {}
  void expect(std::size_t idCount) override { records_.reserve(idCount); }
  void add(std::span<const std::byte> bytes, ObjectBox& store) override {
    records_.push_back(EntityBinding<Source>::read(store, bytes));
  }

private:
  std::vector<Source>& records_;
};

}  // namespace

template <class Source>
const std::vector<Source>& ToMany<Source>::items() const {
  // Tests whether the list was read, not whether it holds anything: an empty result is kept too.
  // If reading throws, nothing is kept and the next use reads again.
  if (!items_) {
    std::vector<Source> records;
    if (store_ != nullptr) {
      DecodingReceiver<Source> receiver(records);
      readBacklinks(*store_, info_, receiver);
    }
    items_ = std::move(records);
  }
  return *items_;
}

// items() is defined only in this source, so each record type whose list is read needs its
// instantiation here.
template class ToMany<MeasureValues>;
template class ToMany<ValueFormatterInfoObjectbox>;
template class ToMany<entity::FlawedValue>;

}  // namespace results_reader
