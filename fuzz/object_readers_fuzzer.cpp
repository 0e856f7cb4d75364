// The object readers of the five entities on arbitrary bytes. The first byte picks the
// entity, the rest are the stored object. A reader either returns a record or fails with a
// range failure (an offset outside the bytes) or a format failure (a text that is not
// UTF-8); nothing else may escape, and no byte outside the object may be read.
//
// Where FlatBuffers' own verifier accepts the object as a table of the entity's fields, the
// reader must not fail on an offset, and every field it returns must be the one that
// FlatBuffers' own accessors read, with the entity's default where the field is absent.
// The result id and the name bytes that the queries read from a ResultDetail without
// decoding it must be those of the decoded record.
#include <flatbuffers/flatbuffers.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "report/failure.h"
#include "store/format/entity/discharging_values.h"
#include "store/format/entity/flawed_value.h"
#include "store/format/entity/measure_values.h"
#include "store/format/entity/result_details.h"
#include "store/format/entity/value_formatter_info_object_box.h"
#include "store/format/flatbuffer_table.h"
#include "store/format/object_readers.h"
#include "text_oracles.h"

using namespace results_reader;

namespace {

enum class Kind { Int64, Int8, Float32, Float64, String };

struct Field {
  flatbuffers::voffset_t vtableOffset;
  Kind kind;
  bool mayBeAbsent;
};

// A field as the record holds it: absent, an integer, a double (by its bits) or a text.
struct Absent {
  bool operator==(const Absent&) const = default;
};
struct Bits {
  std::uint64_t bits;
  bool operator==(const Bits&) const = default;
};
using Value = std::variant<Absent, std::int64_t, Bits, std::string>;

Bits bitsOf(double number) { return {std::bit_cast<std::uint64_t>(number)}; }
Value optionalDouble(const std::optional<double>& number) { return number ? Value(bitsOf(*number)) : Value(Absent{}); }

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "object readers: %s\n", what);
  std::abort();
}

struct Oracle {
  bool verified = false;
  bool textsAreUtf8 = true;
  std::vector<Value> values;
};

// The fields as FlatBuffers reads them, when its verifier accepts the buffer.
Oracle readWithFlatBuffers(const std::vector<std::uint8_t>& buffer, std::span<const Field> fields) {
  Oracle oracle;
  flatbuffers::Verifier verifier(buffer.data(), buffer.size());
  if (buffer.size() < sizeof(flatbuffers::uoffset_t) || verifier.VerifyOffset(0) == 0) return oracle;
  const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(buffer.data());
  if (!table->VerifyTableStart(verifier)) return oracle;
  for (const Field& field : fields) {
    bool ok = true;
    switch (field.kind) {
      case Kind::Int64: ok = table->VerifyField<std::int64_t>(verifier, field.vtableOffset, 8); break;
      case Kind::Int8: ok = table->VerifyField<std::int8_t>(verifier, field.vtableOffset, 1); break;
      case Kind::Float32: ok = table->VerifyField<float>(verifier, field.vtableOffset, 4); break;
      case Kind::Float64: ok = table->VerifyField<double>(verifier, field.vtableOffset, 8); break;
      case Kind::String:
        ok = table->VerifyOffset(verifier, field.vtableOffset) &&
             verifier.VerifyString(table->GetPointer<const flatbuffers::String*>(field.vtableOffset));
        break;
    }
    if (!ok) return oracle;
  }
  oracle.verified = true;
  for (const Field& field : fields) {
    const bool present = table->CheckField(field.vtableOffset);
    if (!present && field.mayBeAbsent) {
      oracle.values.emplace_back(Absent{});
      continue;
    }
    switch (field.kind) {
      case Kind::Int64: oracle.values.emplace_back(table->GetField<std::int64_t>(field.vtableOffset, 0)); break;
      case Kind::Int8:
        oracle.values.emplace_back(std::int64_t{table->GetField<std::int8_t>(field.vtableOffset, 0)});
        break;
      case Kind::Float32:
        oracle.values.emplace_back(bitsOf(static_cast<double>(table->GetField<float>(field.vtableOffset, 0.0f))));
        break;
      case Kind::Float64: oracle.values.emplace_back(bitsOf(table->GetField<double>(field.vtableOffset, 0.0))); break;
      case Kind::String: {
        const auto* text = table->GetPointer<const flatbuffers::String*>(field.vtableOffset);
        std::string copy = text ? text->str() : std::string();
        if (!isUtf8(copy)) oracle.textsAreUtf8 = false;
        oracle.values.emplace_back(std::move(copy));
        break;
      }
    }
  }
  return oracle;
}

constexpr Field dischargingValuesFields[] = {
    {4, Kind::Int64, false}, {6, Kind::Int64, false}, {8, Kind::Float32, false}, {10, Kind::Float32, false}};
