/*
 * Writes ObjectBox objects and stores for the tests. An object travels from its struct through
 * objectBytes, where TableBuilder lays it out as a FlatBuffers buffer, to putBytes, which hands
 * the buffer to the library under an id obtained from idForPut. A failed put, id request or
 * transaction becomes a std::runtime_error with the library's last message and code. The remaining
 * functions produce unusual input: a store with another model or a foreign entity uid, or an
 * object with a damaged field.
 */
#include "test_database.h"

#include <flatbuffers/flatbuffers.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "store/objectbox_provider.h"

namespace results_reader {

namespace {

// The writing half of the library, which the tool never calls and so does not declare.
struct WriteApi {
  std::uint64_t (*obx_box_id_for_put)(OBX_box*, std::uint64_t id_or_zero);
  int (*obx_box_put)(OBX_box*, std::uint64_t id, const void* data, std::size_t size);
  OBX_txn* (*obx_txn_write)(OBX_store*);
  int (*obx_txn_success)(OBX_txn*);
};

// Fn is deduced from the struct member passed in, so the cast takes its type from WriteApi; a
// member whose signature differs from the library's would still compile.
template <class Fn>
void resolve(const char* name, Fn& target) {
  void* address = obxSymbol(name);
  if (address == nullptr) throw std::runtime_error(std::string("the library has no ") + name);
  target = reinterpret_cast<Fn>(address);
}

// The lookup runs once, at the first call. If a name is missing, the exception leaves the static
// uninitialised, and the next call tries again.
const WriteApi& writeApi() {
  static const WriteApi api = [] {
    WriteApi loaded{};
    resolve("obx_box_id_for_put", loaded.obx_box_id_for_put);
    resolve("obx_box_put", loaded.obx_box_put);
    resolve("obx_txn_write", loaded.obx_txn_write);
    resolve("obx_txn_success", loaded.obx_txn_success);
    return loaded;
  }();
  return api;
}

// Call it directly after the failing library call, since it reads the library's last error, which
// a further call could replace. The text has the form "obx_box_put: message (code)".
[[noreturn]] void failWithLastError(const std::string& step) {
  const char* message = obx().obx_last_error_message();
  throw std::runtime_error(step + ": " + (message != nullptr ? message : "") + " (" +
                           std::to_string(obx().obx_last_error_code()) + ")");
}

OBX_box* boxOf(OBX_store* store, obx_schema_id entityId) {
  OBX_box* box = obx().obx_box(store, entityId);
  if (box == nullptr) failWithLastError("obx_box");
  return box;
}

// One object as a FlatBuffers table: property n is field n - 1. A string has to be built
// before the table starts, so each field is built at once and added when the table is.
class TableBuilder {
public:
  explicit TableBuilder(std::uint64_t id) {
    // A present field is written even when it holds the type's default, 0 or 0.0 included.
    builder_.ForceDefaults(true);
    // The type is spelled out because a plain integer does not let the compiler deduce T of an
    // optional. The id is queued first and unconditionally, so even an id of 0 is a present field.
    scalar<std::uint64_t>(1, id);
  }

  // An empty optional queues nothing, so the field gets no entry in the table. The queued function
  // keeps a copy of the value but also `this`, so the builder must stay where it is until
  // finish().
  template <class T>
  TableBuilder& scalar(obx_schema_id property, const std::optional<T>& value) {
    if (value) adds_.push_back([this, property, v = *value] { builder_.AddElement<T>(slot(property), v, T{}); });
    return *this;
  }

  // The string's bytes go into the buffer now and only its offset is queued, because FlatBuffers
  // allows no nested building while a table is open.
  TableBuilder& text(obx_schema_id property, const std::optional<std::string>& value) {
    if (value) {
      // CreateString copies the bytes as given; it does not check them as UTF-8.
      auto offset = builder_.CreateString(value->data(), value->size());
      adds_.push_back([this, property, offset] { builder_.AddOffset(slot(property), offset); });
    }
    return *this;
  }

