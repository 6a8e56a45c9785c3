/*
 * Checks the exact text that Print, PrintError, rendered and formatReal produce for a set of small
 * sample types. The Record specialisations list each sample type's fields, and Print works from
 * those lists when it lays out a record. Most tests pass a value and a format word through
 * printed() and compare the whole result, so key order, spacing and the final newline all count.
 * The specialisations live in velmora::json, which is why the output namespace is closed and
 * reopened around them.
 */
#include "output/print.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace velmora::output {
namespace {

struct Body {
  std::string ContentType;
  std::string Content;
};
// Covers the kinds a field may have: string, bool, real, optional record and list. The defaults of
// Score, Body_ and Tags are all empty values, which the JSON form may leave out.
struct Row {
  std::string ID;
  std::string Username;
  bool Active = false;
  double Score = 0;
  std::optional<Body> Body_;
  std::vector<std::string> Tags;
};
// A record holding secrets, alone and nested.
struct Key {
  std::string Name;
  std::string Token;
  std::string Spare;
};
struct Ring {
  Key Main;
  std::vector<Key> Keys;
};

}  // namespace
}  // namespace velmora::output

namespace velmora::json {
template <>
struct Record<output::Body> {
  // The first name heads a line in the text form and, in capitals, a column in the table; the
  // second is the JSON key.
  static constexpr auto fields = std::make_tuple(field("ContentType", "contentType", &output::Body::ContentType),
                                                 field("Content", "content", &output::Body::Content));
};
template <>
struct Record<output::Row> {
  // kOmitEmpty acts on the JSON form alone. A Score of 0 is missing there, but still prints as
  // "Score: 0" in text and as a 0 cell in a table.
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &output::Row::ID), field("Username", "username", &output::Row::Username),
      field("Active", "active", &output::Row::Active), field("Score", "score", &output::Row::Score, kOmitEmpty),
      field("Body", "body", &output::Row::Body_, kOmitEmpty), field("Tags", "tags", &output::Row::Tags, kOmitEmpty));
};
template <>
struct Record<output::Key> {
  // Token is secret but always written, while Spare may also be left out. An empty Spare therefore
  // vanishes from JSON and shows as **** in text and tables.
  static constexpr auto fields = std::make_tuple(field("Name", "name", &output::Key::Name),
                                                 field("Token", "token", &output::Key::Token, kSecret),
                                                 field("Spare", "spare", &output::Key::Spare, kOmitEmpty | kSecret));
};
template <>
struct Record<output::Ring> {
  static constexpr auto fields =
      std::make_tuple(field("Main", "main", &output::Ring::Main), field("Keys", "keys", &output::Ring::Keys));
};
}  // namespace velmora::json

