#pragma once
// The mail operations of a Graph client: messages, composing, attachments,
// single-message and bulk actions, folders, automatic replies and delta
// synchronisation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/client.h"
#include "graph/messages.h"
#include "graph/records_mail.h"
#include "json/value.h"

namespace velmora::graph {

struct AttachmentPlan;

// What one delta synchronisation found: the new or changed messages and the IDs
// of removed ones, each in answer order and null when empty, and the delta link
// that resumes from here (empty when no page carried one).
struct DeltaChanges {
  json::List<Message> Messages;
  json::List<std::string> Removed;
  std::string Token;
};

// Whether entry i of a delta page tells of a removed message, read from its
// parsed view as reading the entry would read it; its ID (empty when it has
// none) is then put in id.
bool removedMessageID(const json::Items<deltaMessage>& items, std::size_t i, std::string& id);

// Where an attachment's content goes when it is streamed, piece by piece as it arrives.
class ContentSink {
 public:
  virtual ~ContentSink() = default;
  // Takes the next piece; throws support::Error to end the download with that error.
  virtual void write(std::string_view piece) = 0;
};

// The declared size (Graph's "size") from which an attachment is downloaded by
// streaming its raw content rather than read whole as JSON: 4 MiB. Below it
// the base64 answer and the decoded bytes (about 2.4 times the size) are held.
inline constexpr std::int64_t kStreamedAttachmentSize = std::int64_t{4} << 20;

// The mail operations, each made of requests of client.
class Mail {
 public:
  explicit Mail(const Client& client) : client_(client) {}
  // The face keeps a reference: it cannot be made from a client about to go.
  explicit Mail(const Client&& client) = delete;

  // Messages (messages.cc).

  // The messages of the mailbox, or of folder when not empty, newest first unless
  // searching; at most limit when limit is above zero. Throws "a search cannot be
  // combined with a filter" before any request when both are given.
  json::List<Message> ListMessages(const std::string& folder, const std::string& search, std::int64_t limit,
                                   const MessageFilter& filter) const;
  // The same, page by page.
  void ListMessages(const std::string& folder, const std::string& search, std::int64_t limit,
                    const MessageFilter& filter, const PageConsumer<Message>& consume) const;
  // The IDs of the messages that ListMessages returns for the same arguments, in
  // the same order, from the same requests; only the IDs are decoded.
  // tally, when given, is told each page's number of IDs as it is taken.
  std::vector<std::string> ListMessageIDs(const std::string& folder, const std::string& search, std::int64_t limit,
                                          const MessageFilter& filter, const PageTally& tally = {}) const;
  // One message with its body.
  Message GetMessage(const std::string& id) const;

  // Sending, drafts, replies and forwards (compose.cc).

  // Sends a new message (POST /me/sendMail). Throws "a message needs at least
  // one recipient" when input.To is empty, then the attachment errors of
  // planAttachments, both before any request. When files go through upload
  // sessions the message is stored as a draft, they are uploaded to it and the
  // draft is sent; SaveToSentItems false is then refused before any request
  // ("a message not to be saved cannot be sent: ..."). A failed upload or send
  // leaves the draft in Drafts and names it in the error. tally, when given, is
  // told of each uploaded file's progress.
  void SendMail(const MessageInput& input, const UploadTally& tally = {}) const;
  // Stores a new message as a draft and returns it, its large files uploaded;
  // checks as SendMail.
  Message CreateDraft(const MessageInput& input, const UploadTally& tally = {}) const;
  // Sends a stored draft; the request carries no body.
  void SendDraft(const std::string& id) const;
  // Creates the reply (to all when replyAll) to message id as a draft and
  // returns it; an empty comment sends no request body at all.
  Message ReplyDraft(const std::string& id, const std::string& comment, bool replyAll) const;
  // Creates the forward of message id to the addresses as a draft and returns
  // it; throws "a message needs at least one recipient" for no address.
  Message ForwardDraft(const std::string& id, const std::string& comment, const std::vector<std::string>& to) const;

  // Attachments (attachments.cc).

