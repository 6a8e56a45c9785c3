/*
 * Builds outgoing messages and sends them or stores them as drafts, choosing for each file whether
 * it rides inside the message or goes up through an upload session. Sending and creating a draft
 * both check the recipients and split the files first, so those errors come before any request. A
 * message whose files all fit inline is sent with one request; otherwise it is stored as a draft,
 * the remaining files are uploaded to it one after another in ranges, and the draft is then sent.
 * A failed upload or send leaves that draft in place and names it in the error.
 */
#include "graph/compose.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <chrono>
#include <thread>

#include "support/fd.h"
#include "support/files.h"

#include "graph/mail.h"
#include "graph/request.h"
#include "graph/url.h"
#include "support/crypto.h"
#include "support/quote.h"
#include "support/text.h"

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

std::string tooLarge(const FileAttachment& a) {
  return "attachment " + support::quote(a.Name) + " is " + std::to_string(contentLength(a)) +
         " bytes; attachments must be at most " + std::to_string(kUploadAttachmentLimit) + " bytes (150MB)";
}

// The start of the first range that Graph still expects ("12345-" or
// "12345-67890"), or nullopt when it names none that can be read.
std::optional<std::uint64_t> nextStart(const json::List<std::string>& ranges) {
  if (ranges.empty()) return std::nullopt;
  const std::string& first = ranges.front();
  std::uint64_t start = 0;
  std::size_t i = 0;
  for (; i < first.size() && first[i] >= '0' && first[i] <= '9'; ++i) {
    // Checked before the multiplication: past this bound start * 10 + 9 could exceed 64 bits and
    // wrap round to a small, plausible offset.
    if (start > (UINT64_MAX - 9) / 10) return std::nullopt;
    start = start * 10 + static_cast<std::uint64_t>(first[i] - '0');
  }
  // At least one digit is required, followed by the end or a dash: "12345-67890" gives 12345,
  // while "-5" and "12x" give nullopt. What follows the dash is not read.
  if (i == 0 || (i < first.size() && first[i] != '-')) return std::nullopt;
  return start;
}

// The bytes of one file to upload: from its file, range by range, or from memory.
class UploadSource {
 public:
  // An empty Path leaves fd_ unset, which is how read tells content in memory from content in a
  // file. The attachment is held by reference and must outlive the source.
  explicit UploadSource(const FileAttachment& a) : attachment_(a) {
    if (a.Path.empty()) return;
    fd_ = support::Fd(open(a.Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) throw support::systemError("open", a.Path, errno);
  }

  std::uint64_t size() const { return contentLength(attachment_); }

  // The length bytes from offset into out (whose room is reused).
  void read(std::uint64_t offset, std::uint64_t length, std::string& out) const {
    if (!fd_) {
      out.assign(attachment_.ContentBytes, offset, length);
      return;
    }
    out.resize(length);
    std::uint64_t got = 0;
    while (got < length) {
      // pread takes its own offset, so a range can be read again for a retry whatever was read
      // before. It may return fewer bytes than asked, hence the loop.
      const ssize_t n = pread(fd_.get(), out.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw support::systemError("read", attachment_.Path, errno);
      // End of file before length bytes: the total size was already declared to Graph, so a
      // shorter range cannot be sent in its place.
      if (n == 0) throw support::Error("read " + attachment_.Path + ": the file shrank while it was uploaded");
      got += static_cast<std::uint64_t>(n);
    }
  }

 private:
  const FileAttachment& attachment_;
  support::Fd fd_;
};

bool retryable(long status) { return status >= 500; }

// Sends the file's bytes to the upload URL in ranges of kUploadRange, each from
// where Graph said it expects the next one; a transport error or 5xx is retried
// from there, at most kUploadFailures times in all.
void uploadRanges(const Client& client, const std::string& uploadUrl, const FileAttachment& a,
                  const UploadTally& tally) {
  const UploadSource source(a);
  const std::uint64_t size = source.size();
  // The offset moves only when Graph names the next start, so a failed attempt reads and sends
  // again from the same place.
  std::uint64_t offset = 0;
  int failures = 0;
  net::Transfer transfer;
  net::Response response;
  net::Request request;
  request.method = "PUT";
  request.url = uploadUrl;
  request.body.emplace();
  while (offset < size) {
    // The last range may be shorter. Content-Range counts its end inclusively, hence the - 1
    // below: a file of 7000000 bytes goes up as 0-3276799, 3276800-6553599 and 6553600-6999999
    // when Graph asks for each range in turn.
    const std::uint64_t length = std::min(kUploadRange, size - offset);
    source.read(offset, length, *request.body);
    request.headers = {
        {"Content-Type", "application/octet-stream"},
        {"Content-Range",
         "bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) + "/" + std::to_string(size)},
    };
    std::string failure;
    try {
      client.SendOutsideGraph(request, transfer, response);
      if (response.status == 200 || response.status == 201 || response.status == 202) {
        // A 201 ends the upload whatever the offset; a 200 or 202 ends it only when this range
        // reached the end of the file. Otherwise the answer's body has to name the next start.
        if (response.status == 201 || offset + length == size) {
          if (tally) tally(a.Name, size, size);
          return;
        }
        uploadSession progress;
        decodingResponse([&] { json::decodeTaking(response.body, progress); });
        const std::optional<std::uint64_t> next = nextStart(progress.NextExpectedRanges);
        // The next start must lie past the current offset and within the file. Anything else
        // counts as a failure, so an answer that makes no progress cannot keep the loop running
        // forever.
        if (!next || *next <= offset || *next > size) {
          failure = "the upload URL answered without a next range past " + std::to_string(offset);
        } else {
          offset = *next;
          if (tally) tally(a.Name, offset, size);
          continue;
        }
      } else if (!retryable(response.status)) {
        // This throw lands in the catch below, which passes it on because it holds no
        // TransportError; a 4xx therefore ends the upload at the first attempt.
        throw support::Error("upload answered " + std::to_string(response.status) + ": " +
                             support::truncate(response.body, 300));
      } else {
        failure = "upload answered " + std::to_string(response.status) + ": " + support::truncate(response.body, 300);
      }
    } catch (const support::Error& e) {
      if (e.find<net::TransportError>() == nullptr) throw;
      failure = e.what();
    }
    // Ranges that succeed do not reset the count, so it covers the whole file. With a limit of 3
    // the waits are 200 ms and then 400 ms, and the third failure throws with the last failure's
    // text.
    if (++failures >= kUploadFailures) throw support::Error(failure);
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * failures));
  }
}

}  // namespace

