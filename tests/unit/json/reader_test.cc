/*
 * Decodes small JSON texts into records and compares what lands in the members, then checks how
 * bad input is reported. The records list their keys in Record specialisations, and the derived
 * one extends the list of its base. The last test runs decode and decodeTaking on equal texts and
 * compares the two results through toJson. It also checks that the second call empties the string
 * it was given.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace velmora::json {
namespace {

// A member may share the name of its struct as long as the struct declares no constructor, so
// adding one here would not compile.
struct Address {
  std::string Name;
  std::string Address;
};
struct Item {
  std::string ID;
  bool IsRead = false;
  std::int64_t Size = 0;
  double Score = 0;
  std::optional<Address> From;
  List<Address> To;
  std::map<std::string, std::string> Tags;
  Raw Body;
  Value Any;
};
struct Tagged : Item {
  std::optional<std::string> Removed;
};

}  // namespace

template <>
struct Record<Address> {
  static constexpr auto fields =
      std::make_tuple(field("Name", "name", &Address::Name), field("Address", "address", &Address::Address));
};
template <>
struct Record<Item> {
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &Item::ID), field("IsRead", "isRead", &Item::IsRead), field("Size", "size", &Item::Size),
      field("Score", "score", &Item::Score), field("From", "from", &Item::From), field("To", "to", &Item::To),
      field("Tags", "tags", &Item::Tags), field("Body", "body", &Item::Body), field("Any", "any", &Item::Any));
};
template <>
struct Record<Tagged> {
  // The inherited fields come first and keep their pointers to members of Item, which also apply
  // to a Tagged object.
  static constexpr auto fields =
      std::tuple_cat(Record<Item>::fields, std::make_tuple(field("Removed", "@removed", &Tagged::Removed)));
};

namespace {

TEST(JsonRead, MatchesKeysWithoutRegardToCaseAndIgnoresUnknownOnes) {
  Item item;
  decode(R"({"ID":"x1","ISREAD":true,"Size":42,"score":0.5,"unknown":{"deep":[1]},
            "FROM":{"NAME":"Ann","address":"ann@example.com"},"to":[{"address":"b@example.com"}],
            "tags":{"k":"v"},"body":{ "a" : 1 },"any":[1,"two",null]})",
         item);
  EXPECT_EQ(item.ID, "x1");
  EXPECT_TRUE(item.IsRead);
  EXPECT_EQ(item.Size, 42);
  EXPECT_EQ(item.Score, 0.5);
  ASSERT_TRUE(item.From.has_value());
  EXPECT_EQ(item.From->Name, "Ann");
  ASSERT_EQ(item.To.size(), 1u);
  EXPECT_EQ(item.To[0].Address, "b@example.com");
  EXPECT_EQ(item.Tags.at("k"), "v");
  // Raw keeps the JSON text of the member without the blanks between tokens: { "a" : 1 } is held
  // as {"a":1}.
  EXPECT_EQ(item.Body.text, R"({"a":1})");
  EXPECT_EQ(toJson(item.Any), R"([1,"two",null])");
}

TEST(JsonRead, NullAndMissingLeaveFieldsEmptyAndListsKeepAbsentApartFromEmpty) {
  Item item;
  decode(R"({"id":null,"from":null,"to":null,"body":null})", item);
  EXPECT_EQ(item.ID, "");
  EXPECT_FALSE(item.From.has_value());
  EXPECT_TRUE(item.To.null());
  EXPECT_TRUE(item.Body.text.empty());

  // The same item is read into again, so its list goes from absent to present but empty. The two
  // states differ in null() and in what is written.
  decode(R"({"to":[]})", item);
  EXPECT_FALSE(item.To.null());
  EXPECT_EQ(toJson(item.To), "[]");
}

TEST(JsonRead, EmbeddedRecordFieldsAndExtraFields) {
  Tagged t;
  decode(R"({"id":"gone","@removed":"deleted"})", t);
  EXPECT_EQ(t.ID, "gone");
  EXPECT_EQ(t.Removed.value_or(""), "deleted");
}

TEST(JsonRead, BadInputFailsWithAMessage) {
  struct Case {
    const char* name;
    std::string in;
    std::string wantPart;
  };
  // An empty wantPart is found in any string, so those cases demand just a message that is not
  // empty. The others must name the field, or say that an object was expected. A fraction is
  // refused for an integer field, not cut: 1.5 does not become 1.
  const Case cases[] = {
      {"empty", "", ""},
      {"truncated", R"({"id":"x)", ""},
      {"not JSON", "hello", ""},
      {"string for integer", R"({"size":"12"})", "\"size\""},
      {"fraction for integer", R"({"size":1.5})", "\"size\""},
      {"number for string", R"({"id":7})", "\"id\""},
      {"object for list", R"({"to":{}})", "\"to\""},
      {"array for record", "[1]", "object"},
      {"invalid UTF-8 in string", "{\"id\":\"\xff\"}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Item item;
    try {
      decode(c.in, item);
      ADD_FAILURE() << "no error";
    } catch (const support::Error& e) {
      EXPECT_FALSE(e.message().empty());
      EXPECT_NE(e.message().find(c.wantPart), std::string::npos) << e.message();
    }
  }
}

TEST(JsonRead, TakingTheTextReadsWhatDecodeReadsAndGivesTheTextBack) {
  // A lone surrogate is mended and parsed again; the large text makes the
  // parser give its memory back afterwards, and the next read still works.
  const std::string large = R"({"id":"big","body":")" + std::string(kLargeText, 'A') + R"("})";
  for (const std::string& text : {std::string(R"({"id":"x1","size":42,"body":{"a":[1,2]},"to":[{"name":"B"}]})"),
                                  std::string(R"({"id":"ab\ud83d","size":1})"), large}) {
    // Cut to 40 characters so that a failure with the large text does not print all of it.
    SCOPED_TRACE(text.substr(0, 40));
    Item want;
    decode(text, want);
    // decodeTaking consumes its argument, so it gets a copy and the loop's text stays whole for
    // decode and the trace.
    std::string taken = text;
    Item got;
    decodeTaking(taken, got);
    EXPECT_EQ(toJson(got), toJson(want));
    EXPECT_TRUE(taken.empty());
    // A string that was merely cleared would normally keep its buffer. Having the capacity of a
    // fresh string shows that the memory was given up.
    EXPECT_EQ(taken.capacity(), std::string().capacity());
  }
  std::string broken = R"({"id":"x)";
  Item item;
  // Just the exception is required; what broken holds afterwards is left open.
  EXPECT_THROW(decodeTaking(broken, item), support::Error);
}

}  // namespace
}  // namespace velmora::json
