#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "graph/mail.h"
#include "graph/paging.h"
#include "graph/url.h"
#include "json/keys.h"
#include "json/views.h"

namespace velmora::graph {
namespace {

// Graph's change tracking of messages works per folder only.
constexpr const char* kDefaultFolder = "inbox";

// Graph pages message deltas by ten unless asked otherwise, and ignores "$top"
// there; a large first synchronisation would otherwise run into the page bound.
const Client::Headers kPageSize{{"Prefer", "odata.maxpagesize=100"}};

// The index of the entry's field with key, or the field count when there is none.
constexpr std::size_t fieldIndex(std::string_view key) {
  const auto& keys = json::kFieldKeys<deltaMessage>;
  std::size_t i = 0;
  while (i < keys.size() && keys[i] != key) ++i;
  return i;
}
constexpr std::size_t kIDField = fieldIndex("id");
constexpr std::size_t kRemovedField = fieldIndex("@removed");
static_assert(kIDField < json::kFieldCount<deltaMessage> && kRemovedField < json::kFieldCount<deltaMessage>);

}  // namespace

bool removedMessageID(const json::Items<deltaMessage>& items, std::size_t i, std::string& id) {
  const json::RecordView<deltaMessage>& view = items.view(i);
  if (view.repeated) {
    // A key named twice is read the owning way, as the view's writing does.
    deltaMessage entry = items.get(i);
    if (!entry.Removed) return false;
    id = std::move(entry.ID);
    return true;
  }
  if (((view.present >> kRemovedField) & 1) == 0) return false;
  id.clear();
  if ((view.present >> kIDField) & 1) id = view.values[kIDField].get_string().value_unsafe();
  return true;
}

std::string Mail::WalkDeltaMessages(const std::string& folder, const std::string& token,
                                    const PageConsumer<deltaMessage>& consume) const {
  const std::string firstURL =
      !token.empty()
          ? token
          : "/me/mailFolders/" + pathSegment(folder.empty() ? kDefaultFolder : folder, "folder") + "/messages/delta";
  return client_.WalkDelta(firstURL, consume, kPageSize);
}

DeltaChanges Mail::DeltaMessages(const std::string& folder, const std::string& token,
                                   const PageTally& tally) const {
  // Collected whole before anything is returned: a synchronisation is all or nothing.
  DeltaChanges changes;
  std::string id;
  changes.Token = WalkDeltaMessages(folder, token, [&changes, &tally, &id](const json::Items<deltaMessage>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (removedMessageID(items, i, id)) {
        changes.Removed.push_back(std::move(id));
      } else {
        deltaMessage entry = items.get(i);
        changes.Messages.push_back(std::move(static_cast<Message&>(entry)));
      }
    }
    if (tally) tally(items.size());
  });
  return changes;
}

}  // namespace velmora::graph
