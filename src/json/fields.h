#pragma once
// One declaration of a record's fields -- name, JSON key, omitted when empty --
// written once beside the struct; it drives JSON writing and reading and the
// text and table forms.
//
//   struct EmailAddress { std::string Name; std::string Address; };
//   template <> struct json::Record<EmailAddress> {
//     static constexpr auto fields = std::make_tuple(
//         json::field("Name", "name", &EmailAddress::Name, json::kOmitEmpty),
//         json::field("Address", "address", &EmailAddress::Address));
//   };
//
// A record that embeds another (struct B : A {...}) lists A's fields first with
// std::tuple_cat(Record<A>::fields, std::make_tuple(...)).

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/value.h"

namespace velmora::json {

// What a declaration may say of a field besides its name and key.
struct FieldOptions {
  bool omitEmpty = false;  // left out of written JSON when empty
  bool secret = false;     // a token or key: masked wherever the record is shown to the user
};
inline constexpr FieldOptions kOmitEmpty{.omitEmpty = true};
inline constexpr FieldOptions kSecret{.secret = true};
constexpr FieldOptions operator|(FieldOptions a, FieldOptions b) {
  return {.omitEmpty = a.omitEmpty || b.omitEmpty, .secret = a.secret || b.secret};
}

template <class Owner, class Member>
struct Field {
  const char* name;  // the field's name: text-form label, table heading
  const char* key;   // the JSON key
  Member Owner::*member;
  bool omitEmpty;
  bool secret;

  template <class T>
  const Member& of(const T& record) const { return static_cast<const Owner&>(record).*member; }
  template <class T>
  Member& of(T& record) const { return static_cast<Owner&>(record).*member; }
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(const char* name, const char* key, Member Owner::*member,
                                     FieldOptions options = {}) {
  return {name, key, member, options.omitEmpty, options.secret};
}

// Specialised for each record type with a static constexpr tuple `fields`.
template <class T>
struct Record;

template <class T>
concept IsRecord = requires { Record<T>::fields; };

// Calls fn(field) for each declared field of T, in declaration order.
template <IsRecord T, class Fn>
void forEachField(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, Record<T>::fields);
}

namespace detail {

template <class A, class B>
constexpr bool sameMember(A a, B b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}

constexpr std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

}  // namespace detail

// The JSON key that T's declaration gives member; fails to compile when the
// declaration has no such field.
template <IsRecord T, class Member>
constexpr const char* keyOf(Member member) {
  const char* key = nullptr;
  const auto match = [&](const auto& f) {
    if (key == nullptr && detail::sameMember(f.member, member)) key = f.key;
  };
  std::apply([&](const auto&... f) { (match(f), ...); }, Record<T>::fields);
  if (key == nullptr) throw "the record declares no such field";
  return key;
}

namespace detail {

template <class T, auto... Members>
struct KeyList {
  static constexpr std::size_t size = (0 + ... + length(keyOf<T>(Members))) + sizeof...(Members) - 1;
  static constexpr std::array<char, size + 1> text = [] {
    std::array<char, size + 1> out{};
    std::size_t at = 0;
    for (const char* key : {keyOf<T>(Members)...}) {
      if (at > 0) out[at++] = ',';
      for (const char* c = key; *c != '\0'; ++c) out[at++] = *c;
    }
    return out;
  }();
};

}  // namespace detail

// The JSON keys of the given fields of T, in the order given, joined by commas,
// made at compile time: a field list (a Graph "$select") in terms of the
// record's one declaration.
template <IsRecord T, auto... Members>
  requires(sizeof...(Members) > 0)
inline constexpr std::string_view keyList{detail::KeyList<T, Members...>::text.data(),
                                          detail::KeyList<T, Members...>::size};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// The type of field I of record T.
template <class T, std::size_t I>
using MemberOf = std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(Record<T>::fields).member))>;

// Whether a list is written as null.
template <class T>
bool isNullList(const std::vector<T>&) { return false; }
template <class T>
bool isNullList(const List<T>& v) { return v.null(); }

}  // namespace velmora::json
