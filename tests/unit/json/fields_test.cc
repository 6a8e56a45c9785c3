/*
 * Turns member pointers into a comma-joined key list and reads back the option flags of each
 * field, using a base record and one derived from it.
 */
#include "json/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>

namespace velmora::json {
namespace {

struct Base {
  std::string ID;
};
struct Item : Base {
  std::string Title;
  int Count = 0;
  std::string Secret;
};

}  // namespace

template <>
struct Record<Base> {
  static constexpr auto fields = std::make_tuple(field("ID", "id", &Base::ID));
};

template <>
struct Record<Item> {
  // The base's field comes first, so the order is ID, Title, Count, Secret. The structured binding
  // below relies on both that order and the count of four.
  static constexpr auto fields = std::tuple_cat(
      Record<Base>::fields,
      std::make_tuple(field("Title", "title", &Item::Title, kOmitEmpty), field("Count", "count", &Item::Count),
                      field("Secret", "secret", &Item::Secret, kOmitEmpty | kSecret)));
};

namespace {

TEST(KeyList, KeysOfTheDeclarationInTheGivenOrder) {
  static_assert(keyOf<Item>(&Item::Count) == std::string_view("count"));
  EXPECT_EQ((keyList<Item, &Item::Count, &Item::ID, &Item::Title>), "count,id,title");
  EXPECT_EQ((keyList<Item, &Item::Title>), "title");
  // ID is declared in Base, so even &Item::ID has the type std::string Base::*, and the lookup
  // must accept it for Item.
  EXPECT_EQ((keyList<Item, &Base::ID>), "id") << "a field declared through the embedded record";
}

TEST(FieldOptions, CombineOmitEmptyAndSecret) {
  const auto& [id, title, count, secret] = Record<Item>::fields;
  EXPECT_FALSE(id.omitEmpty || id.secret);
  EXPECT_TRUE(title.omitEmpty && !title.secret);
  EXPECT_FALSE(count.omitEmpty || count.secret);
  EXPECT_TRUE(secret.omitEmpty && secret.secret);
}

}  // namespace
}  // namespace velmora::json
