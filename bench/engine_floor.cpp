// The least work the database library needs for the answers the tool gives, while nothing is
// decoded or formatted. Of each stored sub-measurement it reads only what decides which calls
// come next: its id, its result id, and the length of its stored flawed-values text. It
// prints one line of counts. Three floors:
//
//   per-query    the same library calls as the tool before its read path became one query
//                per run (the same store opening, one query per id of the existence check,
//                one query for the names and one per name of the export, the same backlink
//                reads and object gets, in the same order); the default
//   one-query    the fastest single-threaded reading: the existence check is one query
//                `resultId IN (ids)` that reads the result id of each object it visits; the
//                export is one query on `resultId` that visits the result's records (keeping
//                those of the names asked, by their bytes), then the backlink reads of each
//                record, then the discharging query
//   query-only   the export's one query on `resultId` that visits the result's records, and
//                nothing else
//
//   engine-floor [--floor=FLOOR] DIRECTORY IDS                    as the existence check
//   engine-floor [--floor=FLOOR] -m DIRECTORY ID [NAMES]          as the export
//
// Arguments are taken as well-formed; the floor checks statuses but reports nothing more
// than that a call failed.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/objectbox/objectbox_api.h"
#include "store/objectbox_provider.h"

using namespace results_reader;

namespace {

// Entity and property ids of the model.
constexpr obx_schema_id dischargingValues = 1, dischargingResultId = 2;
constexpr obx_schema_id measureValues = 2, measureValuesOwner = 5;
constexpr obx_schema_id resultDetail = 3, resultDetailResultId = 2, resultDetailName = 4;
constexpr obx_schema_id valueFormatterInfo = 4, valueFormatterInfoOwner = 6;
constexpr obx_schema_id flawedValue = 5, flawedValueOwner = 4;

[[noreturn]] void fail(const char* call) {
  std::printf("%s failed\n", call);
  std::exit(0);
}

template <class Handle>
Handle* checked(Handle* handle, const char* call) {
  if (handle == nullptr) fail(call);
  return handle;
}

void checked(int status, const char* call) {
  if (status != 0) fail(call);
}

// Without any bounds check: the field's bytes in the root table of a FlatBuffers buffer,
// or null when the table lacks the field.
const std::uint8_t* field(const void* data, obx_schema_id property) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t root;
  std::int32_t toVtable;
  std::uint16_t vtableSize, entry;
  std::memcpy(&root, bytes, 4);
  std::memcpy(&toVtable, bytes + root, 4);
  const std::uint8_t* vtable = bytes + root - toVtable;
  std::memcpy(&vtableSize, vtable, 2);
  const std::uint16_t at = static_cast<std::uint16_t>(4 + 2 * (property - 1));
  if (at + 2 > vtableSize) return nullptr;
  std::memcpy(&entry, vtable + at, 2);
  return entry == 0 ? nullptr : bytes + root + entry;
}

// The bytes of the string that a string field points to.
std::string_view textAt(const std::uint8_t* stringField) {
  std::uint32_t toText, length;
  std::memcpy(&toText, stringField, 4);
  std::memcpy(&length, stringField + toText, 4);
  return {reinterpret_cast<const char*>(stringField + toText + 4), length};
}

struct Counts {
  std::size_t records = 0;
  std::size_t objects = 0;  // objects got through backlinks or visited by a query
  std::size_t bytes = 0;
};

// A further function of the library that the tool's function table lacks: the per-query
// floor's string condition and property query, and the one-query floor's condition on many
// ids, which the tool no longer makes.
template <class Function>
Function* symbol(const char* name) {
  void* address = obxSymbol(name);
  if (address == nullptr) fail(name);
  return reinterpret_cast<Function*>(address);
}

// The property query's types, which the tool itself does not use.
extern "C" {
struct OBX_query_prop;
struct OBX_string_array {
  const char** items;
  std::size_t count;
};
}

using EqualsString = obx_qb_cond(OBX_query_builder*, obx_schema_id, const char*, bool);
using InInt64s = obx_qb_cond(OBX_query_builder*, obx_schema_id, const std::int64_t*, std::size_t);
using PropertyQuery = OBX_query_prop*(OBX_query*, obx_schema_id);
using FindStrings = OBX_string_array*(OBX_query_prop*, const char*);
using StringArrayFree = void(OBX_string_array*);
using PropertyQueryClose = obx_err(OBX_query_prop*);

