#pragma once
// Turning a new message into the record Graph is sent: recipients, the inline
// file attachments with their size bound, and the message itself.

#include <cstdint>
#include <string>
#include <vector>

#include "graph/bodies.h"
#include "graph/records_mail.h"
#include "json/value.h"

namespace velmora::graph {

// An inline attachment's content must be smaller than this many bytes (3 MiB).
inline constexpr std::uint64_t kInlineAttachmentLimit = 3 * 1024 * 1024;

// Each address as a Recipient with that address and no name, in order; null when there are none.
json::List<Recipient> toRecipients(const std::vector<std::string>& addresses);

// Graph's file attachments for the files, in order, their content in base64 and
// their type "application/octet-stream" when none is known; empty when there
// are none. Throws "attachment %q is %d bytes; inline attachments must be
// under %d bytes (3MB)" for the first file of kInlineAttachmentLimit bytes or more.
std::vector<inlineAttachment> buildAttachments(const std::vector<FileAttachment>& attachments);

// The message: subject, body ("Text" when no content type is given) and the
// "to" recipients always, the other recipients and the attachments when there
// are any. Throws the error of buildAttachments.
outgoingMessage buildMessage(const MessageInput& input);

}  // namespace velmora::graph
