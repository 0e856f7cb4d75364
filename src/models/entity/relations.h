#pragma once
// Relation holders of the stored entity records. A to-one relation keeps its target's id;
// a to-many backlink list reads its records from the store at its first use, in a read
// transaction of its own, and keeps them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "native/objectbox_api.h"

namespace results_reader {

class ObjectBox;

template <class Target>
struct ToOne {
  std::uint64_t targetId = 0;  // 0: no target
  ObjectBox* store = nullptr;

  bool hasTarget() const { return targetId != 0; }
  void attach(ObjectBox& s) { store = &s; }
};

// Which objects a backlink list holds: those of the source entity whose relation property
// `sourcePropertyId` holds the owner's id.
struct RelationInfo {
  obx_schema_id sourceEntityId = 0;
  obx_schema_id sourcePropertyId = 0;
  std::uint64_t ownerId = 0;
};

// Receives the objects of one backlink list: first the number of ids the library gave for
// it, the most objects that can follow, then the bytes of each object, valid during the
// call only.
class BacklinkReceiver {
public:
  virtual void expect(std::size_t idCount) = 0;
  virtual void add(std::span<const std::byte> bytes, ObjectBox& store) = 0;

protected:
  ~BacklinkReceiver() = default;
};

// Hands the objects of the list to `receiver`, in the order of the ids that the library
// returns, skipping ids without an object.
void readBacklinks(ObjectBox& store, const RelationInfo& info, BacklinkReceiver& receiver);

template <class Source>
class ToMany {
public:
  void attach(ObjectBox& store, RelationInfo info) {
    store_ = &store;
    info_ = info;
  }

  const RelationInfo& info() const { return info_; }
  bool isRead() const { return items_.has_value(); }

  std::size_t size() const { return items().size(); }
  const Source& operator[](std::size_t index) const { return items()[index]; }
  auto begin() const { return items().begin(); }
  auto end() const { return items().end(); }

private:
  const std::vector<Source>& items() const;

  ObjectBox* store_ = nullptr;
  RelationInfo info_;
  mutable std::optional<std::vector<Source>> items_;
};

}  // namespace results_reader
