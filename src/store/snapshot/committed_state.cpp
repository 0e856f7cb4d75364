#include "store/snapshot/committed_state.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "store/system/lock_file.h"

namespace results_reader {

namespace {

// The header begins with the engine's mark, then a number that tells the layout of the
// header and the reader table; the transaction number follows at 8, the count of slots ever
// taken at 16. The header's size differs with the size of the locks it holds; each slot
// holds the process id of its reader at 8. Measured with the libraries 0.18.1 and 5.3.2 on
// Linux x86-64, 5.3.2 on Linux arm64 (under qemu-user) and on Windows x64 (under Wine): a
// table of 126 slots in each. Another layout may put its fields elsewhere.
constexpr std::uint32_t lockFileMark = 0xBEEFC0DE;
struct Layout {
  std::uint32_t id;
  std::size_t headerSize;
};
constexpr std::array<Layout, 3> knownLayouts = {{
    {0x2C2F6002, 128},  // Linux x86-64
    {0x2CD82002, 192},  // Linux arm64
    {0x08138002, 64},  // Windows x64
}};
constexpr std::size_t numberOffset = 8;
constexpr std::size_t slotsEverTakenOffset = 16;
constexpr std::size_t slotSize = 64;
constexpr std::size_t slotProcessOffset = 8;
// Far more slots than a store's table has (126 unless its software sets another number).
constexpr std::size_t mostLockFileBytes = 64 * 1024;

template <class T>
T readLittleEndian(std::string_view bytes, std::size_t offset) {
  T value;  // the platforms the tool is built for are little-endian, as the file is
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace

std::optional<LockFileState> lockFileState(std::string_view bytes) {
  if (bytes.size() < slotsEverTakenOffset + 4 || readLittleEndian<std::uint32_t>(bytes, 0) != lockFileMark)
    return std::nullopt;
  const auto layout = std::find_if(knownLayouts.begin(), knownLayouts.end(), [&](const Layout& known) {
    return known.id == readLittleEndian<std::uint32_t>(bytes, 4);
  });
  if (layout == knownLayouts.end() || bytes.size() < layout->headerSize) return std::nullopt;
  LockFileState state;
  state.published = readLittleEndian<std::uint64_t>(bytes, numberOffset);
  state.readerSlots = (bytes.size() - layout->headerSize) / slotSize;
  const std::size_t everTaken = readLittleEndian<std::uint32_t>(bytes, slotsEverTakenOffset);
  if (everTaken > state.readerSlots) return std::nullopt;
  for (std::size_t slot = 0; slot < everTaken; ++slot)
    if (readLittleEndian<std::uint32_t>(bytes, layout->headerSize + slot * slotSize + slotProcessOffset) != 0)
      ++state.slotsTaken;
  return state;
}

std::optional<LockFileState> readLockFileState(const std::string& directory) {
  const std::optional<std::string> bytes = readLockFileStart(directory, mostLockFileBytes);
  if (!bytes) return std::nullopt;
  return lockFileState(*bytes);
}

}  // namespace results_reader
