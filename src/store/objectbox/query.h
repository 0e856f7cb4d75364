#pragma once
// Queries on one entity: conditions go in at top level (the builder joins them by AND),
// the query is built, and each match's bytes are handed to a callback. Builder and query
// are closed on success and failure alike.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <type_traits>

#include "store/objectbox/handles.h"

namespace results_reader {

class QueryBuilder {
public:
  QueryBuilder(OBX_store* store, obx_schema_id entityId);

  QueryBuilder& equalsInt(obx_schema_id propertyId, std::int64_t value);

  QueryOwner build();

private:
  void checkCondition(int condition);
  QueryBuilderOwner builder_;
};

// Calls `onObject(bytes)` for each match, in the store's order, until it returns false. A
// failure raised by the callback stops the visit and is raised again once the visit has
// returned.
template <class OnObject>
void visitQuery(OBX_query* query, OnObject&& onObject);

namespace detail {
struct VisitState {
  void* callback;
  bool (*call)(void* callback, std::span<const std::byte> bytes);
  std::exception_ptr failure;
};
void runVisit(OBX_query* query, VisitState& state);
}  // namespace detail

template <class OnObject>
void visitQuery(OBX_query* query, OnObject&& onObject) {
  detail::VisitState state{&onObject,
                           [](void* callback, std::span<const std::byte> bytes) -> bool {
                             return (*static_cast<std::remove_reference_t<OnObject>*>(callback))(bytes);
                           },
                           nullptr};
  detail::runVisit(query, state);
}

}  // namespace results_reader
