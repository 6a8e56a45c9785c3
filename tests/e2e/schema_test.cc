// `velmora schema`: what each command takes and prints, as JSON Schemas. The
// outputs of every run of the suite are checked against these schemas by a
// separate test; here, what the command itself answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/runs.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace velmora::e2e {
namespace {

// Runs the schema command with no words, a leaf's words, a group's words and wrong words, and
// checks the JSON or the error that comes back. A whole tree or a group answers with an array of
// entries, which is reduced to its command names for comparison; a single leaf answers with one
// object, whose input, output and error schemas are looked into. No Graph double or sign-in is
// involved.
json::Value parsed(const RunResult& r) {
  json::Value value;
  json::decode(r.out, value);
  return value;
}

// Keeps the order of the listing, because the tests compare positions as well as presence.
std::vector<std::string> commandsOf(const json::Value& list) {
  std::vector<std::string> names;
  for (const json::Value& entry : list.as<json::Array>()) {
    names.push_back(entry.as<json::Object>().at("command").as<std::string>());
  }
  return names;
}

TEST(Schema, EveryLeafInTheTreesOrder) {
  Sandbox sandbox;
  const RunResult r = sandbox.run({"schema"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.back(), '\n');
  // The first newline found is also the last byte, so the output holds no other.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
  const std::vector<std::string> names = commandsOf(parsed(r));
  ASSERT_FALSE(names.empty());
  // The order is the tree's and not alphabetical: sorted names would put "alias remove" before
  // "version".
  EXPECT_EQ(names.front(), "version");
  EXPECT_EQ(names.back(), "schema");
  for (const char* expected : {"auth login", "mail list", "mail bulk move", "mail attachments download",
                               "calendar find-times", "tasks lists", "alias remove"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  for (const std::string& name : names) {
    // rfind with position 0 tests for a prefix: it gives 0 for "help" and npos for "mail list".
    EXPECT_NE(name.rfind("help", 0), 0u) << "the framework's commands print text";
    EXPECT_NE(name.rfind("completion", 0), 0u) << "the framework's commands print text";
  }
  const auto mailList = std::find(names.begin(), names.end(), "mail list");
  const auto mailGet = std::find(names.begin(), names.end(), "mail get");
  EXPECT_LT(mailList, mailGet) << "attached in this order";
}

TEST(Schema, OneLeafByItsNamesOrAliases) {
  Sandbox sandbox;
  const RunResult byName = sandbox.run({"schema", "mail", "list"});
  ASSERT_EQ(byName.status, 0) << byName.err;
  // Copied out of the temporary that parsed returns; the references input and output below point
  // into this copy and need it to stay alive.
  const json::Object entry = parsed(byName).as<json::Object>();
  EXPECT_EQ(entry.at("command").as<std::string>(), "mail list");
  const json::Object& input = entry.at("input").as<json::Object>();
  EXPECT_EQ(input.at("$schema").as<std::string>(), "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(json::toJson(input.at("properties").as<json::Object>().at("top")),
            R"x({"default":25,"description":"Maximum number of items to return (use --all for everything)",)x"
            R"("type":"integer"})");
  const json::Object& output = entry.at("output").as<json::Object>();
  EXPECT_EQ(json::toJson(output.at("items")), R"({"$ref":"#/$defs/Message"})");
  EXPECT_EQ(output.at("$defs").as<json::Object>().count("Recipient"), 1u) << "shared records defined once";
  EXPECT_EQ(json::toJson(entry.at("error").as<json::Object>().at("$ref")), R"("#/$defs/ErrorObject")");

  // An alias for the group, an output format after the words and one before them: none may change
  // a byte. The trace shows "m", "mail" and "text" in turn.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"schema", "m", "list"},
                                             {"schema", "mail", "list", "-o", "table"},
                                             {"-o", "text", "schema", "mail", "list"}}) {
    SCOPED_TRACE(args[1]);
    const RunResult r = sandbox.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, byName.out) << "always the same JSON";
  }
}

TEST(Schema, AGroupListsTheLeavesBelowIt) {
  Sandbox sandbox;
  const RunResult r = sandbox.run({"schema", "mail", "bulk"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compares the full list, so a leaf added to this group or moved within it has to be changed
  // here too.
  EXPECT_EQ(commandsOf(parsed(r)),
            (std::vector<std::string>{"mail bulk move", "mail bulk categorize", "mail bulk delete", "mail bulk read"}));
}

TEST(Schema, UnknownWordsFailAsUnknownCommands) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Each error names the deepest command reached before the word that failed: "lst" is reported
  // under "velmora mail", "extra" under "velmora mail list". Both suggestions are within two edits
  // of "lst": "list" takes one insertion, "get" two replacements. The line breaks and tabs are
  // part of the message, which is compared whole.
  const Case cases[] = {
      {{"schema", "bogus"}, "unknown command \"bogus\" for \"velmora\""},
      {{"schema", "mail", "lst"},
       "unknown command \"lst\" for \"velmora mail\"\n\nDid you mean this?\n\tlist\n\tget\n"},
      {{"schema", "mail", "list", "extra"}, "unknown command \"extra\" for \"velmora mail list\""},
      {{"schema", "help"}, "no schema for \"velmora help\": it prints text, not JSON"},
      {{"schema", "completion", "bash"}, "no schema for \"velmora completion\": it prints text, not JSON"},
  };
  Sandbox sandbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = sandbox.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.error);
  }
}

}  // namespace
}  // namespace velmora::e2e
