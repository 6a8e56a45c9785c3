#include "cmdline/schema.h"

#include <chrono>
#include <string>
#include <vector>

#include "support/duration.h"
#include "support/error.h"

namespace velmora::cmdline {
namespace {

using json::Array;
using json::Object;

// What a duration flag reads: signed numbers with units, or a bare 0.
constexpr const char* kDurationPattern = "^[-+]?(0|(([0-9]+(\\.[0-9]*)?|\\.[0-9]+)(ns|us|µs|μs|ms|s|m|h))+)$";

Object flagSchema(const Flag& flag) {
  struct Visitor {
    Object operator()(const std::string& v) const { return {{"type", "string"}, {"default", v}}; }
    Object operator()(bool v) const { return {{"type", "boolean"}, {"default", v}}; }
    Object operator()(std::int64_t v) const { return {{"type", "integer"}, {"default", v}}; }
    Object operator()(const std::vector<std::string>& v) const {
      return {{"type", "array"}, {"items", Object{{"type", "string"}}}, {"default", Array(v.begin(), v.end())}};
    }
    Object operator()(std::chrono::nanoseconds v) const {
      return {{"type", "string"}, {"pattern", kDurationPattern}, {"default", support::formatDuration(v)}};
    }
  };
  Object schema = std::visit(Visitor{}, flag.defaultValue());
  if (!flag.usage().empty()) schema["description"] = flag.usage();
  if (!flag.shorthand().empty()) schema["x-shorthand"] = flag.shorthand();
  return schema;
}

struct Argument {
  std::string name;
  bool optional = false;  // written [name]
  bool rest = false;      // written name... : every remaining word
};

// The placeholders of a use line after the command's name: <id>, [words...].
std::vector<Argument> useArguments(const std::string& use) {
  std::vector<Argument> arguments;
  std::size_t at = use.find(' ');
  while (at != std::string::npos) {
    const std::size_t start = at + 1;
    at = use.find(' ', start);
    std::string word = use.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (word.size() < 3 || word == "[flags]") continue;
    Argument argument;
    argument.optional = word.front() == '[';
    if ((word.front() != '<' && word.front() != '[') || (word.back() != '>' && word.back() != ']')) continue;
    word = word.substr(1, word.size() - 2);
    for (const std::string_view dots : {"...", "…"}) {
      if (word.size() > dots.size() && word.compare(word.size() - dots.size(), dots.size(), dots) == 0) {
        word.resize(word.size() - dots.size());
        argument.rest = true;
      }
    }
    argument.name = word;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace

json::Value inputSchema(const Command& command) {
  Object properties;
  Array required;
  const std::optional<int> exact = command.exactArgs();
  std::vector<Argument> arguments = useArguments(command.use());
  // Without an argument rule only a list of the rest names words the command reads.
  if (!exact) std::erase_if(arguments, [](const Argument& a) { return !a.rest; });
  if (exact) {
    arguments.resize(static_cast<std::size_t>(*exact));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i].name.empty()) arguments[i].name = "arg" + std::to_string(i + 1);
      arguments[i].optional = false;
      arguments[i].rest = false;
    }
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Argument& a = arguments[i];
    Object schema = a.rest ? Object{{"type", "array"}, {"items", Object{{"type", "string"}}}} : Object{{"type", "string"}};
    schema["x-positional"] = static_cast<std::int64_t>(i);
    properties[a.name] = std::move(schema);
    if (!a.optional && !a.rest) required.emplace_back(a.name);
  }
  for (const Flag* flag : command.visibleFlags()) {
    if (flag->name() == "help") continue;
    if (properties.count(flag->name()) != 0) {
      throw support::Error("argument and flag of one name on " + command.commandPath() + ": " + flag->name());
    }
    properties[flag->name()] = flagSchema(*flag);
    if (flag->required()) required.emplace_back(flag->name());
  }
  Object schema{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  if (!required.empty()) schema["required"] = std::move(required);
  const std::string& description = command.longHelp().empty() ? command.shortHelp() : command.longHelp();
  if (!description.empty()) schema["description"] = description;
  return schema;
}

}  // namespace velmora::cmdline
