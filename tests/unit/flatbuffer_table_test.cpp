/*
 * Tests reading typed fields out of a FlatBuffers object, each field named by its vtable offset: 4
 * for the first, 6 for the second and so on. Well-formed objects come from the library's own
 * builder. Broken ones are laid out by hand from a small valid object in which a row changes one
 * number, so the expected message can be worked out from the positions. The span and any string
 * read from it point into the bytes they were made from, which must outlive them.
 */
#include "store/format/flatbuffer_table.h"

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "failure_text.h"
#include "report/failure.h"

using namespace results_reader;

using namespace std::string_view_literals;

namespace {

// The span borrows the builder's memory, so call this only after finish and keep the builder alive
// and unchanged while the span is in use.
std::span<const std::byte> bytesOf(const flatbuffers::FlatBufferBuilder& builder) {
  return std::as_bytes(std::span(builder.GetBufferPointer(), builder.GetSize()));
}

void finish(flatbuffers::FlatBufferBuilder& builder, flatbuffers::uoffset_t tableStart) {
  builder.Finish(flatbuffers::Offset<flatbuffers::Table>(builder.EndTable(tableStart)));
}

// A table whose only field, at vtable offset 4, is the string `text`.
void finishWithString(flatbuffers::FlatBufferBuilder& builder, std::string_view text) {
  // The string has to be created before StartTable, because the builder does not allow other
  // objects to be written inside an open table.
  const auto string = builder.CreateString(text);
  const auto start = builder.StartTable();
  builder.AddOffset(4, string);
  finish(builder, start);
}

// Little-endian bytes written by hand, for buffers no builder would make.
struct Bytes {
  std::vector<std::byte> data;