  // Runs the queued additions between StartTable and EndTable, then makes the table the buffer's
  // root. The bytes are copied out because the builder frees its memory when it goes, which in
  // objectBytes is at the end of the return statement.
  std::vector<std::uint8_t> finish() {
    const auto start = builder_.StartTable();
    for (auto& add : adds_) add();
    builder_.Finish(flatbuffers::Offset<flatbuffers::Table>(builder_.EndTable(start)));
    return {builder_.GetBufferPointer(), builder_.GetBufferPointer() + builder_.GetSize()};
  }

  // The byte position of a property's entry in the vtable. Two 16-bit sizes, the vtable's and the
  // table's, come first, so property 1 is at 4, property 2 at 6 and property 4 at 10. Properties
  // count from 1; a 0 would give 2, the table's size.
  static flatbuffers::voffset_t slot(obx_schema_id property) {
    return static_cast<flatbuffers::voffset_t>(4 + 2 * (property - 1));
  }

private:
  flatbuffers::FlatBufferBuilder builder_;
  std::vector<std::function<void()>> adds_;
};

}  // namespace

// Stores under exactly the id passed, so an id inside the bytes has to match it already; `put`
// sees to that by setting object.id before it builds them.
void ObjectWriter::putBytes(obx_schema_id entityId, std::uint64_t id, std::span<const std::uint8_t> bytes) {
  if (writeApi().obx_box_put(boxOf(store_, entityId), id, bytes.data(), bytes.size()) != 0)
    failWithLastError("obx_box_put");
}

// A result of 0 means failure here, never an id, so callers may store under whatever is returned.
std::uint64_t ObjectWriter::idForPut(obx_schema_id entityId, std::uint64_t id) {
  const std::uint64_t given = writeApi().obx_box_id_for_put(boxOf(store_, entityId), id);
  if (given == 0) failWithLastError("obx_box_id_for_put");
  return given;
}

// When this throws, the destructor does not run, which loses nothing because there is no
// transaction to close.
WriteTransaction::WriteTransaction(OBX_store* store) : transaction_(writeApi().obx_txn_write(store)) {
  if (transaction_ == nullptr) failWithLastError("obx_txn_write");
}

WriteTransaction::~WriteTransaction() {
  if (transaction_ != nullptr) obx().obx_txn_close(transaction_);  // not committed
}

// The pointer is cleared before the call, so the destructor will not close the transaction again,
// whether the commit succeeds or throws. A transaction can therefore be committed once only.
void WriteTransaction::commit() {
  OBX_txn* transaction = std::exchange(transaction_, nullptr);
  if (writeApi().obx_txn_success(transaction) != 0) failWithLastError("obx_txn_success");
}

// If `write` throws, commit is skipped and the destructor closes the transaction, so none of its
// puts remain.
void ObjectWriter::inOneTransaction(const std::function<void()>& write) {
  WriteTransaction transaction(store_);
  write();
  transaction.commit();
}

// The numbers in these overloads are property ids, which decide the field's place; the order of
// the calls does not. Here `end` is property 4, so field 3, with its vtable entry at byte 10. A
// wrong number would put a value into another property without any error at this point.
std::vector<std::uint8_t> objectBytes(const DischargingValuesObject& o) {
  return TableBuilder(o.id).scalar(2, o.resultId).scalar(3, o.start).scalar(4, o.end).finish();
}

std::vector<std::uint8_t> objectBytes(const MeasureValuesObject& o) {
  return TableBuilder(o.id)
      .scalar(2, o.precisionResolution)
      .scalar(3, o.originalValue)
      .text(4, o.originalUnitPrefix)
      .scalar(5, o.resultDetailId)
      .text(6, o.flawedResult)
      .finish();
}

std::vector<std::uint8_t> objectBytes(const ResultDetailObject& o) {
  return TableBuilder(o.id)
      .scalar(2, o.resultId)
      .text(3, o.resultName)
      .text(4, o.name)
      .text(5, o.unit)
      .text(6, o.unitPrefix)
      .text(7, o.flawedValuesString)
      .finish();
}

std::vector<std::uint8_t> objectBytes(const ValueFormatterInfoObject& o) {
  return TableBuilder(o.id)
      .text(2, o.prefix)
      .scalar(3, o.precision)
      .scalar(4, o.bottom)
      .scalar(5, o.top)
      .scalar(6, o.resultDetailId)
      .finish();
}

std::vector<std::uint8_t> objectBytes(const FlawedValueObject& o) {
  return TableBuilder(o.id).scalar(2, o.value).text(3, o.flawedResult).scalar(4, o.resultDetailId).finish();
}

TestDatabase::TestDatabase(const std::string& directory, std::uint64_t maxSizeInKb)
    : ObjectWriter(openStore(directory, maxSizeInKb, StoreAccess::ReadWrite)) {}

TestDatabase::~TestDatabase() { close(); }

// May be called repeatedly: the cleared pointer makes later calls, the destructor's included, do
// nothing. After it, the writer has no store to put into.
void TestDatabase::close() {
  if (store_ == nullptr) return;
  closeStore(store_);
  store_ = nullptr;
}

ModelDefinition olderModel() {
  const ModelDefinition& tool = getObjectBoxModel();
  return {tool.entities.first(1), tool.entities[0].idUid, {0, 0}, {0, 0}};
}

OBX_store* openWithModel(const ModelDefinition& model, const std::string& directory) {
  const ObxApi& api = obx();
  OBX_store_options* options = api.obx_opt();
  api.obx_opt_model(options, declareModel(model));
  api.obx_opt_directory(options, directory.c_str());
  OBX_store* store = api.obx_store_open(options);
  if (store == nullptr) throw std::runtime_error(std::string("model refused: ") + api.obx_last_error_message());
  return store;
}

void closeStore(OBX_store* store) noexcept {
  // Destructors close through this, so it may not throw, and no test needs the status.
  obx().obx_store_close(store);
}

void pointFieldPastTheEnd(std::vector<std::uint8_t>& bytes, obx_schema_id property) {
  // The buffer begins with the offset of its root table, counted from the buffer's start.
  std::uint8_t* table = bytes.data() + flatbuffers::ReadScalar<flatbuffers::uoffset_t>(bytes.data());
  // A table begins with a signed distance back to its vtable, so it is subtracted.
  std::uint8_t* vtable = table - flatbuffers::ReadScalar<flatbuffers::soffset_t>(table);
  const flatbuffers::voffset_t slot = TableBuilder::slot(property);
  // Past the vtable's end would overwrite the table itself.
  if (slot + sizeof(flatbuffers::voffset_t) > flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable))
    throw std::invalid_argument("the object has no field for property " + std::to_string(property));
  // Entries are offsets from the table's start, so this one points 65520 bytes beyond it, outside
  // any object smaller than that. The field's own bytes stay as they were; only the way to them
  // changes.
  flatbuffers::WriteScalar<flatbuffers::voffset_t>(vtable + slot, 0xFFF0);
}

void createStoreWithForeignEntityUid(const std::string& directory) {
  const ObxApi& api = obx();
  OBX_model* model = api.obx_model();
  api.obx_model_entity(model, "DischargingValues", 1, 1001);
  api.obx_model_property(model, "id", 6, 1, 1002);
  api.obx_model_property_flags(model, 1);
  // These two calls repeat the ids and uids declared above: property 1 with 1002, entity 1 with
  // 1001. Change them together.
  api.obx_model_entity_last_property_id(model, 1, 1002);
  api.obx_model_last_entity_id(model, 1, 1001);
  // The model calls above go unchecked; an error in them is looked for once, here, before the
  // model is handed to the options.
  if (api.obx_model_error_code(model) != 0) {
    // Copied into a string first, because the text comes from the model that the next line frees.
    const std::string message = api.obx_model_error_message(model);
    api.obx_model_free(model);
    throw std::runtime_error("model: " + message);
  }
  OBX_store_options* options = api.obx_opt();
  api.obx_opt_model(options, model);
  api.obx_opt_directory(options, directory.c_str());
  OBX_store* store = api.obx_store_open(options);
  if (store == nullptr) failWithLastError("obx_store_open");
  closeStore(store);
}

}  // namespace results_reader
