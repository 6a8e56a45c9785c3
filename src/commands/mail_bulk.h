#pragma once
// The request builder of the bulk actions.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "graph/client.h"

namespace velmora::commands {

// One batch request per ID, in order, with IDs "0", "1", ... numbered over the
// whole list and the message ID as one path segment of a relative URL. action is
// "move" (to destination), "read" (unread with markUnread), "delete" or
// "categorize", whose requests need each message read through client first
// (one at a time; the first failed read throws). Throws "unknown bulk action: X"
// for any other action. onRead, when given, is told after each read how many
// messages have been read.
std::vector<graph::BatchRequest> buildBulkRequests(const std::string& action, const std::vector<std::string>& ids,
                                                   const graph::Client& client, const std::string& destination,
                                                   const std::vector<std::string>& add,
                                                   const std::vector<std::string>& remove, bool markUnread,
                                                   const std::function<void(std::size_t)>& onRead = {});

}  // namespace velmora::commands
