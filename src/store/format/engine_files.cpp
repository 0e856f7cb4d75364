#include "store/format/engine_files.h"

#include <algorithm>
#include <array>

#include "store/format/little_endian.h"

namespace results_reader {

namespace {

constexpr std::uint32_t engineMark = 0xBEEFC0DE;

// The lock file's header begins with the engine's mark, then a number that tells the layout
// of the header and the reader table; the transaction number follows at 8, the count of slots
// ever taken at 16. The header's size differs with the size of the locks it holds; each slot
// holds the process id of its reader at 8. Measured with the libraries 0.18.1 and 5.3.2 on
// Linux x86-64, 5.3.2 on Linux arm64 (under qemu-user) and on Windows x64 (under Wine): a
// table of 126 slots in each. Another layout may put its fields elsewhere.
struct Layout {
  std::uint32_t id;
  std::size_t headerSize;
};
constexpr std::array<Layout, 3> knownLayouts = {{
    {0x2C2F6002, 128},  // Linux x86-64
    {0x2CD82002, 192},  // Linux arm64
    {0x08138002, 64},  // Windows x64
}};
constexpr std::size_t layoutOffset = 4;
constexpr std::size_t numberOffset = 8;
constexpr std::size_t slotsEverTakenOffset = 16;
constexpr std::size_t slotSize = 64;
constexpr std::size_t slotProcessOffset = 8;

// Meta page 0 as the engine lays it out: a page header of 16 bytes, then the meta record,
// which begins with the engine's mark; the page size is the first field of the record of
// the free-page tree, 24 bytes further on.
constexpr std::size_t metaMarkOffset = 16;
constexpr std::size_t pageSizeOffset = 40;
static_assert(metaPageStart == pageSizeOffset + 4);

// The engine's page sizes are powers of two, up to 64 KiB.
bool isPageSize(std::uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

}  // namespace

std::optional<LockFileState> lockFileState(std::string_view bytes) {
  if (bytes.size() < slotsEverTakenOffset + 4 || loadLittleEndian<std::uint32_t>(bytes, 0) != engineMark)
    return std::nullopt;
  const auto layout = std::find_if(knownLayouts.begin(), knownLayouts.end(), [&](const Layout& known) {
    return known.id == loadLittleEndian<std::uint32_t>(bytes, layoutOffset);
  });
  if (layout == knownLayouts.end() || bytes.size() < layout->headerSize) return std::nullopt;
  LockFileState state;
  state.published = loadLittleEndian<std::uint64_t>(bytes, numberOffset);
  state.readerSlots = (bytes.size() - layout->headerSize) / slotSize;
  const std::size_t everTaken = loadLittleEndian<std::uint32_t>(bytes, slotsEverTakenOffset);
  if (everTaken > state.readerSlots) return std::nullopt;
  for (std::size_t slot = 0; slot < everTaken; ++slot)
    if (loadLittleEndian<std::uint32_t>(bytes, layout->headerSize + slot * slotSize + slotProcessOffset) != 0)
      ++state.slotsTaken;
  return state;
}

std::optional<std::uint32_t> recordedPageSize(std::string_view bytes, std::string& error) {
  if (bytes.size() < metaPageStart || loadLittleEndian<std::uint32_t>(bytes, metaMarkOffset) != engineMark) {
    error = "it does not begin with the engine's meta page";
    return std::nullopt;
  }
  const auto pageSize = loadLittleEndian<std::uint32_t>(bytes, pageSizeOffset);
  if (!isPageSize(pageSize)) {
    error = "its meta page records no page size (" + std::to_string(pageSize) + ")";
    return std::nullopt;
  }
  return pageSize;
}

}  // namespace results_reader
