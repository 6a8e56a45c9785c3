#pragma once
// The default rendering of values: what text lines and table cells show.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "json/fields.h"
#include "json/value.h"
#include "json/writer.h"

namespace velmora::output {

// A real with the fewest digits that read back, plain from 1e-4 up to below
// 1e6 in magnitude, otherwise in exponent form with a sign and at least two
// exponent digits (1e+06, 1.5e-05).
std::string formatReal(double d);
// Appends the default rendering of a generic value (nested).
void renderValue(std::string& out, const json::Value& v);

template <class T>
void render(std::string& out, const T& v);

// Appends the default rendering of field f of record, its value masked when the
// field is secret.
template <class Field, class Record>
void renderField(std::string& out, const Field& f, const Record& record) {
  if (f.secret) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.of(record))>, std::string>) {
      out += json::masked(f.of(record));
      return;
    }
  }
  render(out, f.of(record));
}

// Appends the default rendering of v. A reference shows as & and what it refers
// to, wherever it stands, so the same value always renders the same text.
template <class T>
void render(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    out += formatReal(v);
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out += std::string_view(v);
  } else if constexpr (json::IsOptional<T>::value) {
    if (!v) {
      out += "<nil>";
    } else {
      out += '&';
      render(out, *v);
    }
  } else if constexpr (json::IsList<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ' ';
      first = false;
      render(out, item);
    }
    out += ']';
  } else if constexpr (json::IsMap<T>::value) {
    out += "map[";
    bool first = true;
    for (const auto& [key, item] : v) {
      if (!first) out += ' ';
      first = false;
      out += key;
      out += ':';
      render(out, item);
    }
    out += ']';
  } else if constexpr (std::is_same_v<T, json::Raw>) {
    out += v.text;
  } else if constexpr (std::is_same_v<T, json::Value>) {
    renderValue(out, v);
  } else if constexpr (json::IsRecord<T>) {
    out += '{';
    bool first = true;
    json::forEachField<T>([&](const auto& f) {
      if (!first) out += ' ';
      first = false;
      renderField(out, f, v);
    });
    out += '}';
  } else {
    static_assert(sizeof(T) == 0, "type has no default rendering");
  }
}

template <class T>
std::string rendered(const T& v) {
  std::string out;
  render(out, v);
  return out;
}

}  // namespace velmora::output