  // The attachments of a message without their content, from the first page
  // only: an empty list as Graph's page holds one, absent when it holds none.
  json::List<Attachment> ListAttachments(const std::string& messageID) const;
  // One attachment with its content.
  Attachment GetAttachment(const std::string& messageID, const std::string& attachmentID) const;
  // One attachment without its content: the listing's properties only.
  Attachment GetAttachmentInfo(const std::string& messageID, const std::string& attachmentID) const;
  // Streams a file attachment's raw content (its "$value") into sink as it
  // arrives and returns how many bytes it took; nothing of it is held. An
  // answer longer than bound bytes (the attachment's declared size) ends with
  // "http request: GET ...: attachment content larger than its declared size of
  // %d bytes"; an error the sink throws ends it as it is.
  std::uint64_t StreamAttachment(const std::string& messageID, const std::string& attachmentID, std::uint64_t bound,
                                 ContentSink& sink) const;

  // Single-message actions (message_actions.cc). The ID travels as one path segment.

  // Deletes the message (Graph moves it to Deleted Items); the answer is not read.
  void DeleteMessage(const std::string& id) const;
  // Moves the message to destination, a folder ID or well-known name; the moved message.
  Message MoveMessage(const std::string& id, const std::string& destination) const;
  // Sets the message's read state; the updated message.
  Message MarkRead(const std::string& id, bool read) const;
  // Replaces the message's categories (always sent as an array, [] when empty); the updated message.
  Message SetCategories(const std::string& id, const std::vector<std::string>& categories) const;
  // One batch request per ID, in order, with IDs "0", "1", ... numbered over
  // the whole list and a path relative to the version root: the request that
  // MoveMessage, MarkRead, DeleteMessage or SetCategories sends for it. A
  // categorize change reads each message first (one at a time; the first failed
  // read throws) and tells onRead, when given, how many have been read. Throws
  // "unknown bulk action: X" for another action, before any request.
  std::vector<BatchRequest> BulkRequests(const std::vector<std::string>& ids, const BulkChange& change,
                                         const std::function<void(std::size_t read)>& onRead = {}) const;

  // Folders (folders.cc).

  // The top-level folders of the mailbox, in Graph's order, 100 per page.
  json::List<MailFolder> ListFolders() const;
  // The same, page by page.
  void ListFolders(const PageConsumer<MailFolder>& consume) const;
  // A new top-level folder named name; throws "folder name is required" before
  // any request when name is empty.
  MailFolder CreateFolder(const std::string& name) const;

  // Automatic replies (mailbox_settings.cc).

  // The current automatic-replies setting.
  AutomaticRepliesSetting GetAutoReply() const;
  // Enables automatic replies: always, or scheduled when start and end are both
  // given (zone "UTC" when empty). An empty external message repeats the internal
  // one, an empty audience is "all". Throws "automatic replies need a reply
  // message" before any request when the internal message is empty.
  AutomaticRepliesSetting SetAutoReply(const std::string& internal, const std::string& external,
                                       const std::string& audience, const std::string& start, const std::string& end,
                                       const std::string& timeZone) const;
  // Turns automatic replies off, sending the status alone.
  AutomaticRepliesSetting DisableAutoReply() const;

  // Delta synchronisation (delta.cc).

  // The changes of a folder since token (a delta link from an earlier call, sent
  // unchanged; folder is then ignored), or its whole content when token is empty;
  // folder empty means the inbox. Every page is fetched before anything is
  // returned, each request asking for pages of up to 100 entries. tally, when
  // given, is told each page's number of entries as it is taken.
  DeltaChanges DeltaMessages(const std::string& folder, const std::string& token, const PageTally& tally = {}) const;
  // The same walk page by page: consume is handed each page's entries, changed
  // and removed messages as they come (see removedMessageID), valid during the
  // call; returns the delta link of the last page that carried one. A failing
  // page or the page bound throws.
  std::string WalkDeltaMessages(const std::string& folder, const std::string& token,
                                const PageConsumer<deltaMessage>& consume) const;

 private:
  // Stores the draft with the plan's inline files, then uploads the others to it.
  Message draftWithUploads(const MessageInput& input, const AttachmentPlan& plan, const UploadTally& tally) const;
  // Writes setting (its empty fields left out as its declaration says) under
  // "automaticRepliesSetting" and returns the setting as Graph answers it.
  AutomaticRepliesSetting patchAutoReply(const AutomaticRepliesSetting& setting) const;

  const Client& client_;
};

}  // namespace velmora::graph