  template <class T>
  Bytes& put(T value) {
    // Shifting puts the low byte first whatever the host's byte order. A negative value is
    // sign-extended by the cast and then cut to its own size: -20 as an i32 gives EC FF FF FF.
    for (std::size_t i = 0; i < sizeof value; ++i) {
      data.push_back(static_cast<std::byte>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
    }
    return *this;
  }
  Bytes& u16(std::uint16_t value) { return put(value); }
  Bytes& u32(std::uint32_t value) { return put(value); }
  Bytes& i32(std::int32_t value) { return put(value); }
  Bytes& text(std::string_view value) {
    for (char c : value) data.push_back(static_cast<std::byte>(c));
    return *this;
  }
};

// The root offset at 0 points to a table at 12 whose vtable lies 8 bytes before it, at 4; the
// vtable gives vtable offset 4 the field at table + 4 = 16, where `tail` begins.
struct Layout {
  std::uint32_t root = 12;
  std::uint16_t vtableSize = 8;
  // Counted from the table's start, so the field lies at 12 + 4 = 16, just past the table's own
  // four-byte vtable offset.
  std::uint16_t fieldEntry = 4;
  // Subtracted from the table's position: 12 - 8 = 4. A negative number therefore points forwards,
  // so -20 gives 32.
  std::int32_t toVtable = 8;
  Bytes tail{};
};

std::vector<std::byte> object(Layout layout) {
  Bytes bytes;
  // The fixed 8 is the table's size and the final 0 marks the second field, at vtable offset 6, as
  // absent. Together with the i32 below, the part before the tail takes 16 bytes.
  bytes.u32(layout.root).u16(layout.vtableSize).u16(8).u16(layout.fieldEntry).u16(0);
  // The i32 is appended before bytes.data.end() is evaluated, an order C++ guarantees since C++17.
  // Otherwise the iterator could be stale when insert uses it.
  bytes.i32(layout.toVtable).data.insert(bytes.data.end(), layout.tail.data.begin(), layout.tail.data.end());
  return bytes.data;
}

}  // namespace

TEST(FlatbufferTable, FieldsTheVtableDoesNotReachOrMarksZeroAreAbsent) {
  flatbuffers::FlatBufferBuilder empty;
  finish(empty, empty.StartTable());
  const FlatbufferTable table(bytesOf(empty));
  for (std::uint16_t field = 4; field <= 20; field += 2) {
    EXPECT_EQ(table.readInt64(field), std::nullopt) << field;
    EXPECT_EQ(table.readInt8(field), std::nullopt) << field;
    EXPECT_EQ(table.readFloat32(field), std::nullopt) << field;
    EXPECT_EQ(table.readFloat64(field), std::nullopt) << field;
    EXPECT_EQ(table.readString(field), std::nullopt) << field;
  }

  // Covers both ways to be absent: offset 6 lies inside the vtable but has a zero entry, while
  // offset 10 is past its end. The written values differ from the default 0, because the builder
  // would leave out a field equal to its default.
  flatbuffers::FlatBufferBuilder gap;
  const auto start = gap.StartTable();
  gap.AddElement<std::int64_t>(4, 1, 0);
  gap.AddElement<std::int64_t>(8, 3, 0);
  finish(gap, start);
  const FlatbufferTable gapped(bytesOf(gap));
  EXPECT_EQ(gapped.readInt64(6), std::nullopt);
  EXPECT_EQ(gapped.readInt64(8), 3);
  EXPECT_EQ(gapped.readInt64(10), std::nullopt);
}

TEST(FlatbufferTable, ReadsEachFieldTypeAsTheBuilderWroteIt) {
  // Distinct bytes and the sign bit set show a misordered, narrowed or unsigned read.
  const auto int64 = std::bit_cast<std::int64_t>(std::uint64_t{0x8102030405060708});
  flatbuffers::FlatBufferBuilder builder;
  const auto text = builder.CreateString("\xC2\xB5");
  const auto start = builder.StartTable();
  builder.AddElement<std::int64_t>(4, int64, 0);
  builder.AddElement<float>(6, 0.1f, 0);
  builder.AddElement<double>(8, -2.5e300, 0);
  builder.AddElement<std::uint8_t>(10, 0xB3, 0);
  builder.AddOffset(12, text);
  finish(builder, start);

  const FlatbufferTable table(bytesOf(builder));
  EXPECT_EQ(table.readInt64(4), int64);
  EXPECT_EQ(table.readFloat32(6), 0.10000000149011612);
  EXPECT_EQ(table.readFloat64(8), -2.5e300);
  // 0xB3 is 179 unsigned; as a signed byte it is 179 - 256 = -77.
  EXPECT_EQ(table.readInt8(10), -77);
  EXPECT_EQ(table.readString(12), "\xC2\xB5"sv);
}

TEST(FlatbufferTable, FieldStoredAsZeroIsPresent) {
  flatbuffers::FlatBufferBuilder builder;
  // Without this the builder would omit the two zero numbers, and they would read as absent
  // instead of as zero.
  builder.ForceDefaults(true);
  const auto empty = builder.CreateString("");
  const auto start = builder.StartTable();
  builder.AddElement<std::int64_t>(4, 0, 0);
  builder.AddElement<float>(6, 0.0f, 0.0f);
  builder.AddOffset(8, empty);
  finish(builder, start);

  const FlatbufferTable table(bytesOf(builder));
  EXPECT_EQ(table.readInt64(4), 0);
  EXPECT_EQ(table.readFloat32(6), 0.0);
  EXPECT_EQ(table.readString(8), ""sv);
}

TEST(FlatbufferTable, StringIsAViewOfItsCountedBytesInsideTheBuffer) {
  flatbuffers::FlatBufferBuilder builder;
  finishWithString(builder, "a\0b"sv);
  const auto bytes = bytesOf(builder);
  // The table is a temporary, but the view stays valid because it points into the builder's bytes.
  // The address checks below would catch a view of a copy.
  const auto view = FlatbufferTable(bytes).readString(4);
  ASSERT_EQ(view, "a\0b"sv);
  const auto* first = reinterpret_cast<const std::byte*>(view->data());
  EXPECT_GE(first, bytes.data());
  EXPECT_LE(first + view->size(), bytes.data() + bytes.size());
}

TEST(FlatbufferTable, StringOfMalformedUtf8FailsAsFormat) {
  flatbuffers::FlatBufferBuilder builder;
  finishWithString(builder, "\xB5"sv);
  const FlatbufferTable table(bytesOf(builder));
  // The offset in the message counts from the start of the string, not of the object.
  EXPECT_EQ(failureText([&] { (void)table.readString(4); }),
            "FormatException: Unexpected extension byte (at offset 0)");
}

TEST(FlatbufferTable, OffsetOutsideTheBytesFailsAsRangeNamingIt) {
  using Read = void (*)(std::span<const std::byte>);
  // Captureless lambdas convert to plain function pointers, so each row can choose how far to
  // read. Constructing the table already checks the root, the table and the vtable; the other two
  // go on to a field.
  const Read open = [](std::span<const std::byte> bytes) { FlatbufferTable table(bytes); };
  const Read int64 = [](std::span<const std::byte> bytes) { (void)FlatbufferTable(bytes).readInt64(4); };
  const Read string = [](std::span<const std::byte> bytes) { (void)FlatbufferTable(bytes).readString(4); };
  constexpr auto farthest = std::numeric_limits<std::uint32_t>::max();
  // The extreme numbers show that positions are not computed in 32 bits. With farthest - 15 stored
  // at 16, the string's length would lie at 4294967296, which would wrap to 0 and seem to be
  // inside the object. Likewise, the smallest toVtable gives 12 + 2147483648 = 2147483660.
  const struct {
    std::vector<std::byte> bytes;
    Read read;
    const char* message;
  } cases[] = {
      {Bytes().u16(0).data, open, "root offset at byte offset 0 (4 bytes) lies outside the object's 2 bytes"},
      {object({.root = 100}), open, "root table at byte offset 100 (4 bytes) lies outside the object's 16 bytes"},
      {object({.root = farthest - 1}), open,
       "root table at byte offset 4294967294 (4 bytes) lies outside the object's 16 bytes"},
      {object({.toVtable = -20}), open, "vtable at byte offset 32 (2 bytes) lies outside the object's 16 bytes"},
      {object({.toVtable = 100}), open, "vtable at byte offset -88 (2 bytes) lies outside the object's 16 bytes"},
      {object({.toVtable = std::numeric_limits<std::int32_t>::min()}), open,
       "vtable at byte offset 2147483660 (2 bytes) lies outside the object's 16 bytes"},
      {object({.vtableSize = 200}), open, "vtable at byte offset 4 (200 bytes) lies outside the object's 16 bytes"},
      {object({.tail = Bytes().u32(0)}), int64, "field at byte offset 16 (8 bytes) lies outside the object's 20 bytes"},
      {object({.fieldEntry = 0xFFFF}), int64,
       "field at byte offset 65547 (8 bytes) lies outside the object's 16 bytes"},
      {object({.tail = Bytes().u32(100)}), string,
       "string length at byte offset 116 (4 bytes) lies outside the object's 20 bytes"},
      {object({.tail = Bytes().u32(farthest - 15)}), string,
       "string length at byte offset 4294967296 (4 bytes) lies outside the object's 20 bytes"},
      {object({.tail = Bytes().u32(4).u32(50).text("ab")}), string,
       "string bytes at byte offset 24 (50 bytes) lies outside the object's 26 bytes"},
      {object({.tail = Bytes().u32(4).u32(farthest)}), string,
       "string bytes at byte offset 24 (4294967295 bytes) lies outside the object's 24 bytes"},
  };
  for (const auto& [bytes, read, message] : cases) {
    EXPECT_EQ(failureText([&] { read(bytes); }), std::string("RangeError: Index out of range: ") + message);
  }
}