namespace velmora::output {
namespace {

// Returns all that Print wrote, the closing newline included. When Print throws, the stream is
// lost with the call, so a test of partial output needs a stream of its own.
template <class T>
std::string printed(const T& v, std::string_view format) {
  std::ostringstream os;
  Print(os, v, format);
  return os.str();
}

TEST(Print, JsonFormIsChosenForEveryOtherFormatWord) {
  const json::Object m{{"status", "ok"}, {"key", "client_id"}};
  // "TABLE" and "Text" show that format words match by exact case. Anything other than "text" and
  // "table" ends up as JSON, the empty word included.
  for (const char* format : {"json", "", "yaml", "TABLE", "Text"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(printed(m, format), "{\"key\":\"client_id\",\"status\":\"ok\"}\n");
  }
  EXPECT_EQ(printed(json::Object{{"error", "a<b & c"}}, "json"), "{\"error\":\"a\\u003cb \\u0026 c\"}\n");
}

TEST(Print, JsonFailureWritesNothing) {
  std::ostringstream os;
  // NaN has no JSON form. The stream must still be empty after the throw, so a caller never sees
  // half a document.
  EXPECT_THROW(Print(os, json::Object{{"x", std::numeric_limits<double>::quiet_NaN()}}, "json"), support::Error);
  EXPECT_EQ(os.str(), "");
}

TEST(Print, EmptyAndAbsentListsOfRecords) {
  const std::vector<Row> empty;
  // A default json::List is absent rather than empty, and only JSON tells the two apart: null
  // against []. Text and table print nothing for either, not even a header line.
  const json::List<Row> absent;
  EXPECT_EQ(printed(empty, "json"), "[]\n");
  EXPECT_EQ(printed(absent, "json"), "null\n");
  for (const char* format : {"text", "table"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(printed(empty, format), "");
    EXPECT_EQ(printed(absent, format), "");
  }
}

TEST(Print, TextForm) {
  Row r{"1", "ann@example.com", true, 0, std::nullopt, {"a", "b"}};
  EXPECT_EQ(printed(r, "text"), "ID: 1\nUsername: ann@example.com\nActive: true\nScore: 0\nBody: <nil>\nTags: [a b]\n");
  // A present optional record prints as & and its values in braces, an absent one as <nil>.
  r.Body_ = Body{"Text", "hi"};
  EXPECT_NE(printed(r, "text").find("Body: &{Text hi}\n"), std::string::npos);

  // Keys come out sorted at both levels, whatever order they were given in: count, list, map,
  // status, and a before b inside the nested map.
  const json::Object m{{"status", "ok"}, {"count", 3}, {"list", json::Array{"a", 1, json::Value()}},
                       {"map", json::Object{{"b", true}, {"a", 1.5}}}};
  EXPECT_EQ(printed(m, "text"), "count: 3\nlist: [a 1 <nil>]\nmap: map[a:1.5 b:true]\nstatus: ok\n");

  // A list in text form becomes one line of JSON per record, so the kOmitEmpty rule applies again
  // and the zero score is gone.
  const std::vector<Row> rows{r};
  EXPECT_EQ(printed(rows, "text"),
            R"({"id":"1","username":"ann@example.com","active":true,"body":{"contentType":"Text","content":"hi"},"tags":["a","b"]})"
            "\n");
  // A value with neither fields nor keys falls back to JSON even in text form, with its quotes and
  // escapes.
  EXPECT_EQ(printed(std::string("x<y"), "text"), "\"x\\u003cy\"\n");
  EXPECT_EQ(printed(std::optional<Row>(), "text"), "null\n");
}

TEST(Print, TableFormAlignsColumnsByCodePoints) {
  // The longer name has 16 code points but 17 bytes in UTF-8, as ö takes two. The column is 16
  // wide plus a gap of two; a width counted in bytes would push the other lines one place too far.
  std::vector<Row> rows{{"1", "jörg@example.com", true, 0, std::nullopt, {}},
                        {"22", "b@x", false, 1e6, Body{"HTML", "<p>"}, {"t"}}};
  EXPECT_EQ(printed(rows, "table"),
            "ID  USERNAME          ACTIVE  SCORE  BODY         TAGS\n"
            "1   jörg@example.com  true    0      <nil>        []\n"
            "22  b@x               false   1e+06  &{HTML <p>}  [t]\n");
}

TEST(Print, TableOfMapsFallsBackToText) {
  // Maps have no fixed field list to make columns from, so a list of them prints as one JSON line
  // each and a single map as "key: value" lines.
  const std::vector<json::Object> rows{{{"a", 1}}, {{"b", "x"}}};
  EXPECT_EQ(printed(rows, "table"), "{\"a\":1}\n{\"b\":\"x\"}\n");
  EXPECT_EQ(printed(json::Object{{"status", "ok"}}, "table"), "status: ok\n");
}

TEST(Print, TableCellWithTabBreaksOnlyItsLine) {
  // The first row yields seven cells under six headings, so b lands under ACTIVE and the tags fall
  // past the last heading, while the second row stays in place.
  std::vector<Row> rows{{"1", "a\tb", false, 0, std::nullopt, {}}, {"2", "c", false, 0, std::nullopt, {}}};
  // The tab inside the first row's user name is one more cell separator there.
  EXPECT_EQ(printed(rows, "table"),
            "ID  USERNAME  ACTIVE  SCORE  BODY   TAGS\n"
            "1   a         b       false  0      <nil>  []\n"
            "2   c         false   0      <nil>  []\n");
}

TEST(Print, SecretFieldsAreMaskedInEveryFormButWrittenWhole) {
  // Masking keeps the first and last four characters of a long secret. The 14 characters of the
  // spare one give spar****et-9, but one of 8 characters shows only ****, since its two ends would
  // reveal it whole.
  const Key plain{"a", "eyJ0eXAiOiJKV1QiLCJhbGciOi", ""};
  const Key shortOnes{"b", "12345678", "spare-secret-9"};
  const Ring ring{plain, {plain, shortOnes}};
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  // Every output is made while this array is built, before the loop names a case, so an exception
  // here ends the test without a case name. The last entry calls toJson directly, which neither
  // masks nor adds a newline.
  const Case cases[] = {
      {"a record as JSON, the empty secret that may be left out left out", printed(plain, "json"),
       R"({"name":"a","token":"eyJ0****ciOi"})"
       "\n"},
      {"nested records and lists as JSON", printed(ring, "json"),
       R"({"main":{"name":"a","token":"eyJ0****ciOi"},"keys":[{"name":"a","token":"eyJ0****ciOi"},)"
       R"({"name":"b","token":"****","spare":"spar****et-9"}]})"
       "\n"},
      {"a list of records as JSON", printed(std::vector<Key>{shortOnes}, "json"),
       R"([{"name":"b","token":"****","spare":"spar****et-9"}])"
       "\n"},
      {"text, an empty secret masked too", printed(plain, "text"), "Name: a\nToken: eyJ0****ciOi\nSpare: ****\n"},
      {"text of a list", printed(std::vector<Key>{shortOnes}, "text"),
       R"({"name":"b","token":"****","spare":"spar****et-9"})"
       "\n"},
      {"text of nested records", printed(ring, "text"),
       "Main: {a eyJ0****ciOi ****}\nKeys: [{a eyJ0****ciOi ****} {b **** spar****et-9}]\n"},
      {"table", printed(std::vector<Key>{plain, shortOnes}, "table"),
       "NAME  TOKEN         SPARE\n"
       "a     eyJ0****ciOi  ****\n"
       "b     ****          spar****et-9\n"},
      {"the file's writer keeps them whole", json::toJson(ring),
       R"({"main":{"name":"a","token":"eyJ0eXAiOiJKV1QiLCJhbGciOi"},"keys":[{"name":"a","token":"eyJ0eXAiOiJKV1QiLCJhbGciOi"},)"
       R"({"name":"b","token":"12345678","spare":"spare-secret-9"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Render, RealsInTheDefaultRendering) {
  struct Case {
    double in;
    const char* want;
  };
  // The digits are the fewest that read back as the same double. 123456 stays plain while 1e6
  // turns to exponent form, and 0.0001 stays plain while 1.5e-5 does not. The last value is the
  // double next to 1e17, 16 away, and needs all 17 digits. Negative zero keeps its sign.
  const Case cases[] = {{0, "0"},          {1, "1"},         {123456, "123456"}, {1e6, "1e+06"},
                        {1234567, "1.234567e+06"}, {0.0001, "0.0001"}, {1.5e-5, "1.5e-05"}, {-2.5, "-2.5"},
                        {1e21, "1e+21"},   {1e100, "1e+100"}, {0.1, "0.1"},
                        {-0.0, "-0"},      {18446744073709551616.0, "1.8446744073709552e+19"},
                        {1.0000000000000002e17, "1.0000000000000002e+17"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatReal(c.in), c.want);
  }
}

TEST(Render, DefaultRenderingOfEachKind) {
  EXPECT_EQ(rendered(std::string("a b")), "a b");
  EXPECT_EQ(rendered(true), "true");
  EXPECT_EQ(rendered(std::int64_t{-7}), "-7");
  EXPECT_EQ(rendered(std::optional<Body>()), "<nil>");
  EXPECT_EQ(rendered(std::optional<Body>(Body{"Text", "x"})), "&{Text x}");
  // An absent list renders as [], unlike its JSON form, which is null.
  EXPECT_EQ(rendered(json::List<int>()), "[]");
  EXPECT_EQ(rendered(std::vector<int>{1, 2}), "[1 2]");
  EXPECT_EQ(rendered(std::map<std::string, int>{}), "map[]");
  EXPECT_EQ(rendered(std::map<std::string, int>{{"b", 2}, {"a", 1}}), "map[a:1 b:2]");
  EXPECT_EQ(rendered(Body{"Text", "x"}), "{Text x}");
  EXPECT_EQ(rendered(json::Value()), "<nil>");
}

TEST(Render, ANestedReferenceShowsWhatItRefersTo) {
  using Ref = std::optional<Body>;
  const Ref body = Body{"Text", "x"};
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  };
  // The third list element is present but holds two empty strings, so it gives &{ } with just the
  // separating blank, and stays distinct from the absent <nil>.
  const Case cases[] = {
      {"in a list", rendered(std::vector<Ref>{body, Ref(), Body{}}), "[&{Text x} <nil> &{ }]"},
      {"in a map", rendered(std::map<std::string, Ref>{{"b", Ref()}, {"a", body}}), "map[a:&{Text x} b:<nil>]"},
      {"in a record", rendered(Row{"1", "ann", true, 0, body, {"t"}}), "{1 ann true 0 &{Text x} [t]}"},
      {"in a record in a list", rendered(std::vector<Row>{{"2", "b", false, 1.5, body, {}}}),
       "[{2 b false 1.5 &{Text x} []}]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// Places optional records one level further down, inside a nested record and inside a list, where
// an address could slip into the output in place of the contents.
struct Holder {
  Row Inner;
  std::vector<std::optional<Body>> Parts;
};

}  // namespace
}  // namespace velmora::output

// Has to follow Holder and come before the first Print of one, because a template must be
// specialised before it is first used with that type.
template <>
struct velmora::json::Record<velmora::output::Holder> {
  static constexpr auto fields = std::make_tuple(field("Inner", "inner", &velmora::output::Holder::Inner),
                                                 field("Parts", "parts", &velmora::output::Holder::Parts));
};

namespace velmora::output {
namespace {

TEST(Print, NestedReferencesPrintTheSameTextOnEveryRun) {
  // Two copies of one value live at different addresses and still print alike.
  const Holder one{{"1", "ann", true, 0, Body{"Text", "hi"}, {}}, {Body{"HTML", "<p>"}, std::nullopt}};
  const Holder two = one;
  EXPECT_EQ(printed(one, "text"), "Inner: {1 ann true 0 &{Text hi} []}\nParts: [&{HTML <p>} <nil>]\n");
  EXPECT_EQ(printed(two, "text"), printed(one, "text"));
  EXPECT_EQ(printed(std::vector<Holder>{one}, "table"),
            "INNER                         PARTS\n"
            "{1 ann true 0 &{Text hi} []}  [&{HTML <p>} <nil>]\n");
}

// Without a cause, "detail" is still written as an empty string, so readers can count on both
// keys.
TEST(PrintError, WritesFourIndentedLines) {
  std::ostringstream os;
  PrintError(os, "unknown command \"x\" <a&b>");
  EXPECT_EQ(os.str(), "{\n  \"detail\": \"\",\n  \"error\": \"unknown command \\\"x\\\" \\u003ca\\u0026b\\u003e\"\n}\n");
  std::ostringstream withCause;
  // The cast gives the temporary a name-like form whose address can be taken. The temporary lives
  // until the end of this statement, which covers the whole call.
  PrintError(withCause, "outer", &static_cast<const support::Error&>(support::Error("inner")));
  EXPECT_EQ(withCause.str(), "{\n  \"detail\": \"inner\",\n  \"error\": \"outer\"\n}\n");
}

}  // namespace
}  // namespace velmora::output
