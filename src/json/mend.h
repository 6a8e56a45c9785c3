#pragma once
// The second chance for a JSON text that the parser refused although a reader
// can take it: a string with a lone surrogate escape (which reads as U+FFFD), a
// member that the destination does not read holding a number beyond any range
// or nesting deeper than the parser allows, or an integer beyond 64 bits where a
// real is read. The text is checked against the JSON grammar as it is walked,
// so malformed text is still refused. A text the parser took is mended too when
// a real read from it may be spelt -0, which the parser reads as the integer 0.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/fields.h"
#include "json/keys.h"
#include "json/value.h"

namespace velmora::json::detail {

// Walks a JSON text in place. A lone surrogate escape becomes \ufffd, and a
// skipped member's value becomes 0 and blanks. Where a real is read (a real
// field, or a value read whole, a Value), an integer literal beyond 64 bits,
// which the parser refuses, becomes the nearest double, as such a number reads
// elsewhere, and -0 becomes -0.0, the negative zero it spells.
class Mender {
 public:
  explicit Mender(std::string& text) : s_(text) {}

  void blanks() noexcept;
  // The byte at the cursor, or '\0' at the end.
  char peek() const noexcept { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  // Steps over c when it is at the cursor.
  bool take(char c) noexcept;
  // Checks the string at the cursor and steps over it, mending lone surrogate
  // escapes; when key is given, it receives the string's decoded text.
  bool string(std::string* key);
  // Checks any one value at the cursor, of any depth, and steps over it; with
  // widen, integers beyond 64 bits and -0 in it become doubles.
  bool value(bool widen = false);
  // Checks the value at the cursor and overwrites it with 0 and blanks.
  bool skip();
  bool atEnd() noexcept;

 private:
  bool number(bool widen);
  bool literal(std::string_view word) noexcept;

  std::string& s_;
  std::size_t pos_ = 0;
};

template <class T>
bool mendAs(Mender& m);

template <class T>
using Mend = bool (*)(Mender&);

template <class T, std::size_t I>
bool mendField(Mender& m) {
  using Member = std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(Record<T>::fields).member))>;
  return mendAs<Member>(m);
}

template <class T, std::size_t... I>
constexpr std::array<Mend<T>, sizeof...(I)> fieldMenders(std::index_sequence<I...>) {
  return {&mendField<T, I>...};
}

template <class T>
inline constexpr auto kFieldMenders = fieldMenders<T>(std::make_index_sequence<kFieldCount<T>>());

// The members of an object at the cursor; member(m, key) takes each value.
template <class Member>
bool mendObject(Mender& m, Member&& member) {
  m.take('{');
  m.blanks();
  if (m.take('}')) return true;
  std::string key;
  for (;;) {
    m.blanks();
    if (m.peek() != '"' || !m.string(&key)) return false;
    m.blanks();
    if (!m.take(':')) return false;
    m.blanks();
    if (!member(key)) return false;
    m.blanks();
    if (m.take('}')) return true;
    if (!m.take(',')) return false;
  }
}

template <class T>
bool mendAs(Mender& m) {
  m.blanks();
  if constexpr (IsOptional<T>::value) {
    return mendAs<typename T::value_type>(m);
  } else if constexpr (IsRecord<T>) {
    if (m.peek() != '{') return m.value();
    return mendObject(m, [&m](const std::string& key) {
      const int index = findField<T>(key);
      return index < 0 ? m.skip() : kFieldMenders<T>[static_cast<std::size_t>(index)](m);
    });
  } else if constexpr (IsMap<T>::value) {
    if (m.peek() != '{') return m.value();
    return mendObject(m, [&m](const std::string&) { return mendAs<typename T::mapped_type>(m); });
  } else if constexpr (IsList<T>::value) {
    if (!m.take('[')) return m.value();
    m.blanks();
    if (m.take(']')) return true;
    for (;;) {
      if (!mendAs<typename T::value_type>(m)) return false;
      m.blanks();
      if (m.take(']')) return true;
      if (!m.take(',')) return false;
    }
  } else if constexpr (std::is_same_v<T, Value> || std::is_floating_point_v<T>) {
    return m.value(true);
  } else {
    return m.value();
  }
}

// Whether reading a T reads a real anywhere: a real field, or a Value, which
// holds any number.
template <class T>
constexpr bool readsReal() {
  if constexpr (std::is_same_v<T, Value> || std::is_floating_point_v<T>) {
    return true;
  } else if constexpr (IsOptional<T>::value || IsList<T>::value) {
    return readsReal<typename T::value_type>();
  } else if constexpr (IsMap<T>::value) {
    return readsReal<typename T::mapped_type>();
  } else if constexpr (IsRecord<T>) {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (false || ... ||
              readsReal<std::remove_cvref_t<decltype(std::get<I>(Record<T>::fields).of(std::declval<T&>()))>>());
    }(std::make_index_sequence<kFieldCount<T>>());
  } else {
    return false;
  }
}

// Whether text may hold the number -0: "-0" not followed by what would go on
// with the number. Also true for such letters inside a string, which mending
// leaves as they are.
bool mayHoldNegativeZero(std::string_view text) noexcept;

// Mends text for reading into T; false when text is not valid JSON.
template <class T>
bool mend(std::string& text) {
  Mender m(text);
  return mendAs<T>(m) && m.atEnd();
}

}  // namespace velmora::json::detail

namespace velmora::json {

// Decodes quoted, one JSON string literal with its quotes, into out (a lone
// surrogate escape as U+FFFD); false when quoted is not exactly that.
bool unquote(std::string_view quoted, std::string& out);

}  // namespace velmora::json
