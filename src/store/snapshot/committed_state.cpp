#include "store/snapshot/committed_state.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "store/snapshot/lock_file.h"

namespace results_reader {

namespace {

// The header begins with the engine's mark, then a number that tells the layout of the
// header and the reader table, then the transaction number.
constexpr std::uint32_t lockFileMark = 0xBEEFC0DE;
// The layouts met: Linux x86-64 (libraries 0.18.1 and 5.3.2), Windows x64 (5.3.2), Linux
// arm64 (5.3.2, under qemu-user; 0.18.1 has no arm64 build). Each holds the number at the
// same offset, one more for each commit that changes data. Another layout may put it
// elsewhere.
constexpr std::array<std::uint32_t, 3> knownLayouts = {0x2C2F6002, 0x08138002, 0x2CD82002};
constexpr std::size_t numberOffset = 8;

template <class T>
T readLittleEndian(const std::string& bytes, std::size_t offset) {
  T value;  // the platforms the tool is built for are little-endian, as the file is
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace

std::optional<std::uint64_t> publishedTransaction(const std::string& directory) {
  const std::optional<std::string> header = readLockFileStart(directory, numberOffset + 8);
  if (!header || header->size() < numberOffset + 8) return std::nullopt;
  if (readLittleEndian<std::uint32_t>(*header, 0) != lockFileMark) return std::nullopt;
  const auto layout = readLittleEndian<std::uint32_t>(*header, 4);
  if (std::find(knownLayouts.begin(), knownLayouts.end(), layout) == knownLayouts.end()) return std::nullopt;
  return readLittleEndian<std::uint64_t>(*header, numberOffset);
}

}  // namespace results_reader
