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
// The largest file Graph takes through an upload session (150 MB, counted as 150 MiB).
inline constexpr std::uint64_t kUploadAttachmentLimit = 150ull * 1024 * 1024;
// One range of an upload: ten times the 320 KiB that every range but the last
// must be a multiple of; under the 4 MB request limit and few enough requests
// for a 150 MB file (48), while memory holds one range at a time.
inline constexpr std::uint64_t kUploadRange = 10 * 320 * 1024;
// How many failed attempts (a transport error or 5xx) one upload may meet.
inline constexpr int kUploadFailures = 3;

// The message's files split between the message itself and upload sessions.
struct AttachmentPlan {
  std::vector<FileAttachment> inlined;
  std::vector<FileAttachment> uploaded;
};

// Splits the files: a file of the inline bound or more is uploaded; then, while
// the inline files together reach the inline bound, the largest of them is
// uploaded too: Graph refuses a request past 4 MB, which base64 makes about
// 3 MiB of file content, the bound that one file alone already keeps to. Throws "attachment %q is %d bytes; attachments must be at
// most %d bytes (150MB)" for the first file past kUploadAttachmentLimit, and the
// inline bound's error for a stream (not a regular file) of the bound or more.
AttachmentPlan planAttachments(const MessageInput& input);
// The first file that planAttachments puts in plan.uploaded (in input, not a
// copy), or nullptr when every file rides inline; throws its errors.
const FileAttachment* firstUploaded(const MessageInput& input);

// Each address as a Recipient with that address and no name, in order; null when there are none.
json::List<Recipient> toRecipients(const std::vector<std::string>& addresses);

// Graph's file attachments for the files, in order, their content in base64 and
// their type "application/octet-stream" when none is known; empty when there
// are none. Throws "attachment %q is %d bytes; inline attachments must be
// under %d bytes (3MB)" for the first file of kInlineAttachmentLimit bytes or more.
std::vector<inlineAttachment> buildAttachments(const std::vector<FileAttachment>& attachments);

// The message: subject, body ("Text" when no content type is given) and the
// "to" recipients always, the other recipients and the attachments (those
// given, not input's) when there are any. Throws the error of buildAttachments.
outgoingMessage buildMessage(const MessageInput& input, const std::vector<FileAttachment>& attachments);
inline outgoingMessage buildMessage(const MessageInput& input) { return buildMessage(input, input.Attachments); }

}  // namespace velmora::graph
