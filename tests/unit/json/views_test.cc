// Writing a record straight from its view gives the bytes of reading the record
// and writing it, and checking a view fails exactly where reading fails.

#include "json/views.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::json {
namespace {

struct Who {
  std::string Name;
  std::string Address;
};
struct Slot {
  std::string Start;
  Who By;
};
// Many kinds of member occur twice, once plain and once with kOmitEmpty, as with ID and Note or To
// and Cc. This way the view has to agree with the reader both on the value and on whether it
// counts as empty.
struct Kitchen {
  std::string ID;
  std::string Note;
  bool Flag = false;
  bool Quiet = false;
  std::int64_t Count = 0;
  int Small = 0;
  double Score = 0;
  double Weight = 0;
  std::optional<Who> From;
  std::optional<Who> ReplyTo;
  std::optional<std::string> Label;
  List<Who> To;
  List<Who> Cc;
  std::vector<std::string> Words;
  List<std::string> Tags;
  std::map<std::string, std::string> Headers;
  std::map<std::string, std::string> Extra;
  Raw Body;
  Raw Blob;
  Value Any;
  Value Maybe;
  Slot When;
};

}  // namespace

template <>
struct Record<Who> {
  static constexpr auto fields =
      std::make_tuple(field("Name", "name", &Who::Name, kOmitEmpty), field("Address", "address", &Who::Address));
};
template <>
struct Record<Slot> {
  static constexpr auto fields = std::make_tuple(field("Start", "start", &Slot::Start), field("By", "by", &Slot::By));
};
template <>
struct Record<Kitchen> {
  using K = Kitchen;
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &K::ID), field("Note", "note", &K::Note, kOmitEmpty), field("Flag", "flag", &K::Flag),
      field("Quiet", "quiet", &K::Quiet, kOmitEmpty), field("Count", "count", &K::Count),
      field("Small", "small", &K::Small, kOmitEmpty), field("Score", "score", &K::Score),
      field("Weight", "weight", &K::Weight, kOmitEmpty), field("From", "from", &K::From),
      field("ReplyTo", "replyTo", &K::ReplyTo, kOmitEmpty), field("Label", "label", &K::Label),
      field("To", "to", &K::To), field("Cc", "cc", &K::Cc, kOmitEmpty), field("Words", "words", &K::Words),
      field("Tags", "tags", &K::Tags, kOmitEmpty), field("Headers", "headers", &K::Headers),
      field("Extra", "extra", &K::Extra, kOmitEmpty), field("Body", "body", &K::Body),
      field("Blob", "blob", &K::Blob, kOmitEmpty), field("Any", "any", &K::Any),
      field("Maybe", "maybe", &K::Maybe, kOmitEmpty), field("When", "when", &K::When));
};

