#pragma once
// Finding the declared field that a JSON key names: keys are compared without
// regard to ASCII letter case, through a small hash table built at compile time
// from each record's declaration.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "json/fields.h"

namespace velmora::json {

constexpr char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the two keys are equal ignoring ASCII letter case.
constexpr bool keyEquals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case, compared a word at a time
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

namespace detail {

// A hash of the length and three letters of a key, blind to letter case.
constexpr std::uint32_t keyHash(std::string_view k) noexcept {
  if (k.empty()) return 0;
  const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(lowerAscii(k[i]))); };
  std::uint32_t h = static_cast<std::uint32_t>(k.size()) * 0x9E3779B1u;
  h ^= at(0) * 0x85EBCA77u;
  h ^= at(k.size() - 1) * 0xC2B2AE3Du;
  h ^= at(k.size() / 2) * 0x27D4EB2Fu;
  return h ^ (h >> 15);
}

}  // namespace detail

template <class T>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

// The JSON keys of T's fields in declaration order.
template <class T>
inline constexpr std::array<std::string_view, kFieldCount<T>> kFieldKeys = [] {
  std::array<std::string_view, kFieldCount<T>> keys{};
  std::size_t i = 0;
  std::apply([&](const auto&... f) { ((keys[i++] = f.key), ...); }, Record<T>::fields);
  return keys;
}();

namespace detail {

template <class T>
inline constexpr std::size_t kKeySlots = std::bit_ceil(kFieldCount<T> * 4 + 1);

template <class T>
constexpr bool keysDistinct() {
  for (std::size_t i = 0; i < kFieldCount<T>; ++i) {
    for (std::size_t j = i + 1; j < kFieldCount<T>; ++j) {
      if (keyEquals(kFieldKeys<T>[i], kFieldKeys<T>[j])) return false;
    }
  }
  return true;
}

// Open addressing: a slot holds a field index plus one, 0 when free.
template <class T>
inline constexpr std::array<std::uint8_t, kKeySlots<T>> kKeyTable = [] {
  static_assert(kFieldCount<T> < 255, "too many fields for the key table");
  static_assert(keysDistinct<T>(), "two fields of a record have keys that differ only in letter case");
  std::array<std::uint8_t, kKeySlots<T>> slots{};
  for (std::size_t i = 0; i < kFieldCount<T>; ++i) {
    std::size_t h = keyHash(kFieldKeys<T>[i]) & (kKeySlots<T> - 1);
    while (slots[h] != 0) h = (h + 1) & (kKeySlots<T> - 1);
    slots[h] = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}();

}  // namespace detail

// The index of the field of T whose key equals key ignoring letter case, or -1.
template <class T>
int findField(std::string_view key) noexcept {
  constexpr std::size_t mask = detail::kKeySlots<T> - 1;
  for (std::size_t h = detail::keyHash(key) & mask; detail::kKeyTable<T>[h] != 0; h = (h + 1) & mask) {
    const int index = detail::kKeyTable<T>[h] - 1;
    if (keyEquals(key, kFieldKeys<T>[static_cast<std::size_t>(index)])) return index;
  }
  return -1;
}

}  // namespace velmora::json
