#pragma once
// JSON Schemas (draft 2020-12) of values as the writer writes them, derived
// from the same record declarations that write and read them: a record is an
// object with its declared keys, the fields left out when empty not required
// (and, when present, never empty), the rest required; a list that may be
// absent also allows null. Records go into "$defs" once, under their type's
// name, and are referred to from wherever they occur.
//
//   json::SchemaSet set;
//   json::Value list = set.of<json::List<graph::Message>>();  // {"type":["array","null"],"items":{"$ref":...}}
//   json::Value whole = set.document(std::move(list));        // with "$schema" and "$defs"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/fields.h"
#include "json/value.h"

namespace velmora::json {

// The draft every schema here is written in.
inline constexpr const char* kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

namespace detail {

template <class T>
constexpr std::string_view qualifiedTypeName() {
  // The compiler's own text for this function names T: "... [with T = ns::Name; ...]"
  // (GCC) or "... [T = ns::Name]" (Clang).
  constexpr std::string_view text = __PRETTY_FUNCTION__;
  constexpr std::size_t start = text.find("T = ") + 4;
  constexpr std::size_t end = text.find_first_of(";]", start);
  return text.substr(start, end - start);
}

// The type's name without its namespaces: "Message" for velmora::graph::Message.
template <class T>
constexpr std::string_view typeName() {
  constexpr std::string_view qualified = qualifiedTypeName<T>();
  constexpr std::size_t colons = qualified.rfind("::");
  return colons == std::string_view::npos ? qualified : qualified.substr(colons + 2);
}

template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

}  // namespace detail

// The schemas of some types and the record definitions they share.
class SchemaSet {
 public:
  // The schema of T as written: null allowed where the writer may write null.
  template <class T>
  Value of() {
    return describe<T>(false);
  }

  // The definitions gathered so far, by name.
  const Object& defs() const { return defs_; }

  // schema as a whole document, with "$schema" and the definitions gathered,
  // which move into it: the set starts afresh.
  Value document(Value schema);

 private:
  // present: the value is known to be there and not empty (a field left out
  // when empty that was written), so no null and no empty value.
  template <class T>
  Value describe(bool present) {
    if constexpr (std::is_same_v<T, bool>) {
      Object s{{"type", "boolean"}};
      if (present) s["const"] = true;
      return s;
    } else if constexpr (std::is_floating_point_v<T> || std::is_integral_v<T>) {
      Object s{{"type", std::is_floating_point_v<T> ? "number" : "integer"}};
      if (present) s["not"] = Object{{"const", 0}};
      return s;
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      Object s{{"type", "string"}};
      if (present) s["minLength"] = 1;
      return s;
    } else if constexpr (IsOptional<T>::value) {
      Value inner = describe<typename T::value_type>(present);
      return present ? inner : nullable(std::move(inner));
    } else if constexpr (IsList<T>::value) {
      Object s{{"type", "array"}, {"items", describe<typename T::value_type>(false)}};
      if (present) s["minItems"] = 1;
      if (!present && std::is_same_v<T, List<typename T::value_type>>) s["type"] = Array{"array", "null"};
      return s;
    } else if constexpr (IsMap<T>::value) {
      Object s{{"type", "object"}, {"additionalProperties", describe<typename T::mapped_type>(false)}};
      if (present) s["minProperties"] = 1;
      return s;
    } else if constexpr (std::is_same_v<T, Raw> || std::is_same_v<T, Value>) {
      // Any JSON value; when present, anything but null.
      return present ? Value(Object{{"not", Object{{"type", "null"}}}}) : Value(Object{});
    } else if constexpr (IsRecord<T>) {
      return reference<T>();
    } else if constexpr (detail::IsVariant<T>::value) {
      // A result of several shapes, printed as the one it holds.
      return anyOf(static_cast<T*>(nullptr), present);
    } else {
      static_assert(sizeof(T) == 0, "type cannot be written as JSON");
    }
  }

  template <class... T>
  Value anyOf(std::variant<T...>*, bool present) {
    return Object{{"anyOf", Array{describe<T>(present)...}}};
  }

  template <class T>
  Value reference() {
    static constexpr char kTag = 0;  // one address per record type: tells types of one name apart
    std::string name(detail::typeName<T>());
    auto owner = owners_.find(name);
    if (owner != owners_.end() && owner->second != &kTag) {
      name = qualifiedName(detail::qualifiedTypeName<T>());
      owner = owners_.find(name);
    }
    if (owner == owners_.end()) {
      owners_[name] = &kTag;  // before the fields, so that a record holding itself refers back
      Value schema = recordSchema<T>();
      defs_[name] = std::move(schema);
    }
    return ref(name);
  }

  template <class T>
  Value recordSchema() {
    Object properties;
    Array required;
    forEachField<T>([&](const auto& f) {
      using Member = std::remove_cvref_t<decltype(f.of(std::declval<const T&>()))>;
      properties[f.key] = describe<Member>(f.omitEmpty);
      if (!f.omitEmpty) required.emplace_back(f.key);
    });
    Object s{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    if (!required.empty()) s["required"] = std::move(required);
    return s;
  }

  static Value ref(const std::string& name) { return Object{{"$ref", "#/$defs/" + name}}; }
  static Value nullable(Value schema);
  // A qualified name usable in a "$ref": "velmora.graph.Message".
  static std::string qualifiedName(std::string_view qualified);

  Object defs_;
  std::map<std::string, const void*> owners_;  // the record type that holds each name
};

// A type whose schema says its shape: not void, not a generic value or an
// object of generic values, whose members are known only at run time.
template <class T>
concept Declared = !std::is_void_v<T> && !std::is_same_v<T, Value> && !std::is_same_v<T, Object>;

// How something describes what it prints: the schema, definitions going into set.
using Describe = Value (*)(SchemaSet& set);

template <class T>
Value describeAs(SchemaSet& set) {
  return set.of<T>();
}

}  // namespace velmora::json
