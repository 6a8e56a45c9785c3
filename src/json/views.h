#pragma once
// Records read as views: which JSON value of a parsed text each declared field
// takes, checked as reading would check it, and written back as compact JSON
// straight from the parsed text by the writer's own rules (json/writer.h), byte
// for byte what reading the record and writing it would give, without building
// the record. The texts stay in the parser and live until its next parse.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/items.h"
#include "json/keys.h"
#include "json/reader.h"
#include "json/writer.h"

namespace velmora::json {

template <class T>
struct RecordView {
  static_assert(kFieldCount<T> <= 64, "a record view holds at most 64 fields");
  Element element;                              // the whole object
  std::array<Element, kFieldCount<T>> values;   // valid where present has the field's bit
  std::uint64_t present = 0;                    // fields whose member holds a value other than null
  bool repeated = false;                        // a key named a field twice: read the owning way
};

template <class M>
void check(const Element& e, std::string_view where);

namespace detail {

template <class T>
using FieldCheck = void (*)(const Element&);

template <class T, std::size_t I>
void checkField(const Element& e) {
  check<MemberOf<T, I>>(e, std::get<I>(Record<T>::fields).key);
}

template <class T, std::size_t... I>
constexpr std::array<FieldCheck<T>, sizeof...(I)> fieldChecks(std::index_sequence<I...>) {
  return {&checkField<T, I>...};
}

template <class T>
inline constexpr auto kFieldChecks = fieldChecks<T>(std::make_index_sequence<kFieldCount<T>>());

// Fills view from the object e; with checking, each member is checked as
// reading would, in the text's order, throwing the same messages.
template <class T, bool Checking>
void fillView(const Element& e, RecordView<T>& view, std::string_view where) {
  simdjson::dom::object object;
  if (e.get_object().get(object) != simdjson::SUCCESS) throwTypeMismatch(e, "object", where);
  view.element = e;
  view.present = 0;
  view.repeated = false;
  std::uint64_t seen = 0;
  for (auto member : object) {
    const int index = findField<T>(member.key);
    if (index < 0) continue;
    const auto i = static_cast<std::size_t>(index);
    if constexpr (Checking) kFieldChecks<T>[i](member.value);
    const std::uint64_t bit = std::uint64_t{1} << i;
    // A repeated key may leave a field with parts of both values: such a record
    // is read into an owning record instead.
    if (seen & bit) view.repeated = true;
    seen |= bit;
    if (member.value.is_null()) {
      view.present &= ~bit;
    } else {
      view.values[i] = member.value;
      view.present |= bit;
    }
  }
}

inline const Element* orNull(const Element& e) { return e.is_null() ? nullptr : &e; }

// A JSON element that reads as an M, as the writing rules see it (the face of
// json::Held): e is nullptr for a member that is absent or null.
template <class M>
struct Seen {
  const Element* e;

  bool has() const noexcept { return e != nullptr; }
  bool boolean() const { return e->get_bool().value_unsafe(); }
  M number() const {
    if constexpr (std::is_floating_point_v<M>) {
      return static_cast<M>(e->get_double().value_unsafe());
    } else {
      return static_cast<M>(e->get_int64().value_unsafe());
    }
  }
  std::string_view text() const { return e->get_string().value_unsafe(); }
  bool noItems() const {
    if constexpr (IsMap<M>::value) {
      const simdjson::dom::object object = e->get_object().value_unsafe();
      return object.begin() == object.end();
    } else {
      const simdjson::dom::array array = e->get_array().value_unsafe();
      return array.begin() == array.end();
    }
  }
  auto inner() const noexcept { return Seen<typename M::value_type>{e}; }
  template <class Fn>
  void eachItem(Fn&& fn) const {
    // Copied out first: the result get_array() returns dies before a range-for
    // would iterate over a reference into it.
    const simdjson::dom::array array = e->get_array().value_unsafe();
    for (const Element item : array) fn(Seen<typename M::value_type>{orNull(item)});
  }
  void writeRecord(Writer& w) const;
  // Maps, raw and generic values are written the owning way: read into M, then written.
  void writeRest(Writer& w) const {
    M value{};
    if (e != nullptr) readInto(*e, value);
    w.write(value);
  }
};

// The fields of a record view as sources of the writing rules.
template <class T>
struct ViewFields {
  const RecordView<T>& view;

