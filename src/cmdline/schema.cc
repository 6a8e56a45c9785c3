/*
 * Turns a command's declarations into a JSON Schema object for its input, with positional
 * arguments and flags side by side as properties. inputSchema takes placeholder names from the use
 * line through useArguments, adds what flagSchema builds for the visible flags, and then lets
 * addRules translate the flag rules. addRules edits the properties and the required list in place,
 * so it has to run after both are filled and before they are moved into the result.
 */
#include "cmdline/schema.h"

#include <algorithm>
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

// Built from the declared default, not the bound variable, so parsing a command line does not
// change the schema.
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
  if (!flag.choices().empty()) {
    Array choices(flag.choices().begin(), flag.choices().end());
    // The choices limit the elements of a list, so enum goes on items; on the property it would be
    // compared with the whole array. The parser accepts values outside the choices, which makes
    // the schema stricter than the command line.
    if (flag.typeName() == "stringArray") {
      schema["items"] = Object{{"type", "string"}, {"enum", std::move(choices)}};
    } else {
      schema["enum"] = std::move(choices);
    }
  }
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
    // Advances before the checks below so that continue moves on to the next word. For get <id>
    // [words...] the loop sees <id> and then [words...]; the command's name is left out.
    at = use.find(' ', start);
    std::string word = use.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (word.size() < 3 || word == "[flags]") continue;
    Argument argument;
    argument.optional = word.front() == '[';
    if ((word.front() != '<' && word.front() != '[') || (word.back() != '>' && word.back() != ']')) continue;
    word = word.substr(1, word.size() - 2);
    for (const std::string_view dots : {"...", "…"}) {
      // Strictly longer, so a placeholder that is nothing but dots keeps them as its name.
      // [words...] becomes words with optional and rest set.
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

// The command's declared flag rules in the schema's terms, as far as JSON
// Schema can say them; the rest as text under "x-rules". A flag "has a value"
// when the line gives it one: a present property.
void addRules(const Command& command, Object& schema, Object& properties, Array& required) {
  Array all;
  Object dependent;
  Array texts;
  for (const FlagRule& rule : command.flags().rules()) {
    switch (rule.kind) {
      case FlagRule::Kind::kRequired:
        for (const std::string& name : rule.flags) {
          // inputSchema has already listed the flags marked required, and JSON Schema wants the
          // entries of required to be unique.
          if (std::find(required.begin(), required.end(), json::Value(name)) == required.end())
            required.emplace_back(name);
        }
        break;
      case FlagRule::Kind::kAnyOf: {
        Array choices;
        for (const std::string& name : rule.flags) choices.emplace_back(Object{{"required", Array{name}}});
        // Goes into allOf because a schema object can hold one anyOf key, while a command may
        // declare several such rules.
        all.emplace_back(Object{{"anyOf", std::move(choices)}});
        break;
      }
      case FlagRule::Kind::kExclusive: {
        Array together;
        for (const std::string& name : rule.flags) {
          // Lists the forbidden pairs: flags a with others b and c give [a,b] and [a,c], and the
          // not around them refuses input that has either pair.
          for (const std::string& other : rule.others) together.emplace_back(Object{{"required", Array{name, other}}});
        }
        all.emplace_back(Object{{"not", Object{{"anyOf", std::move(together)}}}});
        break;
      }
      case FlagRule::Kind::kPaired:
        if (rule.message.empty()) {
          // Nothing is refused: a lone value is dropped, which a schema cannot say.
          std::string text;
          for (const std::string& name : rule.flags) text += (text.empty() ? "--" : " and --") + name;
          texts.emplace_back(text + " apply only together; one given alone is ignored");
        } else {
          for (const std::string& name : rule.flags) {
            Array others;
            for (const std::string& other : rule.flags) {
              // With flags a, b and c, the entry for a lists b and c, so giving one demands the
              // rest.
              if (other != name) others.emplace_back(other);
            }
            dependent[name] = std::move(others);
          }
        }
        break;
      case FlagRule::Kind::kCount: {
        auto& property = std::get<Object>(properties.at(rule.flags[0]).storage());
        const Object counted{{"minItems", static_cast<std::int64_t>(rule.min)},
                             {"maxItems", static_cast<std::int64_t>(rule.max)}};
        // Zero items are allowed as well, matching checkRules, which passes an empty list: min 2
        // and max 5 admit 0 or 2 to 5 items.
        property["anyOf"] = Array{Object{{"maxItems", 0}}, counted};
        break;
      }
    }
  }
  if (!all.empty()) schema["allOf"] = std::move(all);
  if (!dependent.empty()) schema["dependentRequired"] = std::move(dependent);
  if (!texts.empty()) schema["x-rules"] = std::move(texts);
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
    // The exact count overrules the use line: surplus placeholders are cut and lacking ones are
    // added without a name. With a count of 2 and just <id>, the second becomes arg2.
    arguments.resize(static_cast<std::size_t>(*exact));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i].name.empty()) arguments[i].name = "arg" + std::to_string(i + 1);
      arguments[i].optional = false;
      arguments[i].rest = false;
    }
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Argument& a = arguments[i];
    Object schema =
        a.rest ? Object{{"type", "array"}, {"items", Object{{"type", "string"}}}} : Object{{"type", "string"}};
    // Properties of a JSON object have no order, so the position is written down.
    schema["x-positional"] = static_cast<std::int64_t>(i);
    properties[a.name] = std::move(schema);
    if (!a.optional && !a.rest) required.emplace_back(a.name);
  }
  for (const Flag* flag : command.visibleFlags()) {
    if (flag->name() == "help") continue;
    // Arguments and flags share one object, where a flag of the same name would silently replace
    // the argument.
    if (properties.count(flag->name()) != 0) {
      throw support::Error("argument and flag of one name on " + command.commandPath() + ": " + flag->name());
    }
    properties[flag->name()] = flagSchema(*flag);
    if (flag->required()) required.emplace_back(flag->name());
  }
  Object schema{{"type", "object"}, {"additionalProperties", false}};
  addRules(command, schema, properties, required);
  schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = std::move(required);
  const std::string& description = command.longHelp().empty() ? command.shortHelp() : command.longHelp();
  if (!description.empty()) schema["description"] = description;
  return schema;
}

}  // namespace velmora::cmdline
