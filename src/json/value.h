#pragma once
// The value kinds of our JSON besides records: a generic value for result maps,
// raw JSON kept undecoded, and a list that keeps "absent" apart from "empty".

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::json {

// JSON text carried undecoded; written back compacted. Empty text means absent.
struct Raw {
  std::string text;
  bool operator==(const Raw&) const = default;
};

// A list that is absent (written as null) until it is given elements or marked
// present; an empty present list is written as [].
template <class T>
class List : public std::vector<T> {
 public:
  List() = default;
  List(std::initializer_list<T> items) : std::vector<T>(items), present_(true) {}
  explicit List(std::vector<T> items) : std::vector<T>(std::move(items)), present_(true) {}
  // An empty list that is written as [] rather than null.
  static List present() {
    List list;
    list.present_ = true;
    return list;
  }
  bool null() const noexcept { return !present_ && this->empty(); }
  void markPresent() noexcept { present_ = true; }

 private:
  bool present_ = false;
};

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value>;

// A generic JSON value: null, boolean, integer, real, text, array, object or raw JSON.
class Value {
 public:
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object, Raw>;

  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}
  Value(Raw r) : v_(std::move(r)) {}

  const Storage& storage() const noexcept { return v_; }
  Storage& storage() noexcept { return v_; }
  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(v_); }
  template <class T>
  const T& as() const { return std::get<T>(v_); }
  bool isNull() const noexcept { return is<std::nullptr_t>(); }

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  Storage v_;
};

}  // namespace velmora::json