constexpr Field measureValuesFields[] = {{4, Kind::Int64, false},  {6, Kind::Int8, false},
                                         {8, Kind::Float32, true}, {10, Kind::String, false},
                                         {12, Kind::Int64, false}, {14, Kind::String, false}};
constexpr Field resultDetailFields[] = {{4, Kind::Int64, false},   {6, Kind::Int64, false},   {8, Kind::String, false},
                                        {10, Kind::String, false}, {12, Kind::String, false}, {14, Kind::String, false},
                                        {16, Kind::String, false}};
constexpr Field valueFormatterInfoFields[] = {{4, Kind::Int64, false},    {6, Kind::String, false},
                                              {8, Kind::Int64, false},    {10, Kind::Float64, false},
                                              {12, Kind::Float64, false}, {14, Kind::Int64, false}};
constexpr Field flawedValueFields[] = {
    {4, Kind::Int64, false}, {6, Kind::Float64, true}, {8, Kind::String, true}, {10, Kind::Int64, false}};

template <class Target>
std::int64_t targetOf(const entity::ToOne<Target>& relation) {
  return static_cast<std::int64_t>(relation.targetId);
}

std::vector<Value> fieldsOf(const entity::DischargingValues& r) {
  return {r.id, r.resultId, bitsOf(r.start), bitsOf(r.end)};
}
std::vector<Value> fieldsOf(const entity::MeasureValues& r) {
  return {r.id,
          r.precisionResolution,
          optionalDouble(r.originalValue),
          r.originalUnitPrefix,
          targetOf(r.resultDetail),
          r.flawedResult};
}
std::vector<Value> fieldsOf(const entity::ResultDetail& r) {
  return {r.id, r.resultId, r.resultName, r.name, r.unit, r.unitPrefix, r.flawedValuesString};
}
std::vector<Value> fieldsOf(const entity::ValueFormatterInfoObjectbox& r) {
  return {r.id, r.prefix, r.precision, bitsOf(r.bottom), bitsOf(r.top), targetOf(r.resultDetail)};
}
std::vector<Value> fieldsOf(const entity::FlawedValue& r) {
  return {r.id, optionalDouble(r.value), r.flawedResult ? Value(*r.flawedResult) : Value(Absent{}),
          targetOf(r.resultDetail)};
}

template <class Record>
void check(const std::vector<std::uint8_t>& buffer, std::span<const Field> fields) {
  const Oracle oracle = readWithFlatBuffers(buffer, fields);
  std::optional<std::vector<Value>> read;
  try {
    const std::span<const std::byte> bytes = std::as_bytes(std::span(buffer));
    const Record record = EntityBinding<Record>::read(bytes);
    if constexpr (std::is_same_v<Record, entity::ResultDetail>) {
      const FlatbufferTable table(bytes);
      if (readStoredResultId(table) != record.resultId) fault("the stored result id differs from the record's");
      const std::optional<std::string_view> name = readStoredName(table);
      if (name.value_or(std::string_view()) != record.name) fault("the stored name differs from the record's");
    }
    read = fieldsOf(record);
  } catch (const Failure& failure) {
    if (failure.text().starts_with("RangeError: ")) {
      if (failure.text().find("byte offset") == std::string::npos) fault("range failure names no offset");
      if (oracle.verified) fault("range failure on an object that FlatBuffers verifies");
    } else if (failure.text().starts_with("FormatException: ")) {
      if (oracle.verified && oracle.textsAreUtf8) fault("format failure on texts that are UTF-8");
    } else {
      fault("a failure of another kind");
    }
    return;
  }
  for (const Value& value : *read) {
    if (const auto* text = std::get_if<std::string>(&value); text && !isUtf8(*text)) fault("a text is not UTF-8");
  }
  if (oracle.verified) {
    if (!oracle.textsAreUtf8) fault("a text that is not UTF-8 was accepted");
    if (*read != oracle.values) fault("a field differs from FlatBuffers' reading");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A buffer of its own, aligned as the library's would be and exactly as long as the object,
  // so that a read past its end is one past the allocation.
  const std::vector<std::uint8_t> buffer(data + 1, data + size);
  switch (data[0] % 5) {
    case 0: check<entity::DischargingValues>(buffer, dischargingValuesFields); break;
    case 1: check<entity::MeasureValues>(buffer, measureValuesFields); break;
    case 2: check<entity::ResultDetail>(buffer, resultDetailFields); break;
    case 3: check<entity::ValueFormatterInfoObjectbox>(buffer, valueFormatterInfoFields); break;
    case 4: check<entity::FlawedValue>(buffer, flawedValueFields); break;
  }
  return 0;
}