  template <std::size_t I>
  Seen<MemberOf<T, I>> member() const noexcept {
    return {(view.present >> I) & 1 ? &view.values[I] : nullptr};
  }
};

template <class T>
void writeView(Writer& w, const RecordView<T>& view) {
  if (view.repeated) {
    Seen<T>{&view.element}.writeRest(w);
  } else {
    rules::writeFields<T>(w, ViewFields<T>{view});
  }
}

template <class M>
void Seen<M>::writeRecord(Writer& w) const {
  RecordView<M> view;
  if (e != nullptr) fillView<M, false>(*e, view, {});
  writeView(w, view);
}

}  // namespace detail

// Throws what reading e into an M would throw; reads nothing.
template <class M>
void check(const Element& e, std::string_view where) {
  if constexpr (IsOptional<M>::value) {
    if (!e.is_null()) check<typename M::value_type>(e, where);
  } else if constexpr (std::is_same_v<M, Value> || std::is_same_v<M, Raw>) {
    // every JSON value reads
  } else if (e.is_null()) {
    return;
  } else if constexpr (std::is_same_v<M, bool>) {
    if (e.get_bool().error() != simdjson::SUCCESS) throwTypeMismatch(e, "boolean", where);
  } else if constexpr (std::is_floating_point_v<M>) {
    if (e.get_double().error() != simdjson::SUCCESS) throwTypeMismatch(e, "number", where);
  } else if constexpr (std::is_integral_v<M>) {
    if (e.get_int64().error() != simdjson::SUCCESS) throwTypeMismatch(e, "integer", where);
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (e.get_string().error() != simdjson::SUCCESS) throwTypeMismatch(e, "string", where);
  } else if constexpr (IsList<M>::value) {
    simdjson::dom::array array;
    if (e.get_array().get(array) != simdjson::SUCCESS) throwTypeMismatch(e, "array", where);
    for (const Element item : array) check<typename M::value_type>(item, where);
  } else if constexpr (IsMap<M>::value) {
    simdjson::dom::object object;
    if (e.get_object().get(object) != simdjson::SUCCESS) throwTypeMismatch(e, "object", where);
    for (auto member : object) check<typename M::mapped_type>(member.value, member.key);
  } else if constexpr (IsRecord<M>) {
    RecordView<M> view;
    detail::fillView<M, true>(e, view, where);
  } else {
    static_assert(sizeof(M) == 0, "type cannot be read from JSON");
  }
}

// The view of the object e as a T, checked as reading e into a T would check it
// (same failures, same order). where names the field e came from.
template <class T>
void viewInto(const Element& e, RecordView<T>& view, std::string_view where = {}) {
  detail::fillView<T, true>(e, view, where);
}

// Appends the compact JSON of the record that view stands for: the bytes of
// toJson(record) for the record that reading view.element would give.
template <class T>
void appendJson(std::string& out, const RecordView<T>& view) {
  Writer w(out);
  detail::writeView(w, view);
}

// The views of one page's items, and the Items face that hands them on.
template <class T>
class ItemViews {
 public:
  // Views the elements of array (a JSON array of T), checked as reading them
  // into a list of T would check them; earlier views are dropped.
  void assign(const simdjson::dom::array& array, std::string_view where) {
    size_ = 0;
    for (const Element item : array) {
      if (size_ == views_.size()) views_.emplace_back();
      RecordView<T>& view = views_[size_++];
      if (item.is_null()) {
        // A null item reads as an empty record.
        view = RecordView<T>{};
        view.element = item;
      } else {
        viewInto(item, view, where);
      }
    }
  }
  void clear() noexcept { size_ = 0; }
  std::size_t size() const noexcept { return size_; }

  // The first count views as Items; valid while these views are.
  Items<T> items(std::size_t count) const { return Items<T>(&kAccess, this, std::min(count, size_)); }

 private:
  static void appendAt(const void* self, std::size_t i, std::string& out) {
    const RecordView<T>& view = static_cast<const ItemViews*>(self)->views_[i];
    if (view.element.is_null()) {
      Writer(out).write(T{});
    } else {
      appendJson(out, view);
    }
  }
  static void readAt(const void* self, std::size_t i, T& out) {
    readInto(static_cast<const ItemViews*>(self)->views_[i].element, out);
  }
  static const RecordView<T>* viewAt(const void* self, std::size_t i) {
    return &static_cast<const ItemViews*>(self)->views_[i];
  }
  static constexpr typename Items<T>::Access kAccess{&appendAt, &readAt, &viewAt};

  std::vector<RecordView<T>> views_;  // kept across pages, so their room is reused
  std::size_t size_ = 0;
};

}  // namespace velmora::json
