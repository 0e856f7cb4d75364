/*
 * Declares by hand the part of the ObjectBox C interface that is used, and gathers it in a table
 * of function pointers. One macro list names each function with its types; expanding it here makes
 * the members of `ObxApi`, and expanding it in the loader fills them by name, so the table and its
 * loading cannot drift apart. `obx()` returns the filled table, and `obxSymbol` reaches functions
 * outside the list.
 */
#pragma once
// The ObjectBox C library's functions that the tool calls, as one table filled by name when
// the library is first loaded. Every call to the library goes through `obx()`.
#include <cstddef>
#include <cstdint>

extern "C" {
// The handle types stay incomplete: they are passed about as pointers, and their contents are the
// library's alone. A model goes to `obx_opt_model`, which takes it even when it fails, so
// `obx_model_free` is for one that never got that far.
struct OBX_model;
// `obx_store_open` takes the options whether or not it succeeds; `obx_opt_free` is for options
// that never reach it.
struct OBX_store_options;
struct OBX_store;
struct OBX_box;
// While conditions are added, errors are read from the builder through `obx_qb_error_code`, not
// from the thread's last error.
struct OBX_query_builder;
struct OBX_query;
struct OBX_txn;
struct OBX_cursor;

// Unlike the handles, this is read directly, so the order and types of its fields must match the
// library's own layout. `ids` holds `count` entries, and the array is given back through
// `obx_id_array_free`.
struct OBX_id_array {
  std::uint64_t* ids;
  std::size_t count;
};

using obx_schema_id = std::uint32_t;
using obx_uid = std::uint64_t;
using obx_id = std::uint64_t;
using obx_err = int;
using obx_qb_cond = int;
using obx_data_visitor = bool(const void* data, std::size_t size, void* user_data);
}

namespace results_reader {

// A status that a get returns for an id without an object; it sets no last error.
inline constexpr obx_err obxNotFound = 404;

// Each entry gives a return type, a name and a parameter list in its own parentheses, which keep
// the commas inside one macro argument. So `X(obx_err, obx_txn_close, (OBX_txn*))` becomes the
// member `obx_err(*obx_txn_close) (OBX_txn*) = nullptr;` here and a `resolve` call with the name
// "obx_txn_close" in the loader. A name added here must exist in every library version that is
// accepted, since one failed lookup fails the whole load. Each line but the last needs its closing
// backslash.
#define OBX_FUNCTIONS(X)                                                                            \
  X(bool, obx_version_is_at_least, (int major, int minor, int patch))                               \
  X(const char*, obx_version_string, ())                                                            \
  X(obx_err, obx_last_error_code, ())                                                               \
  X(const char*, obx_last_error_message, ())                                                        \
  X(OBX_model*, obx_model, ())                                                                      \
  X(obx_err, obx_model_free, (OBX_model*))                                                          \
  X(obx_err, obx_model_error_code, (OBX_model*))                                                    \
  X(const char*, obx_model_error_message, (OBX_model*))                                             \
  X(obx_err, obx_model_entity, (OBX_model*, const char* name, obx_schema_id, obx_uid))              \
  X(obx_err, obx_model_property, (OBX_model*, const char* name, int type, obx_schema_id, obx_uid))  \
  X(obx_err, obx_model_property_relation, (OBX_model*, const char* target, obx_schema_id, obx_uid)) \
  X(obx_err, obx_model_property_flags, (OBX_model*, std::uint32_t flags))                           \
  X(obx_err, obx_model_entity_last_property_id, (OBX_model*, obx_schema_id, obx_uid))               \
  X(void, obx_model_last_entity_id, (OBX_model*, obx_schema_id, obx_uid))                           \
  X(void, obx_model_last_index_id, (OBX_model*, obx_schema_id, obx_uid))                            \
  X(void, obx_model_last_relation_id, (OBX_model*, obx_schema_id, obx_uid))                         \
  X(OBX_store_options*, obx_opt, ())                                                                \
  X(obx_err, obx_opt_model, (OBX_store_options*, OBX_model*))                                       \
  X(obx_err, obx_opt_directory, (OBX_store_options*, const char* dir))                              \
  X(void, obx_opt_max_db_size_in_kb, (OBX_store_options*, std::uint64_t size_in_kb))                \
  X(void, obx_opt_read_only, (OBX_store_options*, bool value))                                      \
  X(void, obx_opt_no_reader_thread_locals, (OBX_store_options*, bool value))                        \
  X(void, obx_opt_free, (OBX_store_options*))                                                       \
  X(OBX_store*, obx_store_open, (OBX_store_options*))                                               \
  X(obx_err, obx_store_close, (OBX_store*))                                                         \
  X(OBX_box*, obx_box, (OBX_store*, obx_schema_id))                                                 \
  X(OBX_query_builder*, obx_query_builder, (OBX_store*, obx_schema_id))                             \
  X(obx_err, obx_qb_error_code, (OBX_query_builder*))                                               \
  X(const char*, obx_qb_error_message, (OBX_query_builder*))                                        \
  X(obx_qb_cond, obx_qb_equals_int, (OBX_query_builder*, obx_schema_id, std::int64_t))              \
  X(OBX_query*, obx_query, (OBX_query_builder*))                                                    \
  X(obx_err, obx_qb_close, (OBX_query_builder*))                                                    \
  X(obx_err, obx_query_visit, (OBX_query*, obx_data_visitor*, void* user_data))                     \
  X(obx_err, obx_query_close, (OBX_query*))                                                         \
  X(OBX_txn*, obx_txn_read, (OBX_store*))                                                           \
  X(obx_err, obx_txn_close, (OBX_txn*))                                                             \
  X(OBX_id_array*, obx_box_get_backlink_ids, (OBX_box*, obx_schema_id, obx_id))                     \
  X(OBX_cursor*, obx_cursor, (OBX_txn*, obx_schema_id))                                             \
  X(obx_err, obx_cursor_close, (OBX_cursor*))                                                       \
  X(obx_err, obx_cursor_get, (OBX_cursor*, obx_id, const void** data, std::size_t* size))           \
  X(obx_err, obx_cursor_first, (OBX_cursor*, const void** data, std::size_t* size))                 \
  X(obx_err, obx_cursor_next, (OBX_cursor*, const void** data, std::size_t* size))                  \
  X(obx_err, obx_cursor_current, (OBX_cursor*, const void** data, std::size_t* size))               \
  X(obx_err, obx_cursor_seek, (OBX_cursor*, obx_id))                                                \
  X(void, obx_id_array_free, (OBX_id_array*))

// The members are null until the loader has resolved them; `obx()` hands out the table only after
// the whole list succeeded, so its callers need no null check.
struct ObxApi {
#define OBX_DECLARE_MEMBER(ret, name, params) ret(*name) params = nullptr;
  OBX_FUNCTIONS(OBX_DECLARE_MEMBER)
#undef OBX_DECLARE_MEMBER
};

// The library's functions; loads the library on the first call and fails as the loader does.
const ObxApi& obx();

// Looks up a further function of the loaded library by name (the test support's writers);
// null when the library has none of that name.
void* obxSymbol(const char* name);

}  // namespace results_reader
