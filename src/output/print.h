#pragma once
// Prints a command's result in the json, text or table form, and a failure as
// the error object on standard error.

#include <cctype>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/fields.h"
#include "json/writer.h"
#include "output/render.h"
#include "support/columns.h"
#include "support/error.h"
#include "support/text.h"

namespace velmora::output {

// The compact JSON text of v as shown to the user: secret fields masked.
template <class T>
std::string shownJson(const T& v) {
  std::string out;
  json::Writer(out, 0, json::Writer::Secrets::kMasked).write(v);
  return out;
}

// The compact JSON text of v as shown; when v cannot be written as JSON, its default rendering.
template <class T>
std::string formatValue(const T& v) {
  try {
    return shownJson(v);
  } catch (const support::Error&) {
    return rendered(v);
  }
}

namespace detail {

// Follows one reference step; nullptr for an absent reference.
template <class T>
const auto* deref(const T& v) {
  if constexpr (json::IsOptional<T>::value) {
    return v ? &*v : nullptr;
  } else {
    return &v;
  }
}

template <class T>
using Deref = std::remove_cvref_t<decltype(*deref(std::declval<const T&>()))>;

template <class T>
void appendHeading(std::string& out) {
  bool first = true;
  json::forEachField<T>([&](const auto& f) {
    if (!first) out += '\t';
    first = false;
    for (const char* c = f.name; *c; ++c) out += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  });
  out += '\n';
}

template <class T>
void appendRow(std::string& out, const T& record) {
  bool first = true;
  json::forEachField<T>([&](const auto& f) {
    if (!first) out += '\t';
    first = false;
    renderField(out, f, record);
  });
  out += '\n';
}

}  // namespace detail

// The text form: a map as key: value lines, a list as one JSON line per
// element, a record as Name: value lines, anything else as one JSON line; the
// control characters of values shown as escapes (support::showControls).
template <class T>
void printText(std::ostream& os, const T& value) {
  const auto* target = detail::deref(value);
  using V = detail::Deref<T>;
  std::string out;
  if (target == nullptr) {
    out = formatValue(value) + "\n";
  } else if constexpr (json::IsMap<V>::value) {
    for (const auto& [key, item] : *target) {
      out += key;
      out += ": ";
      render(out, item);
      out += '\n';
    }
  } else if constexpr (std::is_same_v<V, json::Value>) {
    if (target->template is<json::Object>()) {
      printText(os, target->template as<json::Object>());
      return;
    }
    out = formatValue(value) + "\n";
  } else if constexpr (json::IsList<V>::value) {
    for (const auto& item : *target) out += formatValue(item) + "\n";
  } else if constexpr (json::IsRecord<V>) {
    json::forEachField<V>([&](const auto& f) {
      out += f.name;
      out += ": ";
      renderField(out, f, *target);
      out += '\n';
    });
  } else {
    out = formatValue(value) + "\n";
  }
  os << support::showControls(out);
}

// The table form: a non-empty list of records as aligned columns headed by the
// upper-cased field names, control characters shown as escapes and counted as
// shown; anything else in the text form.
template <class T>
void printTable(std::ostream& os, const T& value) {
  const auto* target = detail::deref(value);
  using V = detail::Deref<T>;
  if constexpr (json::IsList<V>::value) {
    using Item = typename V::value_type;
    using Row = detail::Deref<Item>;
    if constexpr (json::IsRecord<Row>) {
      if (target != nullptr && !target->empty() && detail::deref(target->front()) != nullptr) {
        std::string text;
        detail::appendHeading<Row>(text);
        for (const auto& item : *target) {
          const auto* row = detail::deref(item);
          if (row == nullptr) {
            text += "<nil>\n";
          } else {
            detail::appendRow(text, *row);
          }
        }
        os << support::alignColumns(support::showControls(text));
        return;
      }
    }
  }
  printText(os, value);
}

// The size of the pieces a JSON listing is assembled in.
inline constexpr std::size_t kSliceBytes = 1 << 20;

// Writes value in the given form ("text", "table", anything else JSON) to os,
// every secret field of a record masked in each form. Throws when the JSON form
// cannot express the value; nothing is written then.
template <class T>
void Print(std::ostream& os, const T& value, std::string_view format) {
  if (format == "text") {
    printText(os, value);
  } else if (format == "table") {
    printTable(os, value);
  } else if constexpr (json::IsList<T>::value) {
    // A long listing is assembled in slices rather than one growing text: no
    // reallocation copies the whole text or leaves it with twice the room it
    // needs. The bytes are those of toJson, and since every slice is complete
    // before any is sent, a failure still writes nothing.
    std::vector<std::string> slices;
    std::string text;
    json::Writer(text, 0, json::Writer::Secrets::kMasked).writeList(value, [&] {
      if (text.size() >= kSliceBytes) slices.push_back(std::exchange(text, std::string()));
    });
    text += '\n';
    slices.push_back(std::move(text));
    for (const auto& slice : slices) os << slice;
  } else {
    std::string out = shownJson(value);
    out += '\n';
    os << out;
  }
  os.flush();
}

template <class T>
void Print(const T& value, std::string_view format) {
  Print(std::cout, value, format);
}

// The error object a failed run prints on standard error.
struct ErrorObject {
  std::string detail;  // the cause's message, or empty
  std::string error;   // the message
};

}  // namespace velmora::output

template <>
struct velmora::json::Record<velmora::output::ErrorObject> {
  using E = velmora::output::ErrorObject;
  static constexpr auto fields = std::make_tuple(field("detail", "detail", &E::detail), field("error", "error", &E::error));
};

namespace velmora::output {

// Writes {"detail": ..., "error": message} indented by two blanks to os.
void PrintError(std::ostream& os, std::string_view message, const support::Error* cause = nullptr);
void PrintError(std::string_view message, const support::Error* cause = nullptr);

}  // namespace velmora::output