struct Run {
  const ObxApi& api = obx();
  std::string directory;
  OBX_store* store = nullptr;
  OBX_box* boxes[6] = {};
  Counts counts;

  // Opens the store at the first request, as the tool's provider does.
  OBX_box* box(obx_schema_id entity) {
    if (store == nullptr) store = openStore(directory, ObjectBox::maxDatabaseSizeInKb, StoreAccess::ReadOnly);
    if (boxes[entity] == nullptr) boxes[entity] = checked(api.obx_box(store, entity), "obx_box");
    return boxes[entity];
  }

  OBX_query* query(obx_schema_id entity, obx_schema_id intProperty, std::int64_t value, const char* name = nullptr,
                   obx_schema_id stringProperty = 0) {
    box(entity);
    OBX_query_builder* builder = checked(api.obx_query_builder(store, entity), "obx_query_builder");
    if (api.obx_qb_equals_int(builder, intProperty, value) == 0 && api.obx_qb_error_code(builder) != 0)
      fail("obx_qb_equals_int");
    static EqualsString* const equalsString = symbol<EqualsString>("obx_qb_equals_string");
    if (name != nullptr && equalsString(builder, stringProperty, name, true) == 0 &&
        api.obx_qb_error_code(builder) != 0)
      fail("obx_qb_equals_string");
    OBX_query* built = checked(api.obx_query(builder), "obx_query");
    api.obx_qb_close(builder);
    return built;
  }

  // Gets every object of the backlink list; returns how many there were. Each list is read
  // in a read transaction of its own, as the tool reads it, unless the run holds one.
  std::size_t backlinks(obx_schema_id source, obx_schema_id property, std::uint64_t owner) {
    OBX_box* sourceBox = box(source);
    OBX_txn* transaction = shared != nullptr ? shared : checked(api.obx_txn_read(store), "obx_txn_read");
    OBX_id_array* ids = checked(api.obx_box_get_backlink_ids(sourceBox, property, owner), "obx_box_get_backlink_ids");
    std::size_t found = 0;
    OBX_cursor* cursor = shared != nullptr ? cursors[source] : nullptr;
    if (ids->count > 0) {
      if (cursor == nullptr) cursor = checked(api.obx_cursor(transaction, source), "obx_cursor");
      for (std::size_t i = 0; i < ids->count; ++i) {
        const void* data = nullptr;
        std::size_t size = 0;
        const int status = api.obx_cursor_get(cursor, ids->ids[i], &data, &size);
        if (status == obxNotFound) continue;
        checked(status, "obx_cursor_get");
        ++found;
        counts.bytes += size;
      }
    }
    api.obx_id_array_free(ids);
    if (shared != nullptr) {
      cursors[source] = cursor;
    } else {
      if (cursor != nullptr) api.obx_cursor_close(cursor);
      api.obx_txn_close(transaction);
    }
    counts.objects += found;
    return found;
  }

  // From here on every list is read in one read transaction, with one cursor per entity
  // (the store is open by then).
  void holdTransaction() { shared = checked(api.obx_txn_read(store), "obx_txn_read"); }

  void releaseTransaction() {
    for (OBX_cursor*& cursor : cursors) {
      if (cursor != nullptr) api.obx_cursor_close(cursor);
      cursor = nullptr;
    }
    if (shared != nullptr) api.obx_txn_close(shared);
    shared = nullptr;
  }

