#pragma once
// The stored model, told once: one table per entity, with the ids and uids under which
// existing database files hold their data (so they are part of the stored format, digit for
// digit) and, for each property, the field of the record it is read into. The model's
// declaration (model.cpp), the object readers (object_readers.cpp), the query properties and
// the backlinks of the lists all come from these tables.
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "store/format/entity/discharging_values.h"
#include "store/format/entity/flawed_value.h"
#include "store/format/entity/measure_values.h"
#include "store/format/entity/relations.h"
#include "store/format/entity/result_details.h"
#include "store/format/entity/value_formatter_info_object_box.h"
#include "store/objectbox/objectbox_api.h"

namespace results_reader {

enum class PropertyType : int { Char = 4, Long = 6, Float = 7, Double = 8, String = 9, Relation = 11 };

namespace PropertyFlags {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t id = 1;
// Indexed (8), and the index leaves out zero values (512): every relation property.
inline constexpr std::uint32_t relation = 520;
}  // namespace PropertyFlags

struct IdUid {
  obx_schema_id id;
  obx_uid uid;
};

namespace schema {

// A list of a ResultDetail: the objects of the source entity whose relation property holds
// the ResultDetail's id. The database is not told about backlinks.
struct Backlink {
  obx_schema_id sourceEntity;
  obx_schema_id sourceProperty;
};

struct NamedBacklink {
  const char* name;
  Backlink backlink;
};

// One property: how the database knows it, how it is stored, and the field of the record it
// is read into. Property n is field n - 1 of the stored object's table.
template <class Record, class Field, PropertyType storedAs>
struct Property {
  static constexpr PropertyType type = storedAs;
  const char* name;
  IdUid idUid;
  Field Record::*field;
  std::uint32_t flags = PropertyFlags::none;
  IdUid index{0, 0};  // relation properties only
  const char* relationTarget = nullptr;  // relation properties only
};

template <PropertyType type, class Record, class Field>
constexpr Property<Record, Field, type> property(const char* name, IdUid idUid, Field Record::*field) {
  return {name, idUid, field};
}

// Property 1 of every entity: the object's 64-bit id.
template <class Record>
constexpr Property<Record, std::int64_t, PropertyType::Long> idProperty(obx_uid uid, std::int64_t Record::*field) {
  return {"id", {1, uid}, field, PropertyFlags::id};
}

// The one kind of relation stored: to the ResultDetail an object belongs to, with its index.
template <class Record>
constexpr Property<Record, entity::ToOne<entity::ResultDetail>, PropertyType::Relation> relation(
    const char* name, IdUid idUid, entity::ToOne<entity::ResultDetail> Record::*field, IdUid index) {
  return {name, idUid, field, PropertyFlags::relation, index, "ResultDetail"};
}

// The table of each entity record: its name, id and uid, and its properties in property-id
// order. The model declares the entities in id order; ResultDetail's table comes last here,
// as its lists name the relations of the tables before it.
template <class Record>
struct Entity;

using enum PropertyType;

template <>
struct Entity<entity::DischargingValues> {
  static constexpr const char* name = "DischargingValues";
  static constexpr IdUid idUid{1, 3411668668718107849u};
  static constexpr std::tuple properties{
      idProperty(4093383359936384088u, &entity::DischargingValues::id),
      property<Long>("resultId", {2, 8833631972157734053u}, &entity::DischargingValues::resultId),
      property<Float>("start", {3, 1619169239090270427u}, &entity::DischargingValues::start),
      property<Float>("end", {4, 1629714302420405404u}, &entity::DischargingValues::end),
  };
};

template <>
struct Entity<entity::MeasureValues> {
  static constexpr const char* name = "MeasureValues";
  static constexpr IdUid idUid{2, 7621279565343205790u};
  static constexpr std::tuple properties{
      idProperty(3986612505829403151u, &entity::MeasureValues::id),
      property<Char>("precisionResolution", {2, 2029653282877805111u}, &entity::MeasureValues::precisionResolution),
      property<Float>("originalValue", {3, 8832091995421371364u}, &entity::MeasureValues::originalValue),
      property<String>("originalUnitPrefix", {4, 8657957722324456870u}, &entity::MeasureValues::originalUnitPrefix),
      relation("resultDetailId", {5, 363127139128231145u}, &entity::MeasureValues::resultDetail,
               {1, 3020690735728032951u}),
      property<String>("flawedResult", {6, 3887008572838607496u}, &entity::MeasureValues::flawedResult),
  };
};

template <>
struct Entity<entity::ValueFormatterInfoObjectbox> {
  static constexpr const char* name = "ValueFormatterInfoObjectbox";
  static constexpr IdUid idUid{4, 7412420371427038337u};
  static constexpr std::tuple properties{
      idProperty(6308902534165315337u, &entity::ValueFormatterInfoObjectbox::id),
      property<String>("prefix", {2, 7958884761553163853u}, &entity::ValueFormatterInfoObjectbox::prefix),
      property<Long>("precision", {3, 2851932703309468281u}, &entity::ValueFormatterInfoObjectbox::precision),
      property<Double>("bottom", {4, 4950993728218032387u}, &entity::ValueFormatterInfoObjectbox::bottom),
      property<Double>("top", {5, 8231492866142263716u}, &entity::ValueFormatterInfoObjectbox::top),
      relation("resultDetailId", {6, 7037149288314494107u}, &entity::ValueFormatterInfoObjectbox::resultDetail,
               {2, 5048831666346761310u}),
  };
};

template <>
struct Entity<entity::FlawedValue> {
  static constexpr const char* name = "FlawedValue";
  static constexpr IdUid idUid{5, 6731502004482095381u};
  static constexpr std::tuple properties{
      idProperty(1782682132585902301u, &entity::FlawedValue::id),
      property<Double>("value", {2, 3931311135327948550u}, &entity::FlawedValue::value),
      property<String>("flawedResult", {3, 3769644633322625983u}, &entity::FlawedValue::flawedResult),
      relation("resultDetailId", {4, 177520552483786779u}, &entity::FlawedValue::resultDetail,
               {3, 2140410490581634755u}),
  };
};

// The id of the property that reads into `field`; a field that no property reads into fails
// to compile where the id is needed as a constant.
template <class Record, class Field>
constexpr obx_schema_id propertyId(Field Record::*field) {
  obx_schema_id found = 0;
  std::apply(
      [&](const auto&... each) {
        (
            [&] {
              if constexpr (std::is_same_v<decltype(each.field), Field Record::*>)
                if (each.field == field) found = each.idUid.id;
            }(),
            ...);
      },
      Entity<Record>::properties);
  if (found == 0) throw "no property reads into this field";
  return found;
}

template <class Source>
constexpr Backlink backlinkOf(entity::ToOne<entity::ResultDetail> Source::*relation) {
  return {Entity<Source>::idUid.id, propertyId(relation)};
}

template <>
struct Entity<entity::ResultDetail> {
  static constexpr const char* name = "ResultDetail";
  static constexpr IdUid idUid{3, 8541835189680392940u};
  static constexpr std::tuple properties{
      idProperty(8698307538933781174u, &entity::ResultDetail::id),
      property<Long>("resultId", {2, 5956864979496553506u}, &entity::ResultDetail::resultId),
      property<String>("resultName", {3, 690674031740281738u}, &entity::ResultDetail::resultName),
      property<String>("name", {4, 5533854434155471519u}, &entity::ResultDetail::name),
      property<String>("unit", {5, 4935711259081516310u}, &entity::ResultDetail::unit),
      property<String>("unitPrefix", {6, 1510690691209327005u}, &entity::ResultDetail::unitPrefix),
      property<String>("flawedValuesString", {7, 4596315675064270372u}, &entity::ResultDetail::flawedValuesString),
  };
  // Its lists, each from the one relation of its source entity.
  static constexpr NamedBacklink backlinks[] = {
      {"measureValues", backlinkOf(&entity::MeasureValues::resultDetail)},
      {"valueFormatterInfo", backlinkOf(&entity::ValueFormatterInfoObjectbox::resultDetail)},
      {"flawedValues", backlinkOf(&entity::FlawedValue::resultDetail)},
  };
};

inline constexpr Backlink measureValues = Entity<entity::ResultDetail>::backlinks[0].backlink;
inline constexpr Backlink valueFormatterInfo = Entity<entity::ResultDetail>::backlinks[1].backlink;
inline constexpr Backlink flawedValues = Entity<entity::ResultDetail>::backlinks[2].backlink;

// The entity records, in the order the model declares them: by entity id.
template <class... Listed>
struct RecordList {};
using Records = RecordList<entity::DischargingValues, entity::MeasureValues, entity::ResultDetail,
                           entity::ValueFormatterInfoObjectbox, entity::FlawedValue>;

// The model-wide values: the highest entity id and the highest index id, each with its uid;
// no standalone relations exist.
template <class... Listed>
constexpr IdUid highestEntity(RecordList<Listed...>) {
  IdUid highest{0, 0};
  ((highest = Entity<Listed>::idUid.id > highest.id ? Entity<Listed>::idUid : highest), ...);
  return highest;
}

template <class... Listed>
constexpr IdUid highestIndex(RecordList<Listed...>) {
  IdUid highest{0, 0};
  (std::apply([&](const auto&... each) { ((highest = each.index.id > highest.id ? each.index : highest), ...); },
              Entity<Listed>::properties),
   ...);
  return highest;
}

inline constexpr IdUid lastEntityIdUid = highestEntity(Records{});
inline constexpr IdUid lastIndexIdUid = highestIndex(Records{});
inline constexpr IdUid lastRelationIdUid{0, 0};
inline constexpr obx_schema_id lastEntity = lastEntityIdUid.id;

}  // namespace schema

}  // namespace results_reader
