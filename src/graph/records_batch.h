#pragma once
// The records of JSON batching: one request inside a batch, the answer to one,
// and the bodies of a "/$batch" call.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "json/fields.h"
#include "json/value.h"

namespace velmora::graph {

struct BatchRequest {
  std::string ID;      // unique within one chunk
  std::string Method;
  std::string URL;     // relative to the Graph version root, e.g. "/me/messages/" + escaped ID
  json::Value Body;    // null: no body
  std::map<std::string, std::string> Headers;
};

struct BatchResponse {
  std::string ID;  // the ID of the request it answers
  std::int64_t Status = 0;
  json::Raw Body;  // Graph's answer undecoded; empty when there was none
};

// An answer without its body: what a caller that only counts outcomes keeps.
struct BatchOutcome {
  std::string ID;
  std::int64_t Status = 0;
};

struct batchRequestBody {
  std::vector<BatchRequest> Requests;
};

template <class Reply>
struct batchResponseBody {
  json::List<Reply> Responses;
};

}  // namespace velmora::graph

namespace velmora::json {

template <>
struct Record<graph::BatchRequest> {
  using R = graph::BatchRequest;
  static constexpr auto fields =
      std::make_tuple(field("ID", "id", &R::ID), field("Method", "method", &R::Method), field("URL", "url", &R::URL),
                      field("Body", "body", &R::Body, kOmitEmpty), field("Headers", "headers", &R::Headers, kOmitEmpty));
};

template <>
struct Record<graph::BatchResponse> {
  using R = graph::BatchResponse;
  static constexpr auto fields = std::make_tuple(field("ID", "id", &R::ID), field("Status", "status", &R::Status),
                                                 field("Body", "body", &R::Body, kOmitEmpty));
};

template <>
struct Record<graph::BatchOutcome> {
  using R = graph::BatchOutcome;
  static constexpr auto fields = std::make_tuple(field("ID", "id", &R::ID), field("Status", "status", &R::Status));
};

template <>
struct Record<graph::batchRequestBody> {
  static constexpr auto fields = std::make_tuple(field("Requests", "requests", &graph::batchRequestBody::Requests));
};

template <class Reply>
struct Record<graph::batchResponseBody<Reply>> {
  static constexpr auto fields =
      std::make_tuple(field("Responses", "responses", &graph::batchResponseBody<Reply>::Responses));
};

}  // namespace velmora::json
