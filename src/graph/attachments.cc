#include <exception>

#include "graph/mail.h"
#include "graph/records_pages.h"
#include "graph/request.h"
#include "graph/url.h"
#include "support/crypto.h"
#include "support/quote.h"

namespace velmora::graph {
namespace {

constexpr const char* kInfoSelect = "id,name,contentType,size,isInline";

std::string attachmentPath(const std::string& messageID, const std::string& attachmentID) {
  return "/me/messages/" + pathSegment(messageID, "message ID") + "/attachments/" +
         pathSegment(attachmentID, "attachment ID");
}

// Hands the answer's pieces to the caller's sink up to the bound; what the
// sink throws is kept (it cannot cross the transfer library) and thrown again.
class BoundedSink : public net::BodySink {
 public:
  BoundedSink(ContentSink& sink, std::uint64_t bound) : sink_(sink), bound_(bound) {}

  bool take(std::string_view piece) override {
    if (piece.size() > bound_ - taken_) {
      failure_ = "attachment content larger than its declared size of " + std::to_string(bound_) + " bytes";
      return false;
    }
    try {
      sink_.write(piece);
    } catch (...) {
      error_ = std::current_exception();
      failure_ = "the download was stopped";
      return false;
    }
    taken_ += piece.size();
    return true;
  }
  std::string failure() const override { return failure_; }

  std::uint64_t taken() const noexcept { return taken_; }
  const std::exception_ptr& error() const noexcept { return error_; }

 private:
  ContentSink& sink_;
  const std::uint64_t bound_;
  std::uint64_t taken_ = 0;
  std::string failure_;
  std::exception_ptr error_;
};

}  // namespace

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
     withQuery("/me/messages/" + pathSegment(messageID, "message ID") + "/attachments", {{"$select", kInfoSelect}}),
     kNoBody, page);
  return std::move(page.Value);
}

Attachment Mail::GetAttachment(const std::string& messageID, const std::string& attachmentID) const {
  Attachment attachment;
  client_.Do("GET", attachmentPath(messageID, attachmentID), kNoBody, attachment);
  return attachment;
}

Attachment Mail::GetAttachmentInfo(const std::string& messageID, const std::string& attachmentID) const {
  Attachment attachment;
  client_.Do("GET", withQuery(attachmentPath(messageID, attachmentID), {{"$select", kInfoSelect}}), kNoBody,
             attachment);
  return attachment;
}

std::uint64_t Mail::StreamAttachment(const std::string& messageID, const std::string& attachmentID,
                                     std::uint64_t bound, ContentSink& sink) const {
  BoundedSink bounded(sink, bound);
  Exchange exchange(client_, "GET", attachmentPath(messageID, attachmentID) + "/$value");
  exchange.streamInto(&bounded);
  net::Transfer transfer;
  net::Response response;
  try {
    exchange.complete(transfer, response);
  } catch (const support::Error&) {
    if (bounded.error()) std::rethrow_exception(bounded.error());
    throw;
  }
  return bounded.taken();
}

}  // namespace velmora::graph
