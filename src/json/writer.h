#pragma once
// Writes values as JSON: compact or indented, map keys in byte order, record
// fields in declaration order, strings escaped safely for HTML (<, >, & as
// \u003c, \u003e, \u0026), each invalid UTF-8 byte as \ufffd.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/fields.h"
#include "json/value.h"
#include "support/error.h"

namespace velmora::json {

namespace detail {
// The first byte in [p, end) that a JSON string cannot carry as it is (a
// control character, a quote, a backslash, <, > or &) or that starts a
// non-ASCII character, which needs a UTF-8 check; end when there is none.
// findSpecial looks 16 bytes at a time where the processor can, else 8;
// findSpecialWords always looks 8 bytes at a time.
const char* findSpecial(const char* p, const char* end) noexcept;
const char* findSpecialWords(const char* p, const char* end) noexcept;
}  // namespace detail

// Appends s as a JSON string literal, quotes included.
void appendQuoted(std::string& out, std::string_view s);
// Appends a real the way JSON output writes it: fewest digits that read back,
// exponent form below 1e-6 and from 1e21 on. Throws for NaN and infinities.
void appendReal(std::string& out, double d);
// Appends raw JSON text with the blanks between tokens removed and the HTML-safe
// string escapes applied. The text is not checked: it must be one JSON value,
// as the reader keeps it (text that is not JSON is copied by the same rules).
void appendCompactRaw(std::string& out, std::string_view raw);

class Writer {
 public:
  // indent: blanks per level; 0 writes compact JSON.
  explicit Writer(std::string& out, int indent = 0) : out_(out), indent_(indent) {}

  template <class T>
  void write(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      out_ += v ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
      appendReal(out_, v);
    } else if constexpr (std::is_integral_v<T>) {
      out_ += std::to_string(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      appendQuoted(out_, std::string_view(v));
    } else if constexpr (IsOptional<T>::value) {
      if (v) {
        write(*v);
      } else {
        out_ += "null";
      }
    } else if constexpr (IsList<T>::value) {
      writeList(v, [] {});
    } else if constexpr (IsMap<T>::value) {
      open('{');
      for (const auto& [k, item] : v) {
        key(k);
        write(item);
      }
      close('}');
    } else if constexpr (std::is_same_v<T, Raw>) {
      if (v.text.empty()) {
        out_ += "null";
      } else {
        appendCompactRaw(out_, v.text);
      }
    } else if constexpr (std::is_same_v<T, Value>) {
      writeValue(v);
    } else if constexpr (IsRecord<T>) {
      open('{');
      forEachField<T>([&](const auto& f) {
        const auto& member = f.of(v);
        if (f.omitEmpty && isEmpty(member)) return;
        key(f.key);
        write(member);
      });
      close('}');
    } else {
      static_assert(sizeof(T) == 0, "type cannot be written as JSON");
    }
  }

  // Writes a list as write() does, calling between() after each element; the
  // caller may then take the text written so far out of the output string,
  // and the writer goes on appending to the emptied string.
  template <class L, class Between>
  void writeList(const L& v, Between&& between) {
    if (isNullList(v)) {
      out_ += "null";
      return;
    }
    open('[');
    for (const auto& item : v) {
      element();
      write(item);
      between();
    }
    close(']');
  }

 private:
  void writeValue(const Value& v);
  void open(char bracket);
  void close(char bracket);
  void element();  // separator and indentation before an array element
  void key(std::string_view k);
  void newline();

  std::string& out_;
  int indent_;
  std::vector<bool> hasItems_;  // one entry per open container
};

// The compact JSON text of v, no trailing line feed.
template <class T>
std::string toJson(const T& v) {
  std::string out;
  Writer(out).write(v);
  return out;
}

// v as JSON indented by the given number of blanks per level.
template <class T>
std::string toIndentedJson(const T& v, int indent) {
  std::string out;
  Writer(out, indent).write(v);
  return out;
}

}  // namespace velmora::json