namespace {

// The indexes of the files that go up through upload sessions, in the order of
// planAttachments; throws its errors.
std::vector<std::size_t> uploadedIndexes(const MessageInput& input) {
  std::vector<std::size_t> uploaded;
  std::vector<std::size_t> inlined;
  for (std::size_t i = 0; i < input.Attachments.size(); ++i) {
    const FileAttachment& a = input.Attachments[i];
    const std::uint64_t length = contentLength(a);
    if (length > kUploadAttachmentLimit) throw support::Error(tooLarge(a));
    if (length < kInlineAttachmentLimit) {
      inlined.push_back(i);
    } else if (a.Path.empty()) {
      // The length is at or past the bound that buildAttachments checks, so this call throws and
      // the file is not silently left out of both lists.
      buildAttachments({a});  // a stream cut at the inline bound: its error
    } else {
      uploaded.push_back(i);
    }
  }
  const auto lengthOf = [&input](std::size_t i) { return contentLength(input.Attachments[i]); };
  std::uint64_t inlineTotal = 0;
  for (const std::size_t i : inlined) inlineTotal += lengthOf(i);
  // Files of 2000000, 1500000 and 1000000 bytes total 4500000, past the bound of 3145728; moving
  // the largest leaves 2500000 and the loop stops. An empty list totals 0, so max_element has an
  // element to find on each pass.
  while (inlineTotal >= kInlineAttachmentLimit) {
    const auto largest = std::max_element(inlined.begin(), inlined.end(),
                                          [&](std::size_t x, std::size_t y) { return lengthOf(x) < lengthOf(y); });
    // The length is subtracted before the erase, which invalidates the iterator. Among equal
    // lengths max_element picks the earliest file.
    inlineTotal -= lengthOf(*largest);
    uploaded.push_back(*largest);
    inlined.erase(largest);
  }
  return uploaded;
}

}  // namespace

AttachmentPlan planAttachments(const MessageInput& input) {
  const std::vector<std::size_t> uploaded = uploadedIndexes(input);
  AttachmentPlan plan;
  for (std::size_t i = 0; i < input.Attachments.size(); ++i) {
    // Inline files keep their input order; the uploaded ones follow uploadedIndexes, with files
    // too large on their own first and then those moved out, largest first.
    if (std::find(uploaded.begin(), uploaded.end(), i) == uploaded.end()) plan.inlined.push_back(input.Attachments[i]);
  }
  for (const std::size_t i : uploaded) plan.uploaded.push_back(input.Attachments[i]);
  return plan;
}

const FileAttachment* firstUploaded(const MessageInput& input) {
  const std::vector<std::size_t> uploaded = uploadedIndexes(input);
  // This may be a file below the inline bound, moved out only because the files together were too
  // large. The pointer is valid as long as input's attachments are.
  return uploaded.empty() ? nullptr : &input.Attachments[uploaded.front()];
}

