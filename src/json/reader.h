#pragma once
// Reads JSON text into records and values: keys matched to fields without
// regard to letter case, unknown keys ignored, null leaving a field empty.
// Failures throw support::Error with the decoder's message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <simdjson.h>

#include "json/fields.h"
#include "json/value.h"
#include "support/error.h"

namespace velmora::json {

using Element = simdjson::dom::element;

// Throws the message for a JSON value of the wrong type for its destination.
[[noreturn]] void throwTypeMismatch(const Element& e, const char* expected, std::string_view where);
// True when the two keys are equal ignoring ASCII letter case.
bool keyEquals(std::string_view a, std::string_view b) noexcept;
Value readValue(const Element& e);
std::string minified(const Element& e);

template <class T>
void readInto(const Element& e, T& out, std::string_view where = {});

namespace detail {

template <class T>
void readRecord(const Element& e, T& out, std::string_view where) {
  simdjson::dom::object object;
  if (e.get_object().get(object) != simdjson::SUCCESS) throwTypeMismatch(e, "object", where);
  for (auto member : object) {
    const std::string_view k = member.key;
    forEachField<T>([&](const auto& f) {
      if (keyEquals(k, f.key)) readInto(member.value, f.of(out), f.key);
    });
  }
}

}  // namespace detail

template <class T>
void readInto(const Element& e, T& out, std::string_view where) {
  const bool isNull = e.is_null();
  if constexpr (IsOptional<T>::value) {
    if (isNull) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    readInto(e, *out, where);
  } else if constexpr (std::is_same_v<T, Value>) {
    out = readValue(e);
  } else if constexpr (std::is_same_v<T, Raw>) {
    out.text = isNull ? std::string() : minified(e);
  } else if (isNull) {
    return;  // null leaves the destination as it was
  } else if constexpr (std::is_same_v<T, bool>) {
    bool b;
    if (e.get_bool().get(b) != simdjson::SUCCESS) throwTypeMismatch(e, "boolean", where);
    out = b;
  } else if constexpr (std::is_floating_point_v<T>) {
    double d;
    if (e.get_double().get(d) != simdjson::SUCCESS) throwTypeMismatch(e, "number", where);
    out = static_cast<T>(d);
  } else if constexpr (std::is_integral_v<T>) {
    std::int64_t i;
    if (e.get_int64().get(i) != simdjson::SUCCESS) throwTypeMismatch(e, "integer", where);
    out = static_cast<T>(i);
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::string_view s;
    if (e.get_string().get(s) != simdjson::SUCCESS) throwTypeMismatch(e, "string", where);
    out.assign(s);
  } else if constexpr (IsList<T>::value) {
    simdjson::dom::array array;
    if (e.get_array().get(array) != simdjson::SUCCESS) throwTypeMismatch(e, "array", where);
    out.clear();
    if constexpr (!std::is_same_v<T, std::vector<typename T::value_type>>) out.markPresent();
    out.reserve(array.size());
    for (auto item : array) {
      out.emplace_back();
      readInto(item, out.back(), where);
    }
  } else if constexpr (IsMap<T>::value) {
    simdjson::dom::object object;
    if (e.get_object().get(object) != simdjson::SUCCESS) throwTypeMismatch(e, "object", where);
    for (auto member : object) readInto(member.value, out[std::string(member.key)], member.key);
  } else if constexpr (IsRecord<T>) {
    detail::readRecord(e, out, where);
  } else {
    static_assert(sizeof(T) == 0, "type cannot be read from JSON");
  }
}

// Parses text as one JSON value and reads it into out.
template <class T>
void decode(std::string_view text, T& out) {
  simdjson::dom::parser parser;
  Element root;
  const auto error = parser.parse(text.data(), text.size()).get(root);
  if (error != simdjson::SUCCESS) throw support::Error(simdjson::error_message(error));
  readInto(root, out);
}

}  // namespace velmora::json
