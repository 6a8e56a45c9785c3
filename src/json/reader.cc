/*
 * Holds the parts of JSON reading that do not depend on the destination type, for the templates in
 * the header to call. A parse refusal is first sorted into curable or final; a parsed element is
 * then either turned into a generic value tree or, when its type does not fit, named in a thrown
 * error. The parser is one per thread, so threads share no parse state.
 */
#include "json/reader.h"

#include <fmt/format.h>

namespace velmora::json {
namespace {

const char* kindName(const Element& e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: return "array";
    case simdjson::dom::element_type::OBJECT: return "object";
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE: return "number";
    case simdjson::dom::element_type::STRING: return "string";
    case simdjson::dom::element_type::BOOL: return "boolean";
    case simdjson::dom::element_type::NULL_VALUE: return "null";
  }
  return "value";
}

}  // namespace

void throwTypeMismatch(const Element& e, const char* expected, std::string_view where) {
  const std::string_view kind = kindName(e);
  // Quotes the number itself, since its type alone would not explain the refusal: 1.5 read into an
  // integer field n gives: cannot read number 1.5 into integer field "n".
  if (kind == "number" && std::string_view(expected) == "integer") {
    throw support::Error(fmt::format("cannot read number {} into integer field \"{}\"", minified(e), where));
  }
  if (where.empty()) throw support::Error(fmt::format("cannot read {} into {}", kind, expected));
  throw support::Error(fmt::format("cannot read {} into field \"{}\" ({} expected)", kind, where, expected));
}

namespace detail {

// Only a first filter: Parser::parse still has the mender check the whole text before parsing
// again.
bool mendable(simdjson::error_code error) noexcept {
  return error == simdjson::STRING_ERROR || error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR;
}

}  // namespace detail

Parser& threadParser() {
  thread_local Parser parser;
  return parser;
}

std::string minified(const Element& e) { return simdjson::minify(e); }

// Each value_unsafe() relies on the case label having already settled the type. Strings and keys
// are copied, so the result outlives the parser's next parse.
Value readValue(const Element& e) {
  switch (e.type()) {
    case simdjson::dom::element_type::NULL_VALUE: return Value();
    case simdjson::dom::element_type::BOOL: return Value(bool(e.get_bool().value_unsafe()));
    case simdjson::dom::element_type::INT64: return Value(static_cast<long long>(e.get_int64().value_unsafe()));
    // Integers above the signed 64-bit range arrive as UINT64 and become the nearest double:
    // 9223372036854775809 is kept as 9223372036854775808.0.
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE: return Value(e.get_double().value_unsafe());
    case simdjson::dom::element_type::STRING: return Value(std::string(e.get_string().value_unsafe()));
    case simdjson::dom::element_type::ARRAY: {
      Array items;
      // Copied out first: the result object get_array() returns dies before a
      // range-for would iterate over a reference into it.
      const simdjson::dom::array array = e.get_array().value_unsafe();
      for (auto item : array) items.push_back(readValue(item));
      return Value(std::move(items));
    }
    case simdjson::dom::element_type::OBJECT: {
      Object members;
      const simdjson::dom::object object = e.get_object().value_unsafe();
      // Assignment lets the last of repeated keys win: {"a":1,"a":2} yields a = 2.
      for (auto member : object) members[std::string(member.key)] = readValue(member.value);
      return Value(std::move(members));
    }
  }
  return Value();
}

}  // namespace velmora::json
