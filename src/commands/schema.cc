#include "commands/schema.h"

#include <utility>
#include <variant>
#include <vector>

#include "cmdline/schema.h"
#include "json/schema.h"
#include "output/print.h"
#include "support/error.h"
#include "support/quote.h"

namespace velmora::commands {
namespace {

// One leaf's schemas as `schema` prints them.
struct SchemaEntry {
  std::string command;
  json::Value input;
  json::Value output;
  json::Value error;
};

}  // namespace
}  // namespace velmora::commands

template <>
struct velmora::json::Record<velmora::commands::SchemaEntry> {
  using E = velmora::commands::SchemaEntry;
  static constexpr auto fields =
      std::make_tuple(field("Command", "command", &E::command), field("Input", "input", &E::input),
                      field("Output", "output", &E::output), field("Error", "error", &E::error));
};

namespace velmora::commands {
namespace {

// The path below the root: "mail list".
std::string pathBelowRoot(const cmdline::Command& command) {
  const std::string path = command.commandPath();
  const std::size_t blank = path.find(' ');
  return blank == std::string::npos ? std::string() : path.substr(blank + 1);
}

bool frameworkCommand(const cmdline::Command& command) {
  for (const cmdline::Command* c = &command; c != nullptr; c = c->parent()) {
    if (c->hidden()) return true;
    if (c->parent() != nullptr && c->parent()->parent() == nullptr &&
        (c->name() == "help" || c->name() == "completion")) {
      return true;
    }
  }
  return false;
}

void collectLeaves(const cmdline::Command& command, std::vector<const cmdline::Command*>& leaves) {
  if (frameworkCommand(command)) return;
  if (command.commands().empty()) {
    if (command.runnable()) leaves.push_back(&command);
    return;
  }
  for (const cmdline::Command* child : command.commands()) collectLeaves(*child, leaves);
}

SchemaEntry entryOf(const cmdline::Command& leaf, const json::Value& error) {
  SchemaEntry entry{.command = pathBelowRoot(leaf), .input = {}, .output = {}, .error = error};
  json::SchemaSet set;
  entry.input = set.document(cmdline::inputSchema(leaf));
  if (const json::Describe describe = leaf.output()) {
    json::Value output = describe(set);
    entry.output = set.document(std::move(output));
  }
  return entry;
}

constexpr const char* kSchemaLong =
    "Print JSON Schemas (draft 2020-12) of what a command takes and prints: for one\n"
    "command {\"command\", \"input\", \"output\", \"error\"}, where input describes its\n"
    "arguments and flags, output what it prints on standard output (one line of\n"
    "it for mail watch) and error the error object on standard error; for a group,\n"
    "or no words, a list of these for every command below it. Always JSON.";

}  // namespace

json::Value errorSchema() {
  json::SchemaSet set;
  json::Value schema = set.of<output::ErrorObject>();
  return set.document(std::move(schema));
}

json::Value describeCommand(const cmdline::Command& leaf) {
  SchemaEntry entry = entryOf(leaf, errorSchema());
  return json::Object{{"command", std::move(entry.command)},
                      {"input", std::move(entry.input)},
                      {"output", std::move(entry.output)},
                      {"error", std::move(entry.error)}};
}

std::vector<const cmdline::Command*> describedLeaves(const cmdline::Command& command) {
  std::vector<const cmdline::Command*> leaves;
  collectLeaves(command, leaves);
  return leaves;
}

const cmdline::Command& commandNamed(const cmdline::Command& root, const std::vector<std::string>& words) {
  const cmdline::Command* at = &root;
  for (const std::string& word : words) {
    const cmdline::Command* next = at->findCommand(word);
    if (next == nullptr) throw cmdline::unknownCommand(*at, word);
    if (frameworkCommand(*next)) {
      throw support::Error("no schema for " + support::quote(next->commandPath()) + ": it prints text, not JSON");
    }
    at = next;
  }
  return *at;
}

std::unique_ptr<cmdline::Command> NewSchemaCmd(const Globals& g) {
  return customLeaf<NoOptions, std::variant<SchemaEntry, std::vector<SchemaEntry>>>(
      g,
      {.use = "schema [command...]",
       .shortHelp = "Print the JSON Schemas of a command's input, output and error",
       .longHelp = kSchemaLong,
       .example = "  velmora schema mail list\n"
                  "  velmora schema calendar"},
      noFlags<NoOptions>, [](const Run& run, const NoOptions&) {
        const cmdline::Command& named = commandNamed(run.command().root(), run.args());
        const json::Value error = errorSchema();
        // A leaf is one object; a group (the root too) a list, even of one.
        if (named.commands().empty() && named.parent() != nullptr) {
          output::Print(run.out(), entryOf(named, error), "json");
          return;
        }
        std::vector<SchemaEntry> entries;
        for (const cmdline::Command* leaf : describedLeaves(named)) entries.push_back(entryOf(*leaf, error));
        output::Print(run.out(), entries, "json");
      });
}

}  // namespace velmora::commands
