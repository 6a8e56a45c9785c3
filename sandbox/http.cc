/*
 * Gives route handlers access to an HTTP request and builds their JSON answers. splitTarget breaks
 * the raw target into decoded path segments and query pairs, and Body::parse turns the payload
 * into an Object. A Body over that Object then looks up properties without regard to case and
 * checks their types; the recipient and date readers apply the same steps to nested objects.
 * Invalid input leaves through fail, which throws a Failure, and errorResponse turns such a
 * Failure into the error JSON.
 */
#include "sandbox/http.h"

#include <algorithm>
#include <cctype>

#include "json/reader.h"
#include "json/writer.h"
#include "support/url.h"

namespace velmora::sandbox {

std::string Request::header(std::string_view name) const {
  // Only the requested name is lowered, so the keys in headers must already be lower case. An
  // absent header and an empty one look the same to the caller.
  const auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> Request::param(std::string_view name) const {
  // The first match wins when a parameter is repeated, and the name must match exactly, including
  // case.
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return std::nullopt;
}

void fail(int status, std::string code, std::string message) {
  // Control leaves the handler here, so changes to the mailbox made before a failing check are not
  // undone by this call.
  throw Failure{status, std::move(code), std::move(message)};
}

void notFound() { fail(404, "ErrorItemNotFound", "The specified object was not found in the store."); }

Response jsonResponse(int status, const Value& value) {
  Response r;
  r.status = status;
  r.body = json::toJson(value);
  return r;
}

Response errorResponse(const Failure& failure) {
  return jsonResponse(failure.status,
                      Object{{"error", Object{{"code", failure.code}, {"message", failure.message}}}});
}

Response emptyResponse(int status) {
  Response r;
  r.status = status;
  // An answer without a body, such as 204, should not announce a content type.
  r.contentType.clear();
  return r;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, so the lambda takes unsigned char to cover
  // bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // The size comparison must come first: std::equal with three iterators reads as many characters
  // from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::optional<std::string> decodeSegment(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    // Both hex digits must lie within the segment, so "%4" at the end is refused. "a%20b" becomes
    // "a b"; a plus sign is left alone, as it has no special meaning in a path.
    if (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      return std::nullopt;
    }
    out += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

void splitTarget(std::string_view target, std::vector<std::string>& segments,
                 std::vector<std::pair<std::string, std::string>>& query) {
  const size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  if (q != std::string_view::npos) query = support::parseQuery(target.substr(q + 1));
  size_t start = 0;
  // Splitting happens before decoding, so an encoded slash (%2F) stays inside its segment. Empty
  // pieces are dropped: "/me//messages/" gives "me" and "messages". Results are appended, so
  // segments should come in empty.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view raw = path.substr(start, end - start);
    if (!raw.empty()) {
      auto decoded = decodeSegment(raw);
      if (!decoded) fail(400, "BadRequest", "The request URL is not valid: bad percent-encoding.");
      segments.push_back(std::move(*decoded));
    }
    start = end + 1;
  }
}

Body::Body(const Object& object, std::string typeName) : object_(object), typeName_(std::move(typeName)) {}

// Three cases end in a 400: no body, text that is not JSON, and JSON whose top level is not an
// object. Callers can therefore rely on getting an Object.
Object Body::parse(const Request& request) {
  if (request.body.empty()) fail(400, "BadRequest", "Empty Payload. JSON content expected.");
  Value value;
  try {
    json::decode(request.body, value);
  } catch (const support::Error&) {
    fail(400, "BadRequest",
         "Unable to read JSON request payload. Please ensure Content-Type header is set and payload is of valid "
         "JSON format.");
  }
  if (!value.is<Object>()) {
    fail(400, "BadRequest", "Unable to read JSON request payload: an object was expected.");
  }
  return value.as<Object>();
}

const Value* Body::get(std::string_view key) const {
  for (const auto& [k, v] : object_) {
    if (equalsIgnoreCase(k, key)) return &v;
  }
  return nullptr;
}

// True for a property that is present with the value null, which the typed getters below report
// like an absent one. It is the way to tell the two apart.
bool Body::has(std::string_view key) const { return get(key) != nullptr; }

namespace {

// Marked noreturn because the getters read the value right after the type check and rely on not
// coming back from here.
[[noreturn]] void wrongType(std::string_view key, std::string_view expected) {
  fail(400, "RequestBodyRead",
       "Invalid value for property '" + std::string(key) + "': " + std::string(expected) + " expected.");
}

}  // namespace

// Absent and null both give an empty result, while a value of another type fails with 400. The
// other typed getters keep the same rule; object and array return a null pointer instead.
std::optional<std::string> Body::string(std::string_view key) const {
  const Value* v = get(key);
  if (v == nullptr || v->isNull()) return std::nullopt;
  if (!v->is<std::string>()) wrongType(key, "a string");
  return v->as<std::string>();
}

std::optional<bool> Body::boolean(std::string_view key) const {
  const Value* v = get(key);
  if (v == nullptr || v->isNull()) return std::nullopt;
  if (!v->is<bool>()) wrongType(key, "a boolean");
  return v->as<bool>();
}

std::optional<std::int64_t> Body::integer(std::string_view key) const {
  const Value* v = get(key);
  if (v == nullptr || v->isNull()) return std::nullopt;
  if (!v->is<std::int64_t>()) wrongType(key, "an integer");
  return v->as<std::int64_t>();
}

const Object* Body::object(std::string_view key) const {
  const Value* v = get(key);
  if (v == nullptr || v->isNull()) return nullptr;
  if (!v->is<Object>()) wrongType(key, "an object");
  return &v->as<Object>();
}

const Array* Body::array(std::string_view key) const {
  const Value* v = get(key);
  if (v == nullptr || v->isNull()) return nullptr;
  if (!v->is<Array>()) wrongType(key, "an array");
  return &v->as<Array>();
}

void Body::allowOnly(std::initializer_list<std::string_view> keys) const {
  // Building the vector explicitly selects the other overload; passing keys on as it is would call
  // this one again without end.
  allowOnly(std::vector<std::string_view>(keys));
}

void Body::allowOnly(const std::vector<std::string_view>& keys) const {
  for (const auto& [k, v] : object_) {
    // Names starting with @ are annotations such as @odata.type, which clients may send with any
    // object, so they are not checked against the list.
    if (!k.empty() && k[0] == '@') continue;
    const bool known = std::any_of(keys.begin(), keys.end(), [&](std::string_view allowed) {
      return equalsIgnoreCase(k, allowed);
    });
    if (!known) {
      fail(400, "RequestBodyRead",
           "The property '" + k + "' does not exist on type '" + typeName_ +
               "'. Make sure to only use property names that are defined by the type or mark the type as open type.");
    }
  }
}

DateTimeZone readDateTimeZone(const Value& value, std::string_view property) {
  if (!value.is<Object>()) wrongType(property, "a dateTimeTimeZone object");
  const Body body(value.as<Object>(), "microsoft.graph.dateTimeTimeZone");
  body.allowOnly({"dateTime", "timeZone"});
  DateTimeZone out;
  // Missing or null parts become empty strings and the text is not checked as a date here; that is
  // left to the caller.
  out.dateTime = body.string("dateTime").value_or("");
  out.timeZone = body.string("timeZone").value_or("");
  return out;
}

Address readRecipient(const Value& value, std::string_view property) {
  if (!value.is<Object>()) wrongType(property, "a recipient object");
  const Body recipient(value.as<Object>(), "microsoft.graph.recipient");
  recipient.allowOnly({"emailAddress"});
  // Absent and null emailAddress arrive here as the same null pointer, which has to be ruled out
  // before it is dereferenced below.
  const Object* email = recipient.object("emailAddress");
  if (email == nullptr) fail(400, "ErrorInvalidRecipients", "A recipient must have an email address.");
  const Body address(*email, "microsoft.graph.emailAddress");
  address.allowOnly({"name", "address"});
  Address out;
  out.name = address.string("name").value_or("");
  out.address = address.string("address").value_or("");
  // The name may stay empty but the address may not. Only emptiness is tested, not the form of the
  // address.
  if (out.address.empty()) fail(400, "ErrorInvalidRecipients", "A recipient must have an email address.");
  return out;
}

std::vector<Address> readRecipients(const Value& value, std::string_view property) {
  // Null counts as an empty list. For an array, one bad entry fails the whole request, so no
  // partial list is returned.
  if (value.isNull()) return {};
  if (!value.is<Array>()) wrongType(property, "an array of recipients");
  std::vector<Address> out;
  for (const Value& item : value.as<Array>()) out.push_back(readRecipient(item, property));
  return out;
}

}  // namespace velmora::sandbox
