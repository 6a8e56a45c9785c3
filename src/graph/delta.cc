#include <utility>

#include "graph/mail.h"
#include "graph/paging.h"
#include "graph/url.h"

namespace velmora::graph {
namespace {

// Graph's change tracking of messages works per folder only.
constexpr const char* kDefaultFolder = "inbox";

// Graph pages message deltas by ten unless asked otherwise, and ignores "$top"
// there; a large first synchronisation would otherwise run into the page bound.
const Client::Headers kPageSize{{"Prefer", "odata.maxpagesize=100"}};

}  // namespace

DeltaChanges Mail::DeltaMessages(const std::string& folder, const std::string& token,
                                   const PageTally& tally) const {
  const std::string firstURL =
      !token.empty()
          ? token
          : "/me/mailFolders/" + pathSegment(folder.empty() ? kDefaultFolder : folder, "folder") + "/messages/delta";
  // Collected whole before anything is returned: a synchronisation is all or nothing.
  DeltaChanges changes;
  changes.Token = client_.WalkDelta(
      firstURL,
      [&changes, &tally](const json::Items<deltaMessage>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
          deltaMessage entry = items.get(i);
          if (entry.Removed) {
            changes.Removed.push_back(std::move(entry.ID));
          } else {
            changes.Messages.push_back(std::move(static_cast<Message&>(entry)));
          }
        }
        if (tally) tally(items.size());
      },
      kPageSize);
  return changes;
}

}  // namespace velmora::graph
