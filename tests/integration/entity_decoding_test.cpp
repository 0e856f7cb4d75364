// The tool's object readers on objects that FlatBuffers' own builder laid out and the real
// library stored: each field as written, and the defaults of fields that were not written.
#include <gtest/gtest.h>

#include "test_database.h"
#include "tool_process.h"
#include "tool_store.h"

using namespace results_reader;

namespace {

// Goes into text fields below, so that a character of more than one byte is written and read back
// as well.
const std::string micro = "\xC2\xB5";  // U+00B5, two bytes in UTF-8

// The id that put returns for each record is kept, because the reader must give it back as the
// entity's own id and, for the detail, also as the target that the three list records point to.
TEST(EntityDecoding, ResultDetailAndItsListsHoldTheStoredValues) {
  TempDir dir;
  std::uint64_t detail, measure, formatter, flawed;
  {
    // The inner scope destroys the writer before ToolStore opens the same directory. The ids are
    // declared outside it because the checks still need them afterwards.
    TestDatabase db(dir.path());
    // The result id lies below the smallest signed 32-bit number, -2147483648, so a reader that
    // took only four bytes would return another number.
    detail = db.put(ResultDetailObject{.resultId = -9000000000,
                                       .resultName = "Insulation",
                                       .name = "Riso " + micro,
                                       .unit = "Ohm",
                                       .unitPrefix = "mega",
                                       .flawedValuesString = "[1.5]"});
    // The precision is stored as the code of the character '3', which is 51, and the check below
    // expects that code back, not the number 3.
    measure = db.put(MeasureValuesObject{.precisionResolution = '3',
                                         .originalValue = 0.1f,
                                         .originalUnitPrefix = "kilo",
                                         .resultDetailId = detail,
                                         .flawedResult = ">999"});
    // 1e300 is far beyond the largest float, about 3.4e38, and 0.1 changes when rounded to a
    // float, so a narrowing anywhere on the way would show. The negative precision checks that the
    // sign is kept.
    formatter = db.put(ValueFormatterInfoObject{
        .prefix = micro, .precision = -2, .bottom = 0.1, .top = 1e300, .resultDetailId = detail});
    flawed = db.put(FlawedValueObject{.value = -0.1, .flawedResult = "OL", .resultDetailId = detail});
  }
  ToolStore store(dir.path());

  const entity::ResultDetail r = store.onlyDetail(-9000000000, "Riso " + micro);
  EXPECT_EQ(r.id, static_cast<std::int64_t>(detail));
  EXPECT_EQ(r.resultId, -9000000000);
  EXPECT_EQ(r.resultName, "Insulation");
  EXPECT_EQ(r.name, "Riso " + micro);
  EXPECT_EQ(r.unit, "Ohm");
  EXPECT_EQ(r.unitPrefix, "mega");
  EXPECT_EQ(r.flawedValuesString, "[1.5]");

  const std::vector<entity::MeasureValues> measureValues =
      store.repository.getMeasureValues(r, store.repository.snapshot().openCallerReader());
  // ASSERT ends the test on a wrong count, because the next line takes element 0, which an empty
  // vector does not have.
  ASSERT_EQ(measureValues.size(), 1u);
  const entity::MeasureValues& m = measureValues[0];
  EXPECT_EQ(m.id, static_cast<std::int64_t>(measure));
  EXPECT_EQ(m.precisionResolution, '3');
  EXPECT_EQ(m.originalValue, 0.10000000149011612);  // the float nearest 0.1, widened
  EXPECT_EQ(m.originalUnitPrefix, "kilo");
  EXPECT_EQ(m.resultDetail.targetId, detail);
  EXPECT_EQ(m.flawedResult, ">999");

  const std::vector<entity::ValueFormatterInfoObjectbox> formatters =
      store.repository.getValueFormatterInfo(r, store.repository.snapshot().openCallerReader());
  ASSERT_EQ(formatters.size(), 1u);
  const entity::ValueFormatterInfoObjectbox& f = formatters[0];
  EXPECT_EQ(f.id, static_cast<std::int64_t>(formatter));
  EXPECT_EQ(f.prefix, micro);
  EXPECT_EQ(f.precision, -2);
  EXPECT_EQ(f.bottom, 0.1);  // a Double property keeps every bit
  EXPECT_EQ(f.top, 1e300);
  EXPECT_EQ(f.resultDetail.targetId, detail);

  const std::vector<entity::FlawedValue> flawedValues =
      store.repository.getFlawedValues(r, store.repository.snapshot().openCallerReader());
  ASSERT_EQ(flawedValues.size(), 1u);
  const entity::FlawedValue& v = flawedValues[0];
  EXPECT_EQ(v.id, static_cast<std::int64_t>(flawed));
  EXPECT_EQ(v.value, -0.1);
  EXPECT_EQ(v.flawedResult, "OL");
  EXPECT_EQ(v.resultDetail.targetId, detail);
}

TEST(EntityDecoding, DischargingValuesWidensItsFloats) {
  TempDir dir;
  std::uint64_t id;
  {
    TestDatabase db(dir.path());
    // 0.1 has no exact binary form, so the float nearest to it widens to a double other than 0.1.
    // -2.5 is exact in both types and comes back unchanged.
    id = db.put(DischargingValuesObject{.resultId = 7, .start = 0.1f, .end = -2.5f});
  }
  ToolStore store(dir.path());

  std::vector<entity::DischargingValues> found = store.repository.getDischargingData(7);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, static_cast<std::int64_t>(id));
  EXPECT_EQ(found[0].resultId, 7);
  EXPECT_EQ(found[0].start, 0.10000000149011612);
  EXPECT_EQ(found[0].end, -2.5);
}

