// JSON batching: up to 20 inner requests, each run through the same routes as
// a request from the network, answered in the order they were given.

#include <set>

#include "json/reader.h"
#include "json/writer.h"
#include "sandbox/router.h"
#include "support/crypto.h"

namespace velmora::sandbox {
namespace {

constexpr size_t kMaxRequests = 20;

struct Inner {
  std::string id;
  Request request;
  std::vector<std::string> dependsOn;
};

// Checks one step and converts it into a Request that the router can dispatch. earlier holds the
// ids of the steps read before this one, which serves both the uniqueness check and dependsOn. The
// code after each check relies on fail not returning.
Inner readInner(const Value& value, const std::set<std::string>& earlier) {
  if (!value.is<Object>()) fail(400, "BadRequest", "Invalid batch payload format: every request must be an object.");
  const Body b(value.as<Object>(), "microsoft.graph.batchRequestStep");
  b.allowOnly({"id", "method", "url", "body", "headers", "dependsOn"});
  Inner in;
  in.id = b.string("id").value_or("");
  if (in.id.empty()) fail(400, "BadRequest", "Invalid batch payload format: a request has no id.");
  if (earlier.count(in.id) != 0) fail(400, "BadRequest", "Request Id '" + in.id + "' must be unique in the batch.");
  in.request.method = b.string("method").value_or("");
  static const std::set<std::string> kMethods = {"GET", "POST", "PATCH", "PUT", "DELETE"};
  // Upper-cased before the lookup, so "patch" is accepted and the router is given "PATCH".
  for (char& ch : in.request.method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (kMethods.count(in.request.method) == 0) {
    fail(400, "BadRequest", "Invalid method '" + in.request.method + "' in request id '" + in.id + "'.");
  }
  const std::string url = b.string("url").value_or("");
  if (url.empty() || url.rfind("http", 0) == 0) {
    fail(400, "BadRequest",
         "Invalid request URL '" + url + "' in request id '" + in.id + "': it must be relative to the version root.");
  }
  splitTarget(url, in.request.segments, in.request.query);
  // This needs the segments that splitTarget has just filled in. Without it a batch could dispatch
  // itself again through the router.
  if (!in.request.segments.empty() && in.request.segments[0] == "$batch") {
    fail(400, "BadRequest", "A batch request cannot contain another batch.");
  }
  if (const Object* headers = b.object("headers")) {
    for (const auto& [k, v] : *headers) {
      if (!v.is<std::string>()) fail(400, "BadRequest", "Header values must be strings.");
      // Names are stored in lower case so that the content-type lookup below works however the
      // client spelled the header.
      in.request.headers[lower(k)] = v.as<std::string>();
    }
  }
  if (const Value* body = b.get("body"); body != nullptr && !body->isNull()) {
    // A string is passed on as it is, and other JSON is written back to text, because the routes
    // parse a body as text. A null body counts as absent and so needs no Content-Type.
    in.request.body = body->is<std::string>() ? body->as<std::string>() : json::toJson(*body);
    if (in.request.header("content-type").empty()) {
      fail(400, "BadRequest", "Write request id : " + in.id + " does not contain Content-Type header or body.");
    }
  }
  if (const Array* deps = b.array("dependsOn")) {
    for (const Value& d : *deps) {
      // Accepting only ids that came earlier rules out cycles and a step that depends on itself,
      // and it means the status of each dependency is known by the time batch needs it.
      if (!d.is<std::string>() || earlier.count(d.as<std::string>()) == 0) {
        fail(400, "BadRequest", "Request id '" + in.id + "' depends on a request that does not come before it.");
      }
      in.dependsOn.push_back(d.as<std::string>());
    }
  }
  in.request.inBatch = true;
  return in;
}

Object answerOf(const std::string& id, const Response& r) {
  Object out{{"id", id}, {"status", r.status}};
  if (r.body.empty()) {
    out["headers"] = Object{};
    return out;
  }
  out["headers"] = Object{{"Content-Type", r.contentType}};
  Value body;
  // A prefix test, so parameters such as "; charset=utf-8" may follow. A body that claims to be
  // JSON but does not parse is sent as base64 text, like other content.
  bool isJson = r.contentType.rfind("application/json", 0) == 0;
  if (isJson) {
    try {
      json::decode(r.body, body);
    } catch (const support::Error&) {
      isJson = false;
    }
  }
  out["body"] = isJson ? body : Value(support::base64Std(r.body));
  return out;
}

// Answers 200 once the payload is well formed, even when steps fail; each step's own status is
// inside its entry in responses.
Response batch(Call& c) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.batchRequest");
  body.allowOnly({"requests"});
  const Array* requests = body.array("requests");
  if (requests == nullptr || requests->empty()) {
    fail(400, "BadRequest", "Invalid batch payload format: 'requests' must hold at least one request.");
  }
  if (requests->size() > kMaxRequests) {
    fail(400, "BadRequest", "The number of requests in a batch exceeds the limit of " +
                                std::to_string(kMaxRequests) + ".");
  }
  // Every request is read before any runs: a malformed batch changes nothing.
  std::vector<Inner> inner;
  std::set<std::string> ids;
  for (const Value& v : *requests) {
    inner.push_back(readInner(v, ids));
    ids.insert(inner.back().id);
  }
  std::map<std::string, int> statuses;
  Array responses;
  for (const Inner& in : inner) {
    Response r;
    // A blocked step records 424, which is itself at least 400, so failure passes down a chain: if
    // a gives 404 and b depends on a, b gets 424, and so does a c that depends on b.
    const bool blocked = std::any_of(in.dependsOn.begin(), in.dependsOn.end(),
                                     [&](const std::string& d) { return statuses[d] >= 400; });
    if (blocked) {
      r = errorResponse({424, "FailedDependency", "A request this one depends on failed."});
    } else {
      // Steps run one after another with the same mailbox and the same time.
      r = c.router.dispatch(in.request, c.box, c.base, c.now);
    }
    statuses[in.id] = r.status;
    responses.emplace_back(answerOf(in.id, r));
  }
  return jsonResponse(200, Object{{"responses", std::move(responses)}});
}

}  // namespace

void addBatchRoutes(Router& router) { router.add("POST", "$batch", batch); }

}  // namespace velmora::sandbox
