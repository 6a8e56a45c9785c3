#include "graph/compose.h"

#include <algorithm>

#include "graph/request.h"
#include "graph/url.h"
#include "support/crypto.h"
#include "support/quote.h"

namespace velmora::graph {
namespace {

json::Value recipientValue(const Recipient& recipient) {
  json::Object address{{"address", recipient.EmailAddress.Address}};
  if (!recipient.EmailAddress.Name.empty()) address["name"] = recipient.EmailAddress.Name;
  return json::Object{{"emailAddress", std::move(address)}};
}

json::Value recipientsValue(const std::vector<std::string>& addresses) {
  json::Array list;
  for (const Recipient& r : toRecipients(addresses)) list.push_back(recipientValue(r));
  return list;
}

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

json::Array buildAttachments(const std::vector<FileAttachment>& attachments) {
  json::Array objects;
  for (const FileAttachment& a : attachments) {
    const std::uint64_t length = contentLength(a);
    if (length >= kInlineAttachmentLimit) {
      throw support::Error("attachment " + support::quote(a.Name) + " is " + std::to_string(length) +
                           " bytes; inline attachments must be under " + std::to_string(kInlineAttachmentLimit) +
                           " bytes (3MB)");
    }
    json::Object object;
    object["@odata.type"] = "#microsoft.graph.fileAttachment";
    object["name"] = a.Name;
    object["contentType"] = a.ContentType.empty() ? std::string("application/octet-stream") : a.ContentType;
    object["contentBytes"] = support::base64Std(a.ContentBytes);
    objects.emplace_back(std::move(object));
  }
  return objects;
}

json::Object buildMessageMap(const MessageInput& input) {
  json::Object message{
      {"subject", input.Subject},
      {"body", json::Object{{"contentType", input.ContentType.empty() ? std::string("Text") : input.ContentType},
                            {"content", input.Body}}},
      {"toRecipients", recipientsValue(input.To)},
  };
  if (!input.Cc.empty()) message["ccRecipients"] = recipientsValue(input.Cc);
  if (!input.Bcc.empty()) message["bccRecipients"] = recipientsValue(input.Bcc);
  if (!input.Attachments.empty()) message["attachments"] = buildAttachments(input.Attachments);
  return message;
}

void Client::SendMail(const MessageInput& input) const {
  requireRecipients(input.To);
  const json::Object body{{"message", buildMessageMap(input)}, {"saveToSentItems", input.SaveToSentItems}};
  Do("POST", "/me/sendMail", body, kNoResult);
}

Message Client::CreateDraft(const MessageInput& input) const {
  requireRecipients(input.To);
  const json::Object body = buildMessageMap(input);
  Message draft;
  Do("POST", "/me/messages", body, draft);
  return draft;
}

void Client::SendDraft(const std::string& id) const {
  Do("POST", "/me/messages/" + pathSegment(id) + "/send", kNoBody, kNoResult);
}

Message Client::ReplyDraft(const std::string& id, const std::string& comment, bool replyAll) const {
  const std::string path = "/me/messages/" + pathSegment(id) + (replyAll ? "/createReplyAll" : "/createReply");
  Message draft;
  if (comment.empty()) {
    Do("POST", path, kNoBody, draft);
  } else {
    Do("POST", path, json::Object{{"comment", comment}}, draft);
  }
  return draft;
}

Message Client::ForwardDraft(const std::string& id, const std::string& comment,
                             const std::vector<std::string>& to) const {
  requireRecipients(to);
  const json::Object body{{"comment", comment}, {"message", json::Object{{"toRecipients", recipientsValue(to)}}}};
  Message draft;
  Do("POST", "/me/messages/" + pathSegment(id) + "/createForward", body, draft);
  return draft;
}

}  // namespace velmora::graph
