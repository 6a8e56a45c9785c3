#pragma once
// Reads JSON text into records and values: keys matched to fields without
// regard to letter case, unknown keys ignored whatever they hold, null leaving a
// field empty, a lone surrogate escape read as U+FFFD. Failures throw
// support::Error with the decoder's message.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <simdjson.h>

#include "json/fields.h"
#include "json/keys.h"
#include "json/mend.h"
#include "json/value.h"
#include "support/error.h"

namespace velmora::json {

using Element = simdjson::dom::element;

// Throws the message for a JSON value of the wrong type for its destination.
[[noreturn]] void throwTypeMismatch(const Element& e, const char* expected, std::string_view where);
Value readValue(const Element& e);
std::string minified(const Element& e);

template <class T>
void readInto(const Element& e, T& out, std::string_view where = {});

namespace detail {

template <class T>
using FieldReader = void (*)(const Element&, T&);

template <class T, std::size_t I>
void readField(const Element& e, T& out) {
  const auto& f = std::get<I>(Record<T>::fields);
  readInto(e, f.of(out), f.key);
}

template <class T, std::size_t... I>
constexpr std::array<FieldReader<T>, sizeof...(I)> fieldReaders(std::index_sequence<I...>) {
  return {&readField<T, I>...};
}

template <class T>
inline constexpr auto kFieldReaders = fieldReaders<T>(std::make_index_sequence<kFieldCount<T>>());

template <class T>
void readRecord(const Element& e, T& out, std::string_view where) {
  simdjson::dom::object object;
  if (e.get_object().get(object) != simdjson::SUCCESS) throwTypeMismatch(e, "object", where);
  for (auto member : object) {
    const int index = findField<T>(member.key);
    if (index >= 0) kFieldReaders<T>[static_cast<std::size_t>(index)](member.value, out);
  }
}

// Whether a refusal may be one that mending cures.
bool mendable(simdjson::error_code error) noexcept;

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

// Parses JSON texts one after another into one reused parser, whose memory
// grows to the largest text; a parse ends the life of the previous root.
class Parser {
 public:
  Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The root of text read as a T will read it. A text refused only for a lone
  // surrogate escape, for what a member T does not read holds (a number beyond
  // any range, deep nesting) or for an integer beyond 64 bits where T reads a
  // real, is mended and parsed again; anything else malformed throws the
  // parser's message. Where T reads a real, -0 reads as the negative zero.
  //
  // With padded, the caller promises that SIMDJSON_PADDING bytes after the text
  // may be read, which spares copying it.
  template <class T>
  Element parse(std::string_view text, bool padded = false) {
    Element root;
    const auto error = parser_.parse(text.data(), text.size(), !padded).get(root);
    if (error == simdjson::SUCCESS) {
      if constexpr (detail::readsReal<T>()) {
        // The parser took -0 for the integer 0.
        if (detail::mayHoldNegativeZero(text)) {
          mended_.assign(text);
          if (detail::mend<T>(mended_)) return parseMended();
        }
      }
      return root;
    }
    if (!detail::mendable(error)) throw support::Error(simdjson::error_message(error));
    mended_.assign(text);
    if (!simdjson::validate_utf8(text.data(), text.size()) || !detail::mend<T>(mended_)) {
      throw support::Error(simdjson::error_message(error));
    }
    return parseMended();
  }

  // Gives back the memory grown for the largest text so far; the last root dies.
  void release() {
    parser_ = simdjson::dom::parser();
    std::string().swap(mended_);
  }

 private:
  Element parseMended() {
    Element root;
    const auto error = parser_.parse(mended_.data(), mended_.size()).get(root);
    if (error != simdjson::SUCCESS) throw support::Error(simdjson::error_message(error));
    return root;
  }

  simdjson::dom::parser parser_;
  std::string mended_;
};

// Makes room after text's bytes for the parser to read beyond them (see
// Parser::parse); returns text.
inline const std::string& withPadding(std::string& text) {
  if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  return text;
}

// The parser that decode uses on the calling thread.
Parser& threadParser();

// Parses text as one JSON value and reads it into out.
template <class T>
void decode(std::string_view text, T& out) {
  readInto(threadParser().parse<T>(text), out);
}

// Above this many bytes, a text read by decodeTaking makes the parser give back
// the memory it grew to.
inline constexpr std::size_t kLargeText = std::size_t{16} << 20;

// As decode, for a caller done with the text: it is padded where it lies instead
// of copied, and its memory is given back once parsed (the parsed document holds
// its own copies of the strings), before out is filled. So a large answer, such
// as an attachment of tens of megabytes, is held about twice at its peak, not
// four times.
template <class T>
void decodeTaking(std::string& text, T& out) {
  Parser& parser = threadParser();
  const bool large = text.size() > kLargeText;
  const Element root = parser.parse<T>(withPadding(text), true);
  std::string().swap(text);
  readInto(root, out);
  if (large) parser.release();
}

}  // namespace velmora::json
