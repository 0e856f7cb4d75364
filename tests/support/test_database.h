#pragma once
// Writes real databases through the real library, with the tool's own model, so that the
// tool's readers meet objects that an independent builder (FlatBuffers' own) laid out.
// Every field but the id is optional: an empty one is not written at all, which is how
// the database holds a missing value.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/format/model.h"
#include "store/objectbox/objectbox_api.h"

namespace results_reader {

// The entity ids, like the field numbers of objectBytes, are written out here rather than
// taken from the tool's model, so a slip in the model shows against them.
// An id of 0 asks the library for a new one, and the stored object's id field holds the id
// that `put` returns; the library refuses an id it has not given out, and overwrites the
// object of one it has.
struct DischargingValuesObject {
  static constexpr obx_schema_id entityId = 1;
  std::uint64_t id = 0;
  std::optional<std::int64_t> resultId = std::nullopt;
  std::optional<float> start = std::nullopt;
  std::optional<float> end = std::nullopt;
};

struct MeasureValuesObject {
  static constexpr obx_schema_id entityId = 2;
  std::uint64_t id = 0;
  // A Char property: a 16-bit character, of which the tool reads the low byte.
  std::optional<std::uint16_t> precisionResolution = std::nullopt;
  std::optional<float> originalValue = std::nullopt;
  std::optional<std::string> originalUnitPrefix = std::nullopt;
  std::optional<std::uint64_t> resultDetailId = std::nullopt;
  std::optional<std::string> flawedResult = std::nullopt;
};

// Texts are written as the bytes given, valid UTF-8 or not.
struct ResultDetailObject {
  static constexpr obx_schema_id entityId = 3;
  std::uint64_t id = 0;
  std::optional<std::int64_t> resultId = std::nullopt;
  std::optional<std::string> resultName = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> unit = std::nullopt;
  std::optional<std::string> unitPrefix = std::nullopt;
  std::optional<std::string> flawedValuesString = std::nullopt;
};

struct ValueFormatterInfoObject {
  static constexpr obx_schema_id entityId = 4;
  std::uint64_t id = 0;
  std::optional<std::string> prefix = std::nullopt;
  std::optional<std::int64_t> precision = std::nullopt;
  std::optional<double> bottom = std::nullopt;
  std::optional<double> top = std::nullopt;
  std::optional<std::uint64_t> resultDetailId = std::nullopt;
};

struct FlawedValueObject {
  static constexpr obx_schema_id entityId = 5;
  std::uint64_t id = 0;
  std::optional<double> value = std::nullopt;
  std::optional<std::string> flawedResult = std::nullopt;
  std::optional<std::uint64_t> resultDetailId = std::nullopt;
};

// The object as one FlatBuffers table, the root of its buffer, with the object's id as
// given; property n is field n - 1.
std::vector<std::uint8_t> objectBytes(const DischargingValuesObject& object);
std::vector<std::uint8_t> objectBytes(const MeasureValuesObject& object);
std::vector<std::uint8_t> objectBytes(const ResultDetailObject& object);
std::vector<std::uint8_t> objectBytes(const ValueFormatterInfoObject& object);
std::vector<std::uint8_t> objectBytes(const FlawedValueObject& object);

// Puts objects into a store that someone else opened and will close; each put commits on
// its own.
class ObjectWriter {
public:
  explicit ObjectWriter(OBX_store* store) : store_(store) {}

  OBX_store* store() const { return store_; }

  template <class Object>
  std::uint64_t put(Object object) {
    object.id = idForPut(Object::entityId, object.id);
    putBytes(Object::entityId, object.id, objectBytes(object));
    return object.id;
  }

  // Stores `bytes` as the object `id` of the entity. The library does not check them: it
  // reads the indexed fields (the relations) as it puts and the fields a query condition
  // names as it queries, unchecked, and crashes on bytes that are not a table. Keep those
  // fields intact.
  void putBytes(obx_schema_id entityId, std::uint64_t id, std::span<const std::uint8_t> bytes);

  // A new id for 0; an id already given out stays.
  std::uint64_t idForPut(obx_schema_id entityId, std::uint64_t id);

  // The puts that `write` makes join one write transaction, committed when it returns: many
  // objects are then a matter of milliseconds, not one commit each.
  void inOneTransaction(const std::function<void()>& write);

protected:
  OBX_store* store_;
};

// A database in `directory`, created when missing, open for writing until `close` or the
// end of the writer. Close it before another process opens the directory, or before this
// one opens it again: the library allows one open store per directory and process.
// A write transaction of the calling thread: the writer's puts join it rather than commit
// one by one. It is dropped, not committed, unless `commit` is called.
class WriteTransaction {
public:
  explicit WriteTransaction(OBX_store* store);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit();

private:
  OBX_txn* transaction_;
};

class TestDatabase : public ObjectWriter {
public:
  // A size limit of 0 keeps the library's own.
  explicit TestDatabase(const std::string& directory, std::uint64_t maxSizeInKb = 0);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  void close();
};

// The model of an older version of the writing software: the tool's first `entities`
// entities alone (DischargingValues; then MeasureValues; then ResultDetail).
ModelDefinition olderModel(std::size_t entities = 1);

// Leaves free pages in the store, as every store has them that its software has written to
// for a while: a thousand DischargingValues of result -1, each written twice. The Windows
// library under Wine writes into free pages only: to write past the data's end it commits
// pages of the file's mapped view, which Wine refuses ("Could not put (5)"), and the
// upgrade of a copy of an older store writes a few pages.
void leaveFreePages(ObjectWriter& db);

// Opens `directory` for writing with `model` in place of the tool's, as an older or newer
// version of the writing software does. A size limit of 0 keeps the library's own.
OBX_store* openWithModel(const ModelDefinition& model, const std::string& directory, std::uint64_t maxSizeInKb = 0);

// Closes a store, also one that the tool's provider opened, which the tool itself never
// does, so that a test leaves no store open over a folder it removes.
void closeStore(OBX_store* store) noexcept;

// Points the field's vtable entry past the end of the object, so that a reader that checks
// its offsets fails on that field while the library, which reads only the fields its
// queries need, still takes the object. The field must be one the object holds.
void pointFieldPastTheEnd(std::vector<std::uint8_t>& bytes, obx_schema_id property);

// Creates a store in `directory` whose one entity, DischargingValues, has the tool's entity
// id but another uid, as a database of some other program would; then closes it.
void createStoreWithForeignEntityUid(const std::string& directory);

}  // namespace results_reader
