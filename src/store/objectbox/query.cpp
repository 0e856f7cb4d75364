/*
 * Builds a query condition by condition and runs it, turning the library's errors into exceptions.
 * The visit crosses C code, so an exception from the callback is parked in the shared `VisitState`
 * and raised again after the library has returned.
 */
#include "store/objectbox/query.h"

#include "store/objectbox/objectbox_error.h"

namespace results_reader {

QueryBuilder::QueryBuilder(OBX_store* store, obx_schema_id entityId)
    : builder_(checkHandle(obx().obx_query_builder(store, entityId), "failed to create QueryBuilder")) {}

// A condition of 0 is a failure only if the builder also holds an error code; the builder's own
// error is used, not the thread's last one.
void QueryBuilder::checkCondition(int condition) {
  if (condition != 0) return;
  const ObxApi& api = obx();
  int code = api.obx_qb_error_code(builder_.get());
  if (code == 0) return;
  throw statusFailure(code, "Query building failed", nativeError(code, api.obx_qb_error_message(builder_.get())));
}

QueryBuilder& QueryBuilder::equalsInt(obx_schema_id propertyId, std::int64_t value) {
  checkCondition(obx().obx_qb_equals_int(builder_.get(), propertyId, value));
  return *this;
}

QueryOwner QueryBuilder::build() {
  QueryOwner query(checkHandle(obx().obx_query(builder_.get()), "create query"));
  builder_.reset();  // the query stays usable without its builder
  return query;
}

void detail::runVisit(OBX_query* query, VisitState& state) {
  auto visitor = [](const void* data, std::size_t size, void* user) -> bool {
    auto& s = *static_cast<VisitState*>(user);
    // Nothing may be thrown through the library's frames: keep the failure for later.
    try {
      return s.call(s.callback, {static_cast<const std::byte*>(data), size});
    } catch (...) {
      s.failure = std::current_exception();
      return false;
    }
  };
  int status = obx().obx_query_visit(query, visitor, &state);
  // Checked before the status, so that the callback's own failure is reported whatever status the
  // stopped visit returned.
  if (state.failure) std::rethrow_exception(state.failure);
  checkStatus(status);
}

}  // namespace results_reader