namespace {

// Values a member may hold: some of the right type, some of another, null.
const std::vector<std::string> kValues = {
    "null", "true", "false", "0", "-0", "7", "-12", "1.5", "0.0", "1e300", "9223372036854775807",
    "18446744073709551615", "\"\"", "\"text <&> \\\"q\\\" \\u00e9 \\ud83d\\ude00 \\u2028\"", "\"x\"", "[]", "{}",
    "[1,\"a\",null]", "[\"a\",\"b\"]", "[null]", R"([{"name":"N","address":"a@x"},null,{"ADDRESS":"b@x"}])",
    R"({"name":"N","address":"a@x"})", R"({"Name":"","address":""})", R"({"address":"a@x","address":"b@x"})",
    R"({"name":"first"})", R"({"k":"v","a":"b"})", R"({"k":1})", R"({"start":"s","by":{"name":"B"}})",
    R"({"by":null})", R"({"start":5})", R"({ "a" : [ 1 , 2 ] , "b" : { } })"};

// Holds the keys of all 22 fields of Kitchen plus "unknown", which matches none and has to be
// skipped. A field added to Kitchen is exercised by the random objects just when its key is added
// here.
const std::vector<std::string> kKeys = {"id",   "note",  "flag",  "quiet", "count", "small", "score", "weight",
                                        "from", "replyTo", "label", "to",   "cc",    "words", "tags",  "headers",
                                        "extra", "body", "blob",  "any",   "maybe", "when",  "unknown"};

// One of the two strings stays empty: json after a failure, error after a success.
struct Outcome {
  std::string json;   // what was written, when nothing was thrown
  std::string error;  // the message thrown
};

// Takes the long way, building an owned record and writing that. Reading and writing share one try
// block, so a failure in either becomes the message to compare.
Outcome byReading(const Element& e) {
  try {
    Kitchen k;
    readInto(e, k);
    return {toJson(k), ""};
  } catch (const support::Error& error) {
    return {"", error.message()};
  }
}

// Fills a view from the same element and writes it without building a Kitchen. Output begun before
// a failure is dropped with the local string, so the result then holds just the message.
Outcome byView(const Element& e) {
  try {
    RecordView<Kitchen> view;
    viewInto(e, view);
    std::string out;
    appendJson(out, view);
    return {out, ""};
  } catch (const support::Error& error) {
    return {"", error.message()};
  }
}

TEST(JsonViews, WritingAViewEqualsReadingAndWritingForManyObjects) {
  std::uint32_t seed = 2024;
  // A linear congruential generator whose unsigned arithmetic wraps at 32 bits. The fixed seed
  // gives the same texts on each run, so a failure can be repeated.
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  Parser parser;
  // Counted so that the end can show the comparison was not hollow, as it would be if nearly all
  // objects failed or nearly all succeeded.
  int compared = 0, failed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = "{";
    const int members = static_cast<int>(next() % 12);
    for (int m = 0; m < members; ++m) {
      // The low bits of such a generator repeat after few steps, so the shift drops eight of them
      // before the remainder is taken. Keys are drawn independently, so one object may hold the
      // same key several times, and both ways must treat repeats alike.
      std::string key = kKeys[(next() >> 8) % kKeys.size()];
      // About one key in five is put in capitals, to cover matching without regard to case.
      if ((next() >> 8) % 5 == 0) {
        for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      if (m > 0) text += ",";
      text += "\"" + key + "\":" + kValues[(next() >> 8) % kValues.size()];
    }
    text += "}";
    SCOPED_TRACE(text);
    const Element root = parser.parse<Kitchen>(text);
    // Both ways get the same parsed element, so a difference between them cannot come from
    // parsing.
    const Outcome want = byReading(root);
    const Outcome got = byView(root);
    // Errors are compared before the text, and the first difference ends the test with the
    // offending object in the trace.
    ASSERT_EQ(got.error, want.error);
    ASSERT_EQ(got.json, want.json);
    ++compared;
    if (!want.error.empty()) ++failed;
  }
  // Both kinds of outcome were seen many times.
  EXPECT_GT(failed, 1000);
  EXPECT_GT(compared - failed, 1000);
}

TEST(JsonViews, ItemsOfAnArrayWriteAndReadLikeAList) {
  Parser parser;
  // The second item is null. The third repeats "id" in another case and gives "from" twice with
  // different members, so the view has to settle repeated keys just as reading does.
  const std::string text =
      R"([{"id":"a","to":[{"address":"x@y"}]},null,{"ID":"b","id":"c","from":{"name":"n"},"from":{"address":"d"}}])";
  const Element root = parser.parse<List<Kitchen>>(text);
  ItemViews<Kitchen> views;
  // value_unsafe skips the check that the element really is an array, which holds here because the
  // text is a fixed array.
  views.assign(root.get_array().value_unsafe(), "value");
  ASSERT_EQ(views.size(), 3u);
  List<Kitchen> owned;
  readInto(root, owned);
  const Items<Kitchen> items = views.items(3);
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    std::string json;
    items.appendJson(i, json);
    EXPECT_EQ(json, toJson(owned[i]));
    EXPECT_EQ(toJson(items.get(i)), toJson(owned[i]));
  }
  // The argument is an upper limit: 2 gives the first two of the three items, and 9 gives no more
  // than the three there are.
  EXPECT_EQ(views.items(2).size(), 2u);
  EXPECT_EQ(views.items(9).size(), 3u);
}

TEST(JsonViews, ACheckFailsOnTheFirstMistypedMemberInTextOrder) {
  Parser parser;
  // "flag" is mistyped too and is declared before "count" in Kitchen. Expecting "count" in the
  // message therefore proves that members are checked in text order, not field order. The bad id
  // in the third item must not be reached first either.
  const std::string text = R"([{"id":"a"},{"count":"two","flag":3},{"id":4}])";
  const Element root = parser.parse<List<Kitchen>>(text);
  ItemViews<Kitchen> views;
  try {
    // The failure comes from assign itself, before any item is asked for, so a caller learns of
    // bad input before it has written anything.
    views.assign(root.get_array().value_unsafe(), "value");
    ADD_FAILURE() << "no error";
  } catch (const support::Error& e) {
    EXPECT_EQ(e.message(), R"(cannot read string into field "count" (integer expected))");
  }
  List<Kitchen> owned;
  EXPECT_THROW(readInto(root, owned), support::Error);
}

}  // namespace
}  // namespace velmora::json
