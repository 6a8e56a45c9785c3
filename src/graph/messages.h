#pragma once
// The filter of a message listing and the fixed field list that listings ask for.

#include <string>

namespace velmora::graph {

// The "$select" of every message listing: no body, so listed messages carry only BodyPreview.
inline constexpr const char* kMessageSelect =
    "id,subject,bodyPreview,from,toRecipients,ccRecipients,receivedDateTime,sentDateTime,isRead,hasAttachments,"
    "webLink,parentFolderId,categories,importance,isDraft,conversationId,bccRecipients";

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

}  // namespace velmora::graph
