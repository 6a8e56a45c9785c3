#include <utility>

#include "graph/client.h"
#include "graph/paging.h"
#include "graph/request.h"
#include "graph/url.h"

namespace velmora::graph {
namespace {

// Graph's change tracking of messages works per folder only.
constexpr const char* kDefaultFolder = "inbox";

// Graph pages message deltas by ten unless asked otherwise, and ignores "$top"
// there; a large first synchronisation would otherwise run into the page bound.
const Client::Headers kPageSize{{"Prefer", "odata.maxpagesize=100"}};

}  // namespace

DeltaChanges Client::DeltaMessages(const std::string& folder, const std::string& token) const {
  const std::string firstURL =
      !token.empty() ? token
                     : "/me/mailFolders/" + pathSegment(folder.empty() ? kDefaultFolder : folder) + "/messages/delta";
  deltaResult walked = paginateDelta(firstURL, [this](const std::string& url) {
    deltaMessagesResponse page;
    Do("GET", url, kNoBody, page, kPageSize);
    return page;
  });
  DeltaChanges changes;
  for (deltaMessage& entry : walked.Entries) {
    if (entry.Removed) {
      changes.Removed.push_back(std::move(entry.ID));
    } else {
      changes.Messages.push_back(std::move(static_cast<Message&>(entry)));
    }
  }
  changes.Token = std::move(walked.DeltaLink);
  return changes;
}

}  // namespace velmora::graph
