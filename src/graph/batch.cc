#include <algorithm>
#include <iterator>

#include "graph/request.h"

namespace velmora::graph {
namespace {

// The most requests Graph accepts in one "/$batch" call.
constexpr std::size_t kBatchSize = 20;

}  // namespace

template <class Reply>
json::List<Reply> Client::BatchExecute(const std::vector<BatchRequest>& requests, const BatchTally& tally,
                                       const std::function<bool(std::size_t sent)>& stop) const {
  json::List<Reply> responses;
  const std::size_t chunks = (requests.size() + kBatchSize - 1) / kBatchSize;
  for (std::size_t start = 0; start < requests.size(); start += kBatchSize) {
    if (start > 0 && stop && stop(start)) break;
    const auto first = requests.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = requests.begin() + static_cast<std::ptrdiff_t>(std::min(start + kBatchSize, requests.size()));
    batchRequestBody chunk{std::vector<BatchRequest>(first, last)};
    batchResponseBody<Reply> reply;
    Do("POST", "/$batch", chunk, reply);
    responses.insert(responses.end(), std::make_move_iterator(reply.Responses.begin()),
                     std::make_move_iterator(reply.Responses.end()));
    if (tally) tally(start / kBatchSize + 1, chunks);
  }
  return responses;
}

template json::List<BatchResponse> Client::BatchExecute(const std::vector<BatchRequest>&, const BatchTally&,
                                                        const std::function<bool(std::size_t)>&) const;
template json::List<BatchOutcome> Client::BatchExecute(const std::vector<BatchRequest>&, const BatchTally&,
                                                       const std::function<bool(std::size_t)>&) const;

}  // namespace velmora::graph
