#pragma once
// Numbers read from stored bytes, which are little-endian and carry no alignment promise.
// The caller has checked that the bytes are there.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace results_reader {

template <class T>
T loadLittleEndian(const std::byte* at) {
  std::array<std::byte, sizeof(T)> raw;
  std::memcpy(raw.data(), at, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
  return std::bit_cast<T>(raw);
}

template <class T>
T loadLittleEndian(std::string_view bytes, std::size_t offset) {
  return loadLittleEndian<T>(reinterpret_cast<const std::byte*>(bytes.data()) + offset);
}

}  // namespace results_reader
