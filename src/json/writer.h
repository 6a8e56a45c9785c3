#pragma once
// Writes values as JSON: compact or indented, map keys in byte order, record
// fields in declaration order, strings escaped safely for HTML (<, >, & as
// \u003c, \u003e, \u0026), each invalid UTF-8 byte as \ufffd.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/fields.h"
#include "json/keys.h"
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

// The masked form of a secret wherever a record is shown to the user: "****"
// for a text of 8 bytes or fewer, else its first and last four bytes around "****".
std::string masked(std::string_view secret);

class Writer;

namespace rules {
template <class M, class Source>
void write(Writer& w, const Source& s);
}  // namespace rules

// Writes values: compact or indented, secret fields written as they are (for
// files and requests) or masked (for what is shown).
class Writer {
 public:
  enum class Secrets { kWritten, kMasked };

  // indent: blanks per level; 0 writes compact JSON.
  explicit Writer(std::string& out, int indent = 0, Secrets secrets = Secrets::kWritten)
      : out_(out), indent_(indent), masked_(secrets == Secrets::kMasked) {}

  template <class T>
  void write(const T& v);

  // Writes a list as write() does, calling between() after each element; the
  // caller may then take the text written so far out of the output string,
  // and the writer goes on appending to the emptied string.
  template <class L, class Between>
  void writeList(const L& v, Between&& between);

  // The pieces the writing rules (below) put together.
  struct Open {
    bool any = false;  // an element or member was written
  };
  Open open(char bracket) {
    out_ += bracket;
    ++depth_;
    return {};
  }
  void close(const Open& open, char bracket) {
    --depth_;
    if (open.any && indent_ > 0) newline();
    out_ += bracket;
  }
  // The separator and indentation before an element or member.
  void element(Open& open) {
    if (open.any) out_ += ',';
    open.any = true;
    if (indent_ > 0) newline();
  }
  // Begins a member whose key keyColon already holds as JSON, colon included.
  void member(Open& open, std::string_view keyColon) {
    element(open);
    out_ += keyColon;
    if (indent_ > 0) out_ += ' ';
  }
  // Begins a member under key.
  void key(Open& open, std::string_view key) {
    element(open);
    appendQuoted(out_, key);
    out_ += indent_ > 0 ? ": " : ":";
  }
  void writeValue(const Value& v);
  bool masksSecrets() const noexcept { return masked_; }
  std::string& out() noexcept { return out_; }

 private:
  void newline();

  std::string& out_;
  int indent_;
  bool masked_;
  std::size_t depth_ = 0;  // containers open
};

// A value of type M as it lies in memory, as the writing rules see it. The
// views of parsed text (json/views.h) offer the same face for a JSON element
// read as an M, so that both are written by the one set of rules:
//   has()            a value is there: no absent reference, list or raw text, no null
//   boolean(), number(), text()   the scalar, when has()
//   noItems()        a list or map without elements, when has()
//   inner()          the source of what a present reference holds
//   eachItem(fn)     fn(source of each element) of a present list
//   member<I>()      the source of a record's I-th field
//   writeRecord(w)   writes a record through rules::writeFields
//   writeRest(w)     writes a map, raw text or generic value
template <class M>
struct Held {
  const M& v;

  bool has() const noexcept {
    if constexpr (IsOptional<M>::value) {
      return v.has_value();
    } else if constexpr (std::is_same_v<M, Raw>) {
      return !v.text.empty();
    } else if constexpr (std::is_same_v<M, Value>) {
      return !v.isNull();
    } else if constexpr (IsList<M>::value) {
      return !isNullList(v);
    } else {
      return true;
    }
  }
  bool boolean() const noexcept { return v; }
  M number() const noexcept { return v; }
  std::string_view text() const noexcept { return std::string_view(v); }
  bool noItems() const noexcept { return v.empty(); }
  auto inner() const noexcept { return Held<typename M::value_type>{*v}; }
  template <class Fn>
  void eachItem(Fn&& fn) const {
    for (const auto& item : v) fn(Held<typename M::value_type>{item});
  }
  template <std::size_t I>
  auto member() const noexcept {
    return Held<MemberOf<M, I>>{std::get<I>(Record<M>::fields).of(v)};
  }
  void writeRecord(Writer& w) const;
  void writeRest(Writer& w) const {
    if constexpr (IsMap<M>::value) {
      Writer::Open o = w.open('{');
      for (const auto& [k, item] : v) {
        w.key(o, k);
        w.write(item);
      }
      w.close(o, '}');
    } else if constexpr (std::is_same_v<M, Raw>) {
      if (v.text.empty()) {
        w.out() += "null";
      } else {
        appendCompactRaw(w.out(), v.text);
      }
    } else {
      w.writeValue(v);
    }
  }
};

