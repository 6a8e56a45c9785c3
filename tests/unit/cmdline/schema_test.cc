/*
 * Checks the JSON schema that inputSchema derives from a command: its flags, the arguments named
 * in its use line and its declared rules. Most expectations compare one property or one top-level
 * member as serialized JSON, so key order and spacing count as well as content. Commands come
 * either from the shared test program or are built on the spot for a single feature.
 */
#include "cmdline/schema.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "test_program.h"

namespace velmora::cmdline {
namespace {

using testing::Program;

// Looks inside "properties", where flags and arguments live. A missing name gives "(none)", which
// is not valid JSON and so cannot be confused with a real value.
std::string property(const json::Value& schema, const std::string& name) {
  const auto& properties = schema.as<json::Object>().at("properties").as<json::Object>();
  const auto found = properties.find(name);
  return found == properties.end() ? "(none)" : json::toJson(found->second);
}

// The same lookup for the schema's own top-level keys, such as "required" or "allOf".
std::string member(const json::Value& schema, const std::string& name) {
  const auto& object = schema.as<json::Object>();
  const auto found = object.find(name);
  return found == object.end() ? "(none)" : json::toJson(found->second);
}

TEST(InputSchema, EachFlagKindWithItsDefaultAndHelp) {
  Program p;
  const json::Value schema = inputSchema(*p.list);
  struct Case {
    const char* flag;
    const char* want;
  };
  // The output and account flags are inherited, yet they appear beside the command's own. A
  // duration has no JSON type, so it becomes a string with a pattern, and its default is written
  // the way a user would type it, 1m30s. The pattern lists microseconds with two different
  // characters, the micro sign and the Greek mu.
  const Case cases[] = {
      {"unread", R"({"default":false,"description":"Only unread messages","type":"boolean","x-shorthand":"u"})"},
      {"top", R"({"default":25,"description":"Number of messages","type":"integer","x-shorthand":"t"})"},
      {"folder", R"({"default":"inbox","description":"Folder name","type":"string","x-shorthand":"f"})"},
      {"every", R"({"default":"1m30s","description":"Poll interval",)"
                R"("pattern":"^[-+]?(0|(([0-9]+(\\.[0-9]*)?|\\.[0-9]+)(ns|us|µs|μs|ms|s|m|h))+)$","type":"string"})"},
      {"output", R"({"default":"json","description":"Output format: json, text, table","type":"string",)"
                 R"("x-shorthand":"o"})"},
      {"account", R"({"default":"","description":"Target account","type":"string"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(property(schema, c.flag), c.want);
  }
  // Without required flags the key is absent altogether, not an empty array.
  EXPECT_EQ(member(schema, "required"), "(none)");
  EXPECT_EQ(member(schema, "additionalProperties"), "false");
  EXPECT_EQ(member(schema, "description"), R"("List messages")");
}

TEST(InputSchema, RepeatableAndRequiredFlags) {
  Program p;
  const json::Value schema = inputSchema(*p.root->findCommand("mail")->findCommand("send"));
  // The raw string needs the x delimiter because the description ends in a parenthesis followed by
  // a quote, which would close a plain one.
  EXPECT_EQ(property(schema, "to"),
            R"x({"default":[],"description":"Recipient (repeatable)","items":{"type":"string"},"type":"array"})x");
  EXPECT_EQ(member(schema, "required"), R"(["to","subject"])");
}

TEST(InputSchema, ArgumentsOfTheUseLine) {
  Program p;
  const json::Value get = inputSchema(*p.root->findCommand("mail")->findCommand("get"));
  EXPECT_EQ(property(get, "id"), R"({"type":"string","x-positional":0})");
  EXPECT_EQ(member(get, "required"), R"(["id"])");

  struct Case {
    const char* use;
    int exactArgs;  // -1: no rule
    const char* want;
  };
  // Names come from the placeholders and x-positional counts from zero. "pair" demands one
  // argument but names none, so it gets the made-up name arg1. A placeholder with dots becomes an
  // array of strings and needs no count rule.
  const Case cases[] = {
      {"set <key> <value>", 2,
       R"({"key":{"type":"string","x-positional":0},"value":{"type":"string","x-positional":1}})"},
      {"open <path>", -1, "{}"},  // without a rule the words are ignored
      {"show [words...]", -1, R"({"words":{"items":{"type":"string"},"type":"array","x-positional":0}})"},
      {"pair", 1, R"({"arg1":{"type":"string","x-positional":0}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.use);
    Command command(c.use);
    if (c.exactArgs >= 0) command.setExactArgs(c.exactArgs);
    EXPECT_EQ(member(inputSchema(command), "properties"), c.want);
  }
}

TEST(InputSchema, DeclaredRulesAndChoices) {
  std::string a, b, c, kind;
  std::vector<std::string> pairList;
  Command command("make");
  FlagSet& flags = command.flags();
  flags.addString(&a, "a", "", "", "A");
  flags.addString(&b, "b", "", "", "B");
  flags.addString(&c, "c", "", "", "C");
  flags.addString(&kind, "kind", "", "text", "Kind").setChoices({"text", "html"});
  flags.addStringList(&pairList, "two", "", {}, "Two values");
  flags.require({"c"}, "--c is required");
  flags.requireAnyOf({"a", "b"}, "--a or --b is required");
  flags.exclude({"a"}, {"b", "c"}, "--a cannot be combined with --b or --c");
  flags.pair({"b", "c"}, "--b and --c go together");
  // Without a message this pair is not enforced, so it may not become a constraint. It shows up
  // only as a sentence under x-rules, while the pair above turns into dependentRequired in both
  // directions.
  flags.pair({"a", "kind"});
  flags.limitCount("two", 2, 2, "--two takes two values");
  const json::Value schema = inputSchema(command);
  EXPECT_EQ(member(schema, "required"), R"(["c"])");
  // The exclusion of a against b and c is spelled out as forbidden combinations, a with b and a
  // with c. Using b and c together stays allowed.
  EXPECT_EQ(member(schema, "allOf"), R"([{"anyOf":[{"required":["a"]},{"required":["b"]}]},)"
                                     R"({"not":{"anyOf":[{"required":["a","b"]},{"required":["a","c"]}]}}])");
  EXPECT_EQ(member(schema, "dependentRequired"), R"({"b":["c"],"c":["b"]})");
  EXPECT_EQ(member(schema, "x-rules"), R"(["--a and --kind apply only together; one given alone is ignored"])");
  EXPECT_EQ(property(schema, "kind"),
            R"({"default":"text","description":"Kind","enum":["text","html"],"type":"string"})");
  // The bounds 2..2 apply only when the flag is given, so an empty list is offered as an
  // alternative to exactly two items.
  EXPECT_EQ(property(schema, "two"), R"({"anyOf":[{"maxItems":0},{"maxItems":2,"minItems":2}],"default":[],)"
                                     R"("description":"Two values","items":{"type":"string"},"type":"array"})");
}

TEST(InputSchema, TheHelpFlagIsLeftOut) {
  Program p;
  p.run({"version"});  // installs the framework's help flags
  const json::Value schema = inputSchema(*p.root->findCommand("version"));
  // Leaving out help has to be a choice of inputSchema here, since the run above has already added
  // the flag. The check on output shows that other flags are still included.
  EXPECT_EQ(property(schema, "help"), "(none)");
  EXPECT_NE(property(schema, "output"), "(none)");
}

}  // namespace
}  // namespace velmora::cmdline