  OBX_txn* shared = nullptr;
  OBX_cursor* cursors[6] = {};
};

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(',', start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::int64_t idOf(std::string_view text) {
  std::int64_t id = 0;
  std::from_chars(text.data(), text.data() + text.size(), id);
  return id;
}

enum class Floor { PerQuery, OneQuery, QueryOnly };

std::int64_t resultIdOf(const void* data) {
  std::int64_t id = 0;
  if (const std::uint8_t* value = field(data, resultDetailResultId)) std::memcpy(&id, value, 8);
  return id;
}

void existenceCheckPerQuery(Run& run, const std::vector<std::int64_t>& ids) {
  std::size_t present = 0;
  for (std::int64_t id : ids) {
    OBX_query* query = run.query(resultDetail, resultDetailResultId, id);
    bool found = false;
    checked(run.api.obx_query_visit(
                query,
                [](const void*, std::size_t, void* user) {
                  *static_cast<bool*>(user) = true;
                  return false;
                },
                &found),
            "obx_query_visit");
    run.api.obx_query_close(query);
    present += found ? 1 : 0;
  }
  std::printf("%zu of %zu present\n", present, ids.size());
}

// One query over every id asked; the result id of each object it visits is kept, and the
// ids found are counted once the visit is over.
void existenceCheckOneQuery(Run& run, const std::vector<std::int64_t>& ids) {
  run.box(resultDetail);
  OBX_query_builder* builder = checked(run.api.obx_query_builder(run.store, resultDetail), "obx_query_builder");
  static InInt64s* const inInt64s = symbol<InInt64s>("obx_qb_in_int64s");
  if (inInt64s(builder, resultDetailResultId, ids.data(), ids.size()) == 0 && run.api.obx_qb_error_code(builder) != 0)
    fail("obx_qb_in_int64s");
  OBX_query* query = checked(run.api.obx_query(builder), "obx_query");
  run.api.obx_qb_close(builder);
  std::vector<std::int64_t> visited;
  checked(run.api.obx_query_visit(
              query,
              [](const void* data, std::size_t, void* user) {
                static_cast<std::vector<std::int64_t>*>(user)->push_back(resultIdOf(data));
                return true;
              },
              &visited),
          "obx_query_visit");
  run.api.obx_query_close(query);
  const std::unordered_set<std::int64_t> found(visited.begin(), visited.end());
  std::size_t present = 0;
  for (std::int64_t id : ids) present += found.count(id);
  std::printf("%zu of %zu present, %zu objects visited\n", present, ids.size(), visited.size());
}

struct Detail {
  std::uint64_t id;
  std::size_t textLength;
};

// The visitor that keeps the id and the text length of each record.
bool collectDetail(const void* data, std::size_t, void* user) {
  Detail detail{0, 0};
  if (const std::uint8_t* id = field(data, 1)) std::memcpy(&detail.id, id, 8);
  if (const std::uint8_t* text = field(data, 7)) detail.textLength = textAt(text).size();
  static_cast<std::vector<Detail>*>(user)->push_back(detail);
  return true;
}

// Both lists are read for every record; the formatter records only when the record's values
// come from the flawed-value records or the text.
void readLists(Run& run, const Detail& detail) {
  const std::size_t values = run.backlinks(measureValues, measureValuesOwner, detail.id);
  const std::size_t flawed = run.backlinks(flawedValue, flawedValueOwner, detail.id);
  if (values == 0 && (flawed > 0 || detail.textLength > 0))
    run.backlinks(valueFormatterInfo, valueFormatterInfoOwner, detail.id);
  ++run.counts.records;
}

void readDischarging(Run& run, std::int64_t resultId) {
  OBX_query* discharging = run.query(dischargingValues, dischargingResultId, resultId);
  checked(run.api.obx_query_visit(
              discharging,
              [](const void*, std::size_t size, void* user) {
                static_cast<Counts*>(user)->bytes += size;
                return true;
              },
              &run.counts),
          "obx_query_visit");
  run.api.obx_query_close(discharging);
}

void exportPerQuery(Run& run, std::int64_t resultId, const char* namesArgument) {
  const ObxApi& api = run.api;
  std::vector<std::string> names;
  OBX_query* namesQuery = nullptr;
  OBX_query_prop* namesProperty = nullptr;
  OBX_string_array* storedNames = nullptr;
  std::vector<const char*> nameTexts;
  if (namesArgument != nullptr) {
    for (std::string_view piece : pieces(namesArgument)) names.emplace_back(piece);
    for (const std::string& name : names) nameTexts.push_back(name.c_str());
  } else {
    // The names are used where the library put them; the tool copies them.
    namesQuery = run.query(resultDetail, resultDetailResultId, resultId);
    namesProperty = checked(symbol<PropertyQuery>("obx_query_prop")(namesQuery, resultDetailName), "obx_query_prop");
    storedNames = checked(symbol<FindStrings>("obx_query_prop_find_strings")(namesProperty, nullptr),
                          "obx_query_prop_find_strings");
    nameTexts.assign(storedNames->items, storedNames->items + storedNames->count);
  }

  std::vector<Detail> details;
  for (const char* name : nameTexts) {
    OBX_query* query = run.query(resultDetail, resultDetailResultId, resultId, name, resultDetailName);
    details.clear();
    checked(api.obx_query_visit(query, collectDetail, &details), "obx_query_visit");
    api.obx_query_close(query);
    for (const Detail& detail : details) readLists(run, detail);
  }
  if (namesQuery != nullptr) {
    symbol<StringArrayFree>("obx_string_array_free")(storedNames);
    symbol<PropertyQueryClose>("obx_query_prop_close")(namesProperty);
    api.obx_query_close(namesQuery);
  }
  readDischarging(run, resultId);
  std::printf("%zu names, %zu records, %zu objects, %zu bytes\n", nameTexts.size(), run.counts.records,
              run.counts.objects, run.counts.bytes);
}

// The records of the names asked, by the exact bytes of the name, in the store's order.
struct NameFilter {
  std::vector<std::string_view> names;
  std::vector<Detail> details;
};

bool collectNamedDetail(const void* data, std::size_t size, void* user) {
  auto& filter = *static_cast<NameFilter*>(user);
  const std::uint8_t* name = field(data, resultDetailName);
  if (name == nullptr) return true;
  for (std::string_view wanted : filter.names)
    if (wanted == textAt(name)) return collectDetail(data, size, &filter.details);
  return true;
}

void exportOneQuery(Run& run, std::int64_t resultId, const char* namesArgument, Floor floor) {
  OBX_query* query = run.query(resultDetail, resultDetailResultId, resultId);
  NameFilter filter;
  if (namesArgument != nullptr) filter.names = pieces(namesArgument);
  if (floor == Floor::QueryOnly) {
    std::size_t visited = 0;
    checked(run.api.obx_query_visit(
                query,
                [](const void*, std::size_t, void* user) {
                  ++*static_cast<std::size_t*>(user);
                  return true;
                },
                &visited),
            "obx_query_visit");
    run.api.obx_query_close(query);
    std::printf("%zu records visited\n", visited);
    return;
  }
  checked(run.api.obx_query_visit(query, namesArgument != nullptr ? collectNamedDetail : collectDetail,
                                  namesArgument != nullptr ? static_cast<void*>(&filter) : &filter.details),
          "obx_query_visit");
  run.api.obx_query_close(query);
  run.holdTransaction();
  for (const Detail& detail : filter.details) readLists(run, detail);
  run.releaseTransaction();
  readDischarging(run, resultId);
  std::printf("%zu records, %zu objects, %zu bytes\n", run.counts.records, run.counts.objects, run.counts.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  bool exportMode = false;
  Floor floor = Floor::PerQuery;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--floor=per-query")
      floor = Floor::PerQuery;
    else if (argument == "--floor=one-query")
      floor = Floor::OneQuery;
    else if (argument == "--floor=query-only")
      floor = Floor::QueryOnly;
    else if (argument.size() > 1 && argument[0] == '-')
      exportMode = true;
    else
      positional.push_back(argv[i]);
  }
  if (positional.size() < 2 || (floor == Floor::QueryOnly && !exportMode)) {
    std::fputs(
        "usage: engine-floor [--floor=per-query|one-query] DIRECTORY IDS\n"
        "       engine-floor [--floor=per-query|one-query|query-only] -m DIRECTORY ID [NAMES]\n",
        stdout);
    return 2;
  }
  Run run;
  run.directory = positional[0];
  if (exportMode) {
    const std::int64_t resultId = idOf(positional[1]);
    const char* names = positional.size() == 3 ? positional[2] : nullptr;
    if (floor == Floor::PerQuery)
      exportPerQuery(run, resultId, names);
    else
      exportOneQuery(run, resultId, names, floor);
  } else {
    std::vector<std::int64_t> ids;
    for (std::string_view piece : pieces(positional[1])) ids.push_back(idOf(piece));
    if (floor == Floor::PerQuery)
      existenceCheckPerQuery(run, ids);
    else
      existenceCheckOneQuery(run, ids);
  }
  return 0;
}