namespace detail {

constexpr bool plainKey(std::string_view key) {
  for (const char c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
  }
  return true;
}

// Each field key of T as JSON followed by a colon, made at compile time.
template <class T>
struct WrittenKeys {
  static constexpr std::size_t size = [] {
    std::size_t n = 0;
    for (const std::string_view key : kFieldKeys<T>) n += key.size() + 3;
    return n;
  }();
  static constexpr auto texts = [] {
    std::array<char, size + 1> out{};
    std::size_t at = 0;
    for (const std::string_view key : kFieldKeys<T>) {
      if (!plainKey(key)) throw "a record key must need no escape";
      out[at++] = '"';
      for (const char c : key) out[at++] = c;
      out[at++] = '"';
      out[at++] = ':';
    }
    return out;
  }();
  static constexpr auto starts = [] {
    std::array<std::size_t, kFieldCount<T> + 1> out{};
    for (std::size_t i = 0; i < kFieldCount<T>; ++i) out[i + 1] = out[i] + kFieldKeys<T>[i].size() + 3;
    return out;
  }();
  static constexpr std::string_view at(std::size_t i) { return {texts.data() + starts[i], starts[i + 1] - starts[i]}; }
};

}  // namespace detail

// The rules every record field follows when written, whatever the value lies in.
namespace rules {

// Whether a member of type M counts as empty for omission: false, 0, "", an
// absent reference, raw text or generic value, an empty list or map. A record
// never does.
template <class M, class Source>
bool empty(const Source& s) {
  if constexpr (IsRecord<M>) {
    return false;
  } else {
    if (!s.has()) return true;
    if constexpr (std::is_same_v<M, bool>) {
      return !s.boolean();
    } else if constexpr (std::is_arithmetic_v<M>) {
      return s.number() == 0;
    } else if constexpr (std::is_convertible_v<const M&, std::string_view>) {
      return s.text().empty();
    } else if constexpr (IsList<M>::value || IsMap<M>::value) {
      return s.noItems();
    } else {
      return false;
    }
  }
}

// Writes a value of type M. An absent value writes as M's zero; an absent
// List and reference as null, an absent std::vector as [].
template <class M, class Source>
void write(Writer& w, const Source& s) {
  if constexpr (std::is_same_v<M, bool>) {
    w.out() += s.has() && s.boolean() ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<M>) {
    appendReal(w.out(), s.has() ? s.number() : M{});
  } else if constexpr (std::is_integral_v<M>) {
    w.out() += std::to_string(s.has() ? s.number() : M{});
  } else if constexpr (std::is_convertible_v<const M&, std::string_view>) {
    appendQuoted(w.out(), s.has() ? s.text() : std::string_view());
  } else if constexpr (IsOptional<M>::value) {
    if (s.has()) {
      write<typename M::value_type>(w, s.inner());
    } else {
      w.out() += "null";
    }
  } else if constexpr (IsList<M>::value) {
    if (!s.has()) {
      w.out() += isNullList(M{}) ? "null" : "[]";
      return;
    }
    Writer::Open o = w.open('[');
    s.eachItem([&](const auto& item) {
      w.element(o);
      write<typename M::value_type>(w, item);
    });
    w.close(o, ']');
  } else if constexpr (IsRecord<M>) {
    s.writeRecord(w);
  } else if constexpr (IsMap<M>::value || std::is_same_v<M, Raw> || std::is_same_v<M, Value>) {
    s.writeRest(w);
  } else {
    static_assert(sizeof(M) == 0, "type cannot be written as JSON");
  }
}

// Writes field I of record T: left out when it may be and is empty, masked when
// secret and the writer masks secrets.
template <class T, std::size_t I, class Fields>
void writeField(Writer& w, Writer::Open& o, const Fields& fields) {
  constexpr auto& f = std::get<I>(Record<T>::fields);
  using M = MemberOf<T, I>;
  const auto s = fields.template member<I>();
  if constexpr (f.omitEmpty) {
    if (empty<M>(s)) return;
  }
  w.member(o, detail::WrittenKeys<T>::at(I));
  if constexpr (f.secret) {
    static_assert(std::is_same_v<M, std::string>, "a secret field holds a text");
    if (w.masksSecrets()) {
      appendQuoted(w.out(), masked(s.has() ? s.text() : std::string_view()));
      return;
    }
  }
  write<M>(w, s);
}

// Writes record T field by field in declaration order; fields.member<I>() is
// the source of field I.
template <class T, class Fields>
void writeFields(Writer& w, const Fields& fields) {
  Writer::Open o = w.open('{');
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (writeField<T, I>(w, o, fields), ...);
  }(std::make_index_sequence<kFieldCount<T>>());
  w.close(o, '}');
}

}  // namespace rules

template <class M>
void Held<M>::writeRecord(Writer& w) const {
  rules::writeFields<M>(w, *this);
}

template <class T>
void Writer::write(const T& v) {
  rules::write<T>(*this, Held<T>{v});
}

template <class L, class Between>
void Writer::writeList(const L& v, Between&& between) {
  if (isNullList(v)) {
    out_ += "null";
    return;
  }
  Open o = open('[');
  for (const auto& item : v) {
    element(o);
    write(item);
    between();
  }
  close(o, ']');
}

// True when writing v would leave out every field: a patch with nothing in it.
template <IsRecord T>
bool allEmpty(const T& v) {
  bool all = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((all = all && std::get<I>(Record<T>::fields).omitEmpty &&
            rules::empty<MemberOf<T, I>>(Held<T>{v}.template member<I>())),
     ...);
  }(std::make_index_sequence<kFieldCount<T>>());
  return all;
}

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