// The database holds a Char as a 16-bit character; the tool reads the byte at the field's
// position, the low one, as a signed 8-bit number.
TEST(EntityDecoding, PrecisionCharacterIsItsLowByteReadAsSigned) {
  // Each pair is the stored character and the number expected. From 0x80 on the low byte counts as
  // itself less 256: 0xB3 is 179, and 179 - 256 = -77. 0x01B3 has the same low byte and gives the
  // same -77, so its high byte is dropped.
  const std::pair<std::uint16_t, std::int64_t> cases[] = {
      {'0', 48}, {0x7F, 127}, {0x80, -128}, {0xB3, -77}, {0xFF, -1}, {0x01B3, -77},
  };
  TempDir dir;
  std::vector<std::uint64_t> ids;
  {
    TestDatabase db(dir.path());
    // The ids are collected in the order of the cases, so that index i below means the same case
    // in both.
    for (auto [stored, expected] : cases) ids.push_back(db.put(MeasureValuesObject{.precisionResolution = stored}));
  }
  ToolStore store(dir.path());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(readStored<entity::MeasureValues>(store.provider, ids[i]).precisionResolution, cases[i].second);
  }
}

// Only the id is written: the library needs it, and every other field is left out.
TEST(EntityDecoding, FieldsNotStoredGiveTheirDefaults) {
  TempDir dir;
  std::uint64_t discharging, measure, detail, formatter, flawed;
  {
    TestDatabase db(dir.path());
    discharging = db.put(DischargingValuesObject{});
    measure = db.put(MeasureValuesObject{});
    detail = db.put(ResultDetailObject{});
    formatter = db.put(ValueFormatterInfoObject{});
    flawed = db.put(FlawedValueObject{});
  }
  ToolStore store(dir.path());

  const auto d = readStored<entity::DischargingValues>(store.provider, discharging);
  EXPECT_EQ(d.resultId, 0);
  EXPECT_EQ(d.start, 0.0);
  EXPECT_EQ(d.end, 0.0);

  const auto m = readStored<entity::MeasureValues>(store.provider, measure);
  EXPECT_EQ(m.precisionResolution, 0);
  // A missing number is nullopt here but plain 0.0 for the start and end above, so the default
  // depends on the field and not just on its type in the database.
  EXPECT_EQ(m.originalValue, std::nullopt);
  EXPECT_EQ(m.originalUnitPrefix, "");
  // A relation that was not written reads as target 0.
  EXPECT_EQ(m.resultDetail.targetId, 0u);
  EXPECT_EQ(m.flawedResult, "");

  const auto r = readStored<entity::ResultDetail>(store.provider, detail);
  // The id is the one field that was written, so it must come back as put returned it while the
  // rest fall to their defaults.
  EXPECT_EQ(r.id, static_cast<std::int64_t>(detail));
  EXPECT_EQ(r.resultId, 0);
  for (const std::string* text : {&r.resultName, &r.name, &r.unit, &r.unitPrefix, &r.flawedValuesString})
    EXPECT_EQ(*text, "");

  const auto f = readStored<entity::ValueFormatterInfoObjectbox>(store.provider, formatter);
  EXPECT_EQ(f.prefix, "");
  EXPECT_EQ(f.precision, 0);
  EXPECT_EQ(f.bottom, 0.0);
  EXPECT_EQ(f.top, 0.0);
  EXPECT_EQ(f.resultDetail.targetId, 0u);

  const auto v = readStored<entity::FlawedValue>(store.provider, flawed);
  EXPECT_EQ(v.value, std::nullopt);
  // Missing text is nullopt in a flawed value, but the empty string for the flawed result of a
  // measure value above.
  EXPECT_EQ(v.flawedResult, std::nullopt);
  EXPECT_EQ(v.resultDetail.targetId, 0u);
}

// Zero and the empty text are values of their own where a field may be absent.
TEST(EntityDecoding, StoredZeroAndEmptyTextAreNotAbsent) {
  TempDir dir;
  std::uint64_t measure, flawed;
  {
    TestDatabase db(dir.path());
    // Both values equal what a reader might take for a default, so only the presence of the field
    // in the stored object tells them from the missing fields of the test before.
    measure = db.put(MeasureValuesObject{.originalValue = 0.0f});
    flawed = db.put(FlawedValueObject{.value = 0.0, .flawedResult = ""});
  }
  ToolStore store(dir.path());

  // An empty optional never equals a number, so this comparison checks that the value is present
  // as well as that it is zero.
  EXPECT_EQ(readStored<entity::MeasureValues>(store.provider, measure).originalValue, 0.0);
  const auto v = readStored<entity::FlawedValue>(store.provider, flawed);
  EXPECT_EQ(v.value, 0.0);
  EXPECT_EQ(v.flawedResult, "");
}

}  // namespace
