/*
 * Completes what the header's templates gather: one step wraps a schema as a whole document, one
 * widens a schema to admit null, and one makes a type's full name fit for a reference. Making the
 * document empties the set, so schemas sharing its definitions are built first.
 */
#include "json/schema.h"

#include <utility>
#include <variant>

namespace velmora::json {

Value SchemaSet::document(Value schema) {
  Object whole;
  if (auto* object = std::get_if<Object>(&schema.storage())) {
    whole = std::move(*object);
  } else {
    whole["allOf"] = Array{std::move(schema)};
  }
  whole["$schema"] = kSchemaDialect;
  if (!defs_.empty()) whole["$defs"] = std::move(defs_);
  // A moved-from map has no guaranteed content, so it is emptied explicitly.
  defs_.clear();
  owners_.clear();
  return whole;
}

Value SchemaSet::nullable(Value schema) {
  // A plain type gains "null" beside it; anything else (a reference, a choice) is one choice of two.
  if (schema.is<Object>()) {
    Object s = schema.as<Object>();
    const auto type = s.find("type");
    if (type != s.end() && type->second.is<std::string>() && s.size() == 1) {
      type->second = Array{type->second, "null"};
      return s;
    }
  }
  return Object{{"anyOf", Array{std::move(schema), Object{{"type", "null"}}}}};
}

std::string SchemaSet::qualifiedName(std::string_view qualified) {
  std::string name;
  for (const char c : qualified) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (plain) {
      name += c;
    } else if (!name.empty() && name.back() != '.') {
      // "a::b" becomes "a.b": the second colon finds the dot already there.
      name += '.';
    }
  }
  return name;
}

}  // namespace velmora::json
