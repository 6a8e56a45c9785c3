#pragma once
// The sandbox's own view of one HTTP exchange, independent of the server
// library, so that an inner request of a JSON batch travels the same road as a
// request from the network; Graph's error object; reading request bodies.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace velmora::sandbox {

using json::Array;
using json::Object;
using json::Value;

struct Request {
  std::string method;                                       // upper case
  std::vector<std::string> segments;                        // decoded path segments below the service root
  std::vector<std::pair<std::string, std::string>> query;   // decoded, in order
  std::map<std::string, std::string> headers;               // names lower-cased
  std::string body;
  bool inBatch = false;  // an inner request of a JSON batch

  // The first value of a header (name in any case), or "".
  std::string header(std::string_view name) const;
  // The first value of a query parameter (exact name), or nullopt.
  std::optional<std::string> param(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string body;
  // A large body shared with the mailbox (an attachment's content), sent in
  // place of body without a copy; null for none.
  std::shared_ptr<const std::string> shared;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

// A failure answered with Graph's error object {"error":{"code":..,"message":..}}.
struct Failure {
  int status;
  std::string code;
  std::string message;
};

[[noreturn]] void fail(int status, std::string code, std::string message);
// 404 ErrorItemNotFound, Graph's answer for an ID that names nothing.
[[noreturn]] void notFound();

Response jsonResponse(int status, const Value& value);
Response errorResponse(const Failure& failure);
Response emptyResponse(int status);

// Splits a raw request target into decoded path segments and query pairs.
void splitTarget(std::string_view target, std::vector<std::string>& segments,
                 std::vector<std::pair<std::string, std::string>>& query);
// Percent-decodes one path segment ('+' stays a plus sign); nullopt when malformed.
std::optional<std::string> decodeSegment(std::string_view raw);
// ASCII lower case.
std::string lower(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// A request's JSON object body, read the way Graph reads it: member names
// matched without regard to case, wrong types and unknown members refused.
class Body {
 public:
  // typeName names the resource type in messages, e.g. "microsoft.graph.message".
  Body(const Object& object, std::string typeName);
  // Parses the request body; an empty or non-object body is refused with 400.
  static Object parse(const Request& request);

  bool has(std::string_view key) const;
  const Value* get(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  const Object* object(std::string_view key) const;
  const Array* array(std::string_view key) const;
  // Refuses every member that is not listed (annotations starting with '@' pass).
  void allowOnly(std::initializer_list<std::string_view> keys) const;
  void allowOnly(const std::vector<std::string_view>& keys) const;
  const Object& raw() const { return object_; }

 private:
  const Object& object_;
  std::string typeName_;
};

// Reads the two members of a dateTimeTimeZone object.
struct DateTimeZone {
  std::string dateTime;
  std::string timeZone;
};
DateTimeZone readDateTimeZone(const Value& value, std::string_view property);

// Reads an emailAddress-bearing recipient {"emailAddress":{"name":..,"address":..}}.
struct Address {
  std::string name;
  std::string address;
  bool operator==(const Address&) const = default;
};
Address readRecipient(const Value& value, std::string_view property);
std::vector<Address> readRecipients(const Value& value, std::string_view property);

}  // namespace velmora::sandbox
