#pragma once
// The filter of a message listing and the fixed field list that listings ask for.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/records_mail.h"
#include "json/fields.h"

namespace velmora::graph {

// The "$select" of every message listing, keys from Message's declaration: no
// body, so listed messages carry only BodyPreview. The order is the one Graph is
// asked in, BccRecipients last, not the record's (which places it for the output).
inline constexpr std::string_view kMessageSelect =
    json::keyList<Message, &Message::ID, &Message::Subject, &Message::BodyPreview, &Message::From,
                  &Message::ToRecipients, &Message::CcRecipients, &Message::ReceivedDateTime, &Message::SentDateTime,
                  &Message::IsRead, &Message::HasAttachments, &Message::WebLink, &Message::ParentFolderID,
                  &Message::Categories, &Message::Importance, &Message::IsDraft, &Message::ConversationID,
                  &Message::BccRecipients>;

struct MessageFilter {
  bool Unread = false;  // only messages not yet read
  std::string From;     // only messages whose sender address equals this
  std::string Since;    // only messages received at or after this date-time, verbatim
  std::string Until;    // only messages received before this date-time, verbatim

  // The "$filter" text: the since clause always first (Graph wants the ordering
  // property leading), then until, unread and from, joined by " and ".
  std::string build() const;
  // True when no field is set.
  bool isZero() const;
};

// The change a bulk action makes to every message it matched.
struct BulkChange {
  std::string Action;       // "move", "read", "delete" or "categorize"
  std::string Destination;  // move: a folder ID or well-known name
  bool IsRead = true;       // read: the state to set
  // categorize: a message's new categories from the ones it has.
  std::function<std::vector<std::string>(const std::vector<std::string>& current)> Categories;
};

}  // namespace velmora::graph
