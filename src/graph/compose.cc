#include "graph/compose.h"

#include <algorithm>

#include "graph/mail.h"
#include "graph/request.h"
#include "graph/url.h"
#include "support/crypto.h"
#include "support/quote.h"

namespace velmora::graph {
namespace {

// The content's length: ContentBytes holds the whole content, except for a file
// not read past the bound, whose Size tells its length.
std::uint64_t contentLength(const FileAttachment& a) {
  return std::max<std::uint64_t>(a.Size, a.ContentBytes.size());
}

void requireRecipients(const std::vector<std::string>& to) {
  if (to.empty()) throw support::Error("a message needs at least one recipient");
}

}  // namespace

json::List<Recipient> toRecipients(const std::vector<std::string>& addresses) {
  json::List<Recipient> recipients;
  for (const std::string& address : addresses) recipients.push_back(Recipient{EmailAddress{"", address}});
  return recipients;
}

std::vector<inlineAttachment> buildAttachments(const std::vector<FileAttachment>& attachments) {
  std::vector<inlineAttachment> out;
  for (const FileAttachment& a : attachments) {
    const std::uint64_t length = contentLength(a);
    if (length >= kInlineAttachmentLimit) {
      throw support::Error("attachment " + support::quote(a.Name) + " is " + std::to_string(length) +
                           " bytes; inline attachments must be under " + std::to_string(kInlineAttachmentLimit) +
                           " bytes (3MB)");
    }
    inlineAttachment attachment;
    attachment.Name = a.Name;
    attachment.ContentType = a.ContentType.empty() ? std::string("application/octet-stream") : a.ContentType;
    attachment.ContentBytes = support::base64Std(a.ContentBytes);
    out.push_back(std::move(attachment));
  }
  return out;
}

outgoingMessage buildMessage(const MessageInput& input) {
  outgoingMessage message;
  message.Subject = input.Subject;
  message.Body = ItemBody{input.ContentType.empty() ? std::string("Text") : input.ContentType, input.Body};
  message.ToRecipients = toRecipients(input.To);
  message.CcRecipients = toRecipients(input.Cc);
  message.BccRecipients = toRecipients(input.Bcc);
  message.Attachments = buildAttachments(input.Attachments);
  return message;
}

void Mail::SendMail(const MessageInput& input) const {
  requireRecipients(input.To);
  client_.Do("POST", "/me/sendMail", sendMailRequest{buildMessage(input), input.SaveToSentItems}, kNoResult);
}

Message Mail::CreateDraft(const MessageInput& input) const {
  requireRecipients(input.To);
  Message draft;
  client_.Do("POST", "/me/messages", buildMessage(input), draft);
  return draft;
}

void Mail::SendDraft(const std::string& id) const {
  client_.Do("POST", "/me/messages/" + pathSegment(id, "message ID") + "/send", kNoBody, kNoResult);
}

Message Mail::ReplyDraft(const std::string& id, const std::string& comment, bool replyAll) const {
  const std::string path =
      "/me/messages/" + pathSegment(id, "message ID") + (replyAll ? "/createReplyAll" : "/createReply");
  Message draft;
  if (comment.empty()) {
    client_.Do("POST", path, kNoBody, draft);
  } else {
    client_.Do("POST", path, replyRequest{comment}, draft);
  }
  return draft;
}

Message Mail::ForwardDraft(const std::string& id, const std::string& comment,
                             const std::vector<std::string>& to) const {
  requireRecipients(to);
  Message draft;
  client_.Do("POST", "/me/messages/" + pathSegment(id, "message ID") + "/createForward",
             forwardRequest{comment, {toRecipients(to)}}, draft);
  return draft;
}

}  // namespace velmora::graph
