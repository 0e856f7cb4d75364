#pragma once
// A cursor's steps, as the store layer takes them: each gives the object's bytes, or none
// where there is no such object (the library's 404), and fails as the library does
// otherwise. The bytes lie where the store maps them, valid until the cursor's transaction
// ends. Inline: a scan takes one step for every object it walks.
#include <cstddef>
#include <optional>
#include <span>

#include "store/objectbox/objectbox_api.h"
#include "store/objectbox/objectbox_error.h"

namespace results_reader {

using ObjectBytes = std::span<const std::byte>;

namespace cursor_detail {
inline std::optional<ObjectBytes> objectOf(obx_err status, const void* data, std::size_t size) {
  if (status == obxNotFound) return std::nullopt;
  checkStatus(status);
  return ObjectBytes(static_cast<const std::byte*>(data), size);
}
}  // namespace cursor_detail

inline std::optional<ObjectBytes> firstObject(OBX_cursor* cursor) {
  const void* data = nullptr;
  std::size_t size = 0;
  const obx_err status = obx().obx_cursor_first(cursor, &data, &size);
  return cursor_detail::objectOf(status, data, size);
}

inline std::optional<ObjectBytes> nextObject(OBX_cursor* cursor) {
  const void* data = nullptr;
  std::size_t size = 0;
  const obx_err status = obx().obx_cursor_next(cursor, &data, &size);
  return cursor_detail::objectOf(status, data, size);
}

// The object of exactly `id`; the cursor stands on it after.
inline std::optional<ObjectBytes> objectOfId(OBX_cursor* cursor, obx_id id) {
  const void* data = nullptr;
  std::size_t size = 0;
  const obx_err status = obx().obx_cursor_get(cursor, id, &data, &size);
  return cursor_detail::objectOf(status, data, size);
}

// The first object whose id is `id` or higher. A seek finds only an id that is present; on
// an absent one it leaves the cursor where that id would be, and the object there is the
// next one, or, where that place is at the end of a page, the one after it. Id 0 is given to
// no object: from it, the walk begins at the first.
inline std::optional<ObjectBytes> lowerBound(OBX_cursor* cursor, obx_id id) {
  if (id == 0) return firstObject(cursor);
  const ObxApi& api = obx();
  const void* data = nullptr;
  std::size_t size = 0;
  const obx_err sought = api.obx_cursor_seek(cursor, id);
  if (sought != 0 && sought != obxNotFound) checkStatus(sought);
  obx_err status = api.obx_cursor_current(cursor, &data, &size);
  if (status == obxNotFound && sought == obxNotFound) status = api.obx_cursor_next(cursor, &data, &size);
  return cursor_detail::objectOf(status, data, size);
}

}  // namespace results_reader
