#pragma once
// Turning a new message into the JSON object Graph expects: recipients, the
// inline file attachments with their size bound, and the message itself.

#include <cstdint>
#include <string>
#include <vector>

#include "graph/records_mail.h"
#include "json/value.h"

namespace velmora::graph {

// An inline attachment's content must be smaller than this many bytes (3 MiB).
inline constexpr std::uint64_t kInlineAttachmentLimit = 3 * 1024 * 1024;

// Each address as a Recipient with that address and no name, in order; null when there are none.
json::List<Recipient> toRecipients(const std::vector<std::string>& addresses);

// Graph's file-attachment objects for the files, in order; empty when there
// are none. Throws "attachment %q is %d bytes; inline attachments must be
// under %d bytes (3MB)" for the first file of kInlineAttachmentLimit bytes or more.
json::Array buildAttachments(const std::vector<FileAttachment>& attachments);

// The message object: "subject", "body" and "toRecipients" always,
// "ccRecipients" and "bccRecipients" when given, "attachments" when there are
// any. Throws the error of buildAttachments.
json::Object buildMessageMap(const MessageInput& input);

}  // namespace velmora::graph
