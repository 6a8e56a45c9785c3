/*
 * Checks the schemas SchemaSet builds from C++ types by comparing their serialized text with exact
 * strings. Plain types come back as complete inline schemas, while a type with a Record
 * specialization comes back as a $ref and its body is collected in defs(). The structs and
 * specializations at the top are the fixtures for the later tests. Object keys are written in byte
 * order, so the expected strings are sorted by key and not by field declaration.
 */
#include "json/schema.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/writer.h"

namespace velmora::json {
namespace {

struct Mailbox {
  std::string Name;
  std::string Address;
};
// Seen and Flagged share a type and differ only in kOmitEmpty, which isolates what that flag does
// to a schema.
struct Note {
  std::string ID;
  std::optional<Mailbox> From;
  List<Mailbox> To;
  std::vector<std::string> Tags;
  bool Seen = false;
  bool Flagged = false;
  std::int64_t Size = 0;
  double Score = 0;
  std::map<std::string, std::string> Headers;
  Raw Body;
};

namespace other {
// Shares its unqualified name with the outer Mailbox but not its field, so the two must not land
// on one definition.
struct Mailbox {
  std::string Line;
};
}  // namespace other

}  // namespace

// A template can be specialized only in a namespace that encloses it, so the unnamed namespace is
// closed here and reopened before the tests.
template <>
struct Record<Mailbox> {
  static constexpr auto fields = std::make_tuple(field("Name", "name", &Mailbox::Name, kOmitEmpty),
                                                 field("Address", "address", &Mailbox::Address));
};

template <>
struct Record<Note> {
  // Tuple order shows up in the schema's required array (id, to, seen, score, headers), while
  // properties are sorted by key.
  static constexpr auto fields =
      std::make_tuple(field("ID", "id", &Note::ID), field("From", "from", &Note::From, kOmitEmpty),
                      field("To", "to", &Note::To), field("Tags", "tags", &Note::Tags, kOmitEmpty),
                      field("Seen", "seen", &Note::Seen), field("Flagged", "flagged", &Note::Flagged, kOmitEmpty),
                      field("Size", "size", &Note::Size, kOmitEmpty), field("Score", "score", &Note::Score),
                      field("Headers", "headers", &Note::Headers), field("Body", "body", &Note::Body, kOmitEmpty));
};

template <>
struct Record<other::Mailbox> {
  static constexpr auto fields = std::make_tuple(field("Line", "line", &other::Mailbox::Line));
};

namespace {

TEST(Schema, PlainValuesAsTheWriterWritesThem) {
  struct Case {
    const char* name;
    Value got;
    const char* want;
  };
  SchemaSet set;
  const Case cases[] = {
      {"text", set.of<std::string>(), R"({"type":"string"})"},
      {"boolean", set.of<bool>(), R"({"type":"boolean"})"},
      {"integer", set.of<std::int64_t>(), R"({"type":"integer"})"},
      {"real", set.of<double>(), R"({"type":"number"})"},
      {"absent or a text", set.of<std::optional<std::string>>(), R"({"type":["string","null"]})"},
      {"a list never absent", set.of<std::vector<std::string>>(), R"({"items":{"type":"string"},"type":"array"})"},
      {"a list that may be absent", set.of<List<std::string>>(),
       R"({"items":{"type":"string"},"type":["array","null"]})"},
      {"a map", set.of<std::map<std::string, bool>>(),
       R"({"additionalProperties":{"type":"boolean"},"type":"object"})"},
      {"any value", set.of<Value>(), R"({})"},
      {"either", set.of<std::variant<std::string, bool>>(), R"({"anyOf":[{"type":"string"},{"type":"boolean"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toJson(c.got), c.want);
  }
  // None of the types above is a record, so the shared set must still hold no definitions.
  EXPECT_TRUE(set.defs().empty());
}

TEST(Schema, ARecordFromItsDeclaration) {
  SchemaSet set;
  EXPECT_EQ(toJson(set.of<std::optional<Note>>()), R"({"anyOf":[{"$ref":"#/$defs/Note"},{"type":"null"}]})");
  // Only Note was asked for; Mailbox is the second definition, pulled in through the From and To
  // fields.
  ASSERT_EQ(set.defs().size(), 2u) << toJson(set.defs());
  // Fields left out when empty are not required, and when written are never
  // empty; the others are required and may hold their empty value.
  EXPECT_EQ(toJson(set.defs().at("Note")), R"({"additionalProperties":false,"properties":{)"
                                           R"("body":{"not":{"type":"null"}},)"
                                           R"("flagged":{"const":true,"type":"boolean"},)"
                                           R"("from":{"$ref":"#/$defs/Mailbox"},)"
                                           R"("headers":{"additionalProperties":{"type":"string"},"type":"object"},)"
                                           R"("id":{"type":"string"},)"
                                           R"("score":{"type":"number"},)"
                                           R"("seen":{"type":"boolean"},)"
                                           R"("size":{"not":{"const":0},"type":"integer"},)"
                                           R"("tags":{"items":{"type":"string"},"minItems":1,"type":"array"},)"
                                           R"("to":{"items":{"$ref":"#/$defs/Mailbox"},"type":["array","null"]}},)"
                                           R"("required":["id","to","seen","score","headers"],"type":"object"})");
  // A name may be missing but never empty, hence minLength 1 and its absence from required.
  EXPECT_EQ(toJson(set.defs().at("Mailbox")),
            R"({"additionalProperties":false,"properties":{"address":{"type":"string"},)"
            R"("name":{"minLength":1,"type":"string"}},"required":["address"],"type":"object"})");
}

TEST(Schema, RecordsOfOneNameInTwoNamespacesKeepApart) {
  SchemaSet set;
  EXPECT_EQ(toJson(set.of<Mailbox>()), R"({"$ref":"#/$defs/Mailbox"})");
  // Kept as text because the test does not fix the second name, only that it differs from the
  // first and has a definition.
  const std::string second = toJson(set.of<other::Mailbox>());
  EXPECT_NE(second, R"({"$ref":"#/$defs/Mailbox"})");
  // Asking again must return the same reference and add no third definition.
  EXPECT_EQ(toJson(set.of<Mailbox>()), R"({"$ref":"#/$defs/Mailbox"})") << "the first keeps its name";
  EXPECT_EQ(set.defs().size(), 2u);
  // Cuts the name out of the reference: removing the prefix from {"$ref":"#/$defs/X"} leaves X"},
  // and the next line drops the last two characters to get X.
  const std::string name = second.substr(std::string(R"({"$ref":"#/$defs/)").size());
  EXPECT_NE(set.defs().find(name.substr(0, name.size() - 2)), set.defs().end()) << second;
}

TEST(Schema, ADocumentCarriesItsDialectAndDefinitions) {
  SchemaSet set;
  // This call must come before document(), since it is what registers Mailbox in the set. The
  // list's own keys, items and type, then stand at the top level beside $defs and $schema.
  Value list = set.of<List<Mailbox>>();
  EXPECT_EQ(toJson(set.document(std::move(list))),
            R"({"$defs":{"Mailbox":{"additionalProperties":false,"properties":{"address":{"type":"string"},)"
            R"("name":{"minLength":1,"type":"string"}},"required":["address"],"type":"object"}},)"
            R"("$schema":"https://json-schema.org/draft/2020-12/schema",)"
            R"("items":{"$ref":"#/$defs/Mailbox"},"type":["array","null"]})");
}

}  // namespace
}  // namespace velmora::json
