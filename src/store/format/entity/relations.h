#pragma once
// The to-one relation of a stored record: its target's id, never read. A ResultDetail's
// to-many lists are not part of the record; the repository reads them when asked.
#include <cstdint>

namespace results_reader::entity {

template <class Target>
struct ToOne {
  std::uint64_t targetId = 0;  // 0: no target
};

}  // namespace results_reader::entity
