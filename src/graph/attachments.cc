#include "graph/mail.h"
#include "graph/records_pages.h"
#include "graph/request.h"
#include "graph/url.h"
#include "support/crypto.h"
#include "support/quote.h"

namespace velmora::graph {

std::string Attachment::DecodeContent() const {
  if (ContentBytes.empty()) {
    throw support::Error("attachment " + support::quote(Name) +
                         " has no content bytes (use GetAttachment for the full object)");
  }
  try {
    return support::decodeBase64Std(ContentBytes);
  } catch (const support::Error& e) {
    throw support::Error("decoding attachment content: ", e);
  }
}

json::List<Attachment> Mail::ListAttachments(const std::string& messageID) const {
  attachmentsResponse page;
  client_.Do("GET",
     withQuery("/me/messages/" + pathSegment(messageID, "message ID") + "/attachments",
               {{"$select", "id,name,contentType,size,isInline"}}),
     kNoBody, page);
  return std::move(page.Value);
}

Attachment Mail::GetAttachment(const std::string& messageID, const std::string& attachmentID) const {
  Attachment attachment;
  client_.Do("GET",
             "/me/messages/" + pathSegment(messageID, "message ID") + "/attachments/" +
                 pathSegment(attachmentID, "attachment ID"),
             kNoBody, attachment);
  return attachment;
}

}  // namespace velmora::graph