json::List<Recipient> toRecipients(const std::vector<std::string>& addresses) {
  json::List<Recipient> recipients;
  for (const std::string& address : addresses) recipients.push_back(Recipient{EmailAddress{"", address}});
  return recipients;
}

std::vector<inlineAttachment> buildAttachments(const std::vector<FileAttachment>& attachments) {
  std::vector<inlineAttachment> out;
  for (const FileAttachment& a : attachments) {
    const std::uint64_t length = contentLength(a);
    // The length counts Size as well as the bytes held, so a file read only in part is refused
    // here instead of being sent cut short.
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

// The attachments come as a separate argument so that a draft can be built with the plan's inline
// files only, while the rest of input is used unchanged.
outgoingMessage buildMessage(const MessageInput& input, const std::vector<FileAttachment>& attachments) {
  outgoingMessage message;
  message.Subject = input.Subject;
  message.Body = ItemBody{input.ContentType.empty() ? std::string("Text") : input.ContentType, input.Body};
  message.ToRecipients = toRecipients(input.To);
  message.CcRecipients = toRecipients(input.Cc);
  message.BccRecipients = toRecipients(input.Bcc);
  message.Attachments = buildAttachments(attachments);
  return message;
}

void Mail::SendMail(const MessageInput& input, const UploadTally& tally) const {
  requireRecipients(input.To);
  const AttachmentPlan plan = planAttachments(input);
  if (plan.uploaded.empty()) {
    client_.Do("POST", "/me/sendMail", sendMailRequest{buildMessage(input, plan.inlined), input.SaveToSentItems},
               kNoResult);
    return;
  }
  // Checked before the draft is created, so a refusal leaves nothing behind in the mailbox.
  if (!input.SaveToSentItems) {
    throw support::Error("a message not to be saved cannot be sent: attachment " +
                         support::quote(plan.uploaded.front().Name) +
                         " goes up through a draft, and a sent draft is always kept in Sent Items");
  }
  const Message draft = draftWithUploads(input, plan, tally);
  try {
    SendDraft(draft.ID);
  } catch (const support::Error& e) {
    throw support::Error("sending draft " + support::quote(draft.ID) + " (kept in Drafts): ", e);
  }
}

Message Mail::CreateDraft(const MessageInput& input, const UploadTally& tally) const {
  requireRecipients(input.To);
  return draftWithUploads(input, planAttachments(input), tally);
}

Message Mail::draftWithUploads(const MessageInput& input, const AttachmentPlan& plan,
                               const UploadTally& tally) const {
  Message draft;
  client_.Do("POST", "/me/messages", buildMessage(input, plan.inlined), draft);
  if (plan.uploaded.empty()) return draft;
  // The upload path is built from the ID, so without one no session can be opened.
  if (draft.ID.empty()) throw support::Error("the draft came back without an ID; its attachments were not uploaded");
  const std::string path = "/me/messages/" + pathSegment(draft.ID, "message ID") + "/attachments/createUploadSession";
  for (const FileAttachment& a : plan.uploaded) {
    try {
      uploadSession session;
      attachmentItem item;
      item.Name = a.Name;
      // UploadSource takes its size from contentLength too, so the size declared for the session
      // matches the total in each Content-Range.
      item.Size = static_cast<std::int64_t>(contentLength(a));
      item.ContentType = a.ContentType.empty() ? std::string("application/octet-stream") : a.ContentType;
      client_.Do("POST", path, uploadSessionRequest{item}, session);
      if (session.UploadUrl.empty()) throw support::Error("the upload session came back without an upload URL");
      uploadRanges(client_, session.UploadUrl, a, tally);
    } catch (const support::Error& e) {
      // The first failing file ends the loop: files before it are already on the draft, and those
      // after it are not tried.
      throw support::Error("uploading attachment " + support::quote(a.Name) + " to draft " +
                               support::quote(draft.ID) + " (kept in Drafts, not sent): ",
                           e);
    }
  }
  // This is the record Graph returned at creation, before the uploads; it is not read again
  // afterwards.
  return draft;
}

void Mail::SendDraft(const std::string& id) const {
  client_.Do("POST", "/me/messages/" + pathSegment(id, "message ID") + "/send", kNoBody, kNoResult);
}

Message Mail::ReplyDraft(const std::string& id, const std::string& comment, bool replyAll) const {
  const std::string path =
      "/me/messages/" + pathSegment(id, "message ID") + (replyAll ? "/createReplyAll" : "/createReply");
  Message draft;
  // An empty comment sends no body at all, rather than a body with an empty comment in it.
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
