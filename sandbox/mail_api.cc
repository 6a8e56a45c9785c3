// Messages: listing with $filter/$search/$orderby/$select, reading, drafts,
// sending, replies and forwards, moves, copies, updates, deletes, attachments.

#include <algorithm>
#include <cctype>

#include "sandbox/mail.h"
#include "sandbox/odata.h"
#include "sandbox/resources.h"
#include "sandbox/router.h"
#include "support/utf8.h"

namespace velmora::sandbox {
namespace {

// --- listing

Value sortValue(const Message& m, const std::string& property) {
  // For a given property the result has the same type for every message, either an integer or a
  // string, because the comparison in listMessages handles just those two. Flags are therefore
  // widened to integers, and text is lowered so that case does not affect the order.
  if (property == "receivedDateTime") return Value(m.received);
  if (property == "sentDateTime") return Value(m.sent);
  if (property == "createdDateTime") return Value(m.created);
  if (property == "lastModifiedDateTime") return Value(m.modified);
  if (property == "isRead") return Value(static_cast<std::int64_t>(m.isRead));
  if (property == "hasAttachments") return Value(static_cast<std::int64_t>(!m.attachments.empty()));
  if (property == "importance") {
    // Ranked 0, 1 and 2, since alphabetical order would put "high" before "low".
    return Value(static_cast<std::int64_t>(m.importance == "low" ? 0 : m.importance == "normal" ? 1 : 2));
  }
  if (property == "from/emailAddress/name") return Value(support::toLower(m.from ? m.from->name : ""));
  if (property == "from/emailAddress/address") return Value(support::toLower(m.from ? m.from->address : ""));
  // Subject is the fallback, so a name added to sortableProperties without a branch here would
  // silently sort by subject.
  return Value(support::toLower(m.subject));
}

const std::vector<std::string>& sortableProperties() {
  static const std::vector<std::string> kNames = {
      "receivedDateTime", "sentDateTime", "createdDateTime", "lastModifiedDateTime", "subject", "importance",
      "isRead", "hasAttachments", "from/emailAddress/name", "from/emailAddress/address"};
  return kNames;
}

Response listMessages(Call& c, const Folder* folder) {
  // A null folder means the whole mailbox. Options are parsed and conflicts refused first, then
  // the list is filtered, sorted and cut to a page.
  const Request& r = c.request;
  allowOptions(r, {"$top", "$skip", "$select", "$filter", "$orderby", "$search", "$skiptoken"});
  const Selection select = parseSelect(r, messageProperties(), "microsoft.graph.message");
  const Page page = readPage(r, 10, 1000);
  const auto search = r.param("$search");
  const auto filterText = r.param("$filter");
  std::vector<SortKey> order = parseOrderBy(r, sortableProperties(), "microsoft.graph.message");
  if (search && !order.empty()) {
    fail(400, "BadRequest", "The query parameter '$orderBy' is not supported with '$search'.");
  }
  if (search && filterText) {
    fail(400, "BadRequest", "The query parameter '$filter' is not supported with '$search'.");
  }

  // These are pointers to the stored messages; the erase steps below shorten this list and leave
  // the mailbox alone.
  std::vector<Message*> messages = folder != nullptr ? c.box.messagesIn(folder->id) : c.box.allMessages();
  if (filterText) {
    const MessageFilter filter = parseMessageFilter(*filterText);
    // Exchange sorts on an index: the sort properties must lead the filter in the same order.
    std::vector<std::string> leading;
    // Collects the distinct filter properties in the order in which they first appear, so a range
    // on one date counts once.
    for (const auto& p : filter.properties) {
      if (std::none_of(leading.begin(), leading.end(), [&](const auto& l) { return equalsIgnoreCase(l, p); })) {
        leading.push_back(p);
      }
    }
    for (size_t i = 0; i < order.size(); ++i) {
      // With a filter on isRead then receivedDateTime, sorting by receivedDateTime fails because
      // isRead leads; with the filter terms swapped it passes. More sort keys than filter
      // properties also fail.
      if (i >= leading.size() || !equalsIgnoreCase(leading[i], order[i].property)) {
        fail(400, "InefficientFilter", "The restriction or sort order is too complex for this operation.");
      }
    }
    std::erase_if(messages, [&](const Message* m) { return !filter.matches(*m); });
  }
  if (search) {
    const auto matches = parseMessageSearch(*search);
    std::erase_if(messages, [&](const Message* m) { return !matches(*m); });
  }
  // The default order is added only now. Any earlier and it would trip the $search refusal and the
  // filter check above, though the client asked for no sorting.
  if (order.empty()) order.push_back({"receivedDateTime", true});
  std::stable_sort(messages.begin(), messages.end(), [&](const Message* a, const Message* b) {
    for (const auto& key : order) {
      const Value x = sortValue(*a, key.property), y = sortValue(*b, key.property);
      // Equal keys must move on to the next one: otherwise a descending key would report both a
      // before b and b before a, which std::stable_sort does not allow. Messages equal on all keys
      // keep the mailbox's order.
      if (x == y) continue;
      const bool less = x.is<std::int64_t>() ? x.as<std::int64_t>() < y.as<std::int64_t>()
                                              : x.as<std::string>() < y.as<std::string>();
      return key.descending ? !less : less;
    }
    return false;
  });

  std::vector<Object> items;
  const size_t end = std::min(messages.size(), page.skip + page.top);
  // The list has the full result's length so that positions match the page. With 25 messages, skip
  // 20 and top 10, entries 20 to 24 are rendered and the rest stay empty objects. A skip past the
  // end renders nothing.
  items.resize(messages.size());  // only the page's own items are rendered
  for (size_t i = page.skip; i < end; ++i) items[i] = project(messageJson(c, *messages[i]), select);
  return pageResponse(c, folder != nullptr ? "me/mailFolders('" + folder->id + "')/messages" : "me/messages",
                      items, page);
}

Response getMessage(Call& c, const Message& m) {
  // The message is const here: reading it does not mark it as read.
  allowOptions(c.request, {"$select"});
  const Selection select = parseSelect(c.request, messageProperties(), "microsoft.graph.message");
  Object body = project(messageJson(c, m), select);
  body["@odata.context"] = c.context("messages/$entity");
  return jsonResponse(200, body);
}

Response messageAnswer(Call& c, int status, const Message& m) {
  Object body = messageJson(c, m);
  body["@odata.context"] = c.context("messages/$entity");
  return jsonResponse(status, body);
}

// --- changes

Response patchMessage(Call& c, Message& m) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.message");
  body.allowOnly({"isRead", "categories", "subject", "body", "toRecipients", "ccRecipients", "bccRecipients",
                  "replyTo", "importance", "flag", "inferenceClassification", "isDeliveryReceiptRequested",
                  "isReadReceiptRequested"});
  // Sent or received mail still accepts changes such as isRead, categories, importance and flag.
  // Testing for presence means that even resending the current subject is refused.
  if (!m.isDraft) {
    for (const char* draftOnly : {"subject", "body", "toRecipients", "ccRecipients", "bccRecipients", "replyTo"}) {
      if (body.has(draftOnly)) {
        fail(400, "ErrorInvalidPropertyUpdateSentMessage",
             std::string("Update operation for the property '") + draftOnly +
                 "' is allowed only on draft messages.");
      }
    }
  }
  // All changes go to a copy, since a bad field may be found after others were applied. The stored
  // message is replaced only once everything has been accepted.
  Message updated = m;
  readMessageFields(body, updated);
  if (const auto read = body.boolean("isRead")) updated.isRead = *read;
  if (const Object* flag = body.object("flag")) {
    const Body f(*flag, "microsoft.graph.followupFlag");
    f.allowOnly({"flagStatus"});
    // A flag object without a status clears the flag. The values are matched with exact case,
    // unlike importance.
    const std::string status = f.string("flagStatus").value_or("notFlagged");
    if (status != "notFlagged" && status != "flagged" && status != "complete") {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + status + "' to the expected type 'microsoft.graph.followupFlagStatus'.");
    }
    updated.flagStatus = status;
  }
  updated.modified = c.now;
  m = std::move(updated);
  // Handlers that edit a stored message in place, this one and the two that add or delete
  // attachments, call touch after the change.
  c.box.touch(m);
  return messageAnswer(c, 200, m);
}

Response deleteMessage(Call& c, Message& m) {
  // Deletion has two stages: the first moves the message to Deleted Items, and deleting it again
  // there removes it for good. The folder is compared by id, the form that messages store.
  Folder& deleted = c.box.folder("deleteditems");
  if (m.folderId == deleted.id) {
    c.box.removeMessage(m.id);
  } else {
    c.box.moveMessage(m.id, deleted.id).modified = c.now;
  }
  return emptyResponse(204);
}

Response moveOrCopy(Call& c, Message& m, bool copy) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.message");
  body.allowOnly({"destinationId"});
  const auto destination = body.string("destinationId");
  if (!destination || destination->empty()) {
    fail(400, "ErrorInvalidParameter", "The value of the parameter 'DestinationId' is empty.");
  }
  // The destination is looked up before anything changes, ahead of both the copy and the move.
  Folder& target = c.box.folder(*destination);
  if (copy) {
    Message duplicate = m;
    // The copy must not share ids with its source, neither its own nor those of its attachments.
    // Received and sent times are kept, so it sorts beside the source in a listing by date.
    duplicate.id.clear();
    duplicate.folderId = target.id;
    duplicate.created = duplicate.modified = c.now;
    for (auto& a : duplicate.attachments) a.id.clear();
    return messageAnswer(c, 201, c.box.addMessage(std::move(duplicate)));
  }
  // Continue with the reference that moveMessage returns, not with m.
  Message& moved = c.box.moveMessage(m.id, target.id);
  moved.modified = c.now;
  return messageAnswer(c, 201, moved);
}

// --- composing

Response createDraft(Call& c, const Folder& folder) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.message");
  body.allowOnly({"subject", "body", "toRecipients", "ccRecipients", "bccRecipients", "replyTo", "importance",
                  "categories", "attachments", "flag", "isDeliveryReceiptRequested", "isReadReceiptRequested"});
  // A draft may lack recipients and even a subject; recipients are demanded only on the paths that
  // send. The folder comes from the route, so a draft can be created outside Drafts.
  Message m = newDraft(c);
  m.folderId = folder.id;
  readMessageFields(body, m);
  return messageAnswer(c, 201, c.box.addMessage(std::move(m)));
}

Response sendMail(Call& c) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.sendMail");
  body.allowOnly({"message", "saveToSentItems"});
  const Object* message = body.object("message");
  if (message == nullptr) fail(400, "ErrorInvalidParameter", "The 'message' parameter is required.");
  const Body fields(*message, "microsoft.graph.message");
  fields.allowOnly({"subject", "body", "toRecipients", "ccRecipients", "bccRecipients", "replyTo", "importance",
                    "categories", "attachments", "isDeliveryReceiptRequested", "isReadReceiptRequested"});
  // The message exists only in memory until deliver runs, so a bad field or a missing recipient
  // leaves the mailbox as it was.
  Message m = newDraft(c);
  readMessageFields(fields, m);
  requireRecipients(m);
  // Without saveToSentItems a copy is kept. With false, a message not addressed to the user is
  // accepted and leaves no trace.
  deliver(c, std::move(m), body.boolean("saveToSentItems").value_or(true));
  return emptyResponse(202);
}

Response sendDraft(Call& c, Message& m) {
  if (!m.isDraft) fail(400, "ErrorInvalidOperation", "Only draft messages can be sent.");
  // Checked before the draft is removed, so a refused draft stays where it is.
  requireRecipients(m);
  // m refers to the stored draft, which removeMessage destroys, so the content has to be copied
  // out first. After that line m must not be used.
  Message sent = m;
  c.box.removeMessage(m.id);
  // The sent message does not keep the draft's id, so a client cannot go on using the old one to
  // find it.
  sent.id.clear();
  for (auto& a : sent.attachments) a.id.clear();
  deliver(c, std::move(sent), true);
  return emptyResponse(202);
}

enum class Answer { kReply, kReplyAll, kForward };

// The body of createReply and its kin: {"comment": .., "message": {..}} (forward also "toRecipients").
Message answerDraft(Call& c, const Message& original, Answer kind) {
  Object raw;
  // A missing body is fine and stands for an empty object, which yields the plain reply or
  // forward.
  if (!c.request.body.empty()) raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.message");
  // Top-level toRecipients is accepted for forwards alone; for replies allowOnly refuses it, so
  // the override further down never applies to them.
  if (kind == Answer::kForward) {
    body.allowOnly({"comment", "message", "toRecipients"});
  } else {
    body.allowOnly({"comment", "message"});
  }
  const std::string comment = body.string("comment").value_or("");
  // Later steps win: first the derived draft, then top-level toRecipients, then the members of
  // message, and the comment last. If both places name recipients, those inside message are used.
  Message m = kind == Answer::kForward ? forwardOf(c, original) : replyOf(c, original, kind == Answer::kReplyAll);
  if (const Value* to = body.get("toRecipients")) m.to = readRecipients(*to, "toRecipients");
  if (const Object* message = body.object("message")) {
    const Body fields(*message, "microsoft.graph.message");
    fields.allowOnly({"subject", "body", "toRecipients", "ccRecipients", "bccRecipients", "replyTo", "importance",
                      "categories", "attachments"});
    // A body given here replaces the quoted original, so there would be no quote left for the
    // comment to stand above.
    if (fields.has("body") && !comment.empty()) {
      fail(400, "ErrorInvalidRequest",
           "Specify either the comment or the body property of the message, not both.");
    }
    readMessageFields(fields, m);
  }
  if (!comment.empty()) prependComment(m, comment);
  return m;
}

Response createAnswer(Call& c, Message& original, Answer kind) {
  // Recipients are not required, so createForward can store a forward that has none yet. The
  // original message is left unchanged.
  Message m = answerDraft(c, original, kind);
  m.folderId = c.box.folder("drafts").id;
  return messageAnswer(c, 201, c.box.addMessage(std::move(m)));
}

Response sendAnswer(Call& c, Message& original, Answer kind) {
  Message m = answerDraft(c, original, kind);
  // This mostly concerns forwards, which start without recipients. A reply can fail too, for
  // instance to one's own message that had no to line and no reply-to.
  requireRecipients(m);
  deliver(c, std::move(m), true);
  return emptyResponse(202);
}

// --- attachments

// Whether the selection asks for the content (base64 of the whole file, made only when wanted).
bool wantsContent(const Selection& select) {
  return select.all() || std::find(select.names.begin(), select.names.end(), "contentBytes") != select.names.end();
}

// The reference points into the message's vector and is valid only until attachments are added or
// removed. notFound must not return, as no value follows it.
FileAttachment& attachmentOf(Message& m, const std::string& id) {
  for (auto& a : m.attachments) {
    if (a.id == id) return a;
  }
  notFound();
}

Response listAttachments(Call& c, Message& m) {
  allowOptions(c.request, {"$select", "$top", "$skip"});
  const Selection select = parseSelect(c.request, attachmentProperties(), "microsoft.graph.attachment");
  const Page page = readPage(c.request, 1000, 1000);
  std::vector<Object> items;
  // The base64 text is produced only if the selection includes it, which matters because every
  // attachment is rendered here, not just those on the page.
  for (const auto& a : m.attachments) items.push_back(project(attachmentJson(a, wantsContent(select)), select));
  return pageResponse(c, "me/messages('" + m.id + "')/attachments", items, page);
}

Response getAttachment(Call& c, Message& m) {
  allowOptions(c.request, {"$select"});
  const Selection select = parseSelect(c.request, attachmentProperties(), "microsoft.graph.attachment");
  // Argument 0 is the message id, already used by onMessage; argument 1 is the attachment id.
  Object body = project(attachmentJson(attachmentOf(m, c.arg(1)), wantsContent(select)), select);
  body["@odata.context"] = c.context("messages('" + m.id + "')/attachments/$entity");
  return jsonResponse(200, body);
}

// The raw content, streamed from the stored bytes; in a batch, copied into the answer.
Response attachmentValue(Call& c, Message& m) {
  const FileAttachment& a = attachmentOf(m, c.arg(1));
  Response r;
  if (c.request.inBatch) {
    r.body = a.bytes();
  } else {
    // Sharing the pointer keeps the bytes alive while they are sent, even if the attachment is
    // deleted meanwhile.
    r.shared = a.content;
  }
  r.contentType = a.contentType.empty() ? "application/octet-stream" : a.contentType;
  return r;
}

Response addAttachment(Call& c, Message& m) {
  if (!m.isDraft) fail(400, "ErrorInvalidOperation", "Attachments can be added to draft messages only.");
  const Object raw = Body::parse(c.request);
  FileAttachment a = readAttachment(Value(raw), c.now);
  // The id is set here because the message is already stored and does not pass through addMessage
  // again.
  a.id = c.box.newId('A');
  m.attachments.push_back(a);
  m.modified = c.now;
  c.box.touch(m);
  // The answer includes the content, so the client gets back in base64 the bytes it uploaded.
  Object body = attachmentJson(a, true);
  body["@odata.context"] = c.context("messages('" + m.id + "')/attachments/$entity");
  return jsonResponse(201, body);
}

Response deleteAttachment(Call& c, Message& m) {
  // Called for its not-found answer alone: erasing an unknown id would remove nothing and still
  // end in 204.
  attachmentOf(m, c.arg(1));
  std::erase_if(m.attachments, [&](const FileAttachment& a) { return a.id == c.arg(1); });
  m.modified = c.now;
  c.box.touch(m);
  return emptyResponse(204);
}

using MessageHandler = Response (*)(Call&, Message&);

// Looks up the message named by the first placeholder and hands the handler a reference to the
// stored object, so changes take effect directly. The parameter is a plain function pointer, so
// lambdas passed in cannot capture anything.
Router::Handler onMessage(MessageHandler handler) {
  return [handler](Call& c) { return handler(c, c.box.message(c.arg(0))); };
}

}  // namespace

// Each {} in a path becomes an argument counted from 0, so the handlers' arg numbers depend on the
// placeholder order here.
void addMailRoutes(Router& router) {
  router.add("GET", "me/messages", [](Call& c) { return listMessages(c, nullptr); });
  router.add("POST", "me/messages", [](Call& c) { return createDraft(c, c.box.folder("drafts")); });
  router.add("GET", "me/mailFolders/{}/messages", [](Call& c) { return listMessages(c, &c.box.folder(c.arg(0))); });
  router.add("POST", "me/mailFolders/{}/messages", [](Call& c) { return createDraft(c, c.box.folder(c.arg(0))); });
  router.add("GET", "me/mailFolders/{}/messages/{}", [](Call& c) {
    const Folder& f = c.box.folder(c.arg(0));
    const Message& m = c.box.message(c.arg(1));
    // A message that exists in another folder counts as not found. The ids are compared because
    // the path may name the folder by a word such as "inbox".
    if (m.folderId != f.id) notFound();
    return getMessage(c, m);
  });
  router.add("POST", "me/sendMail", sendMail);

  // getMessage takes a const message and so does not fit MessageHandler; the lambda adapts it.
  router.add("GET", "me/messages/{}", onMessage([](Call& c, Message& m) { return getMessage(c, m); }));
  router.add("PATCH", "me/messages/{}", onMessage(patchMessage));
  router.add("DELETE", "me/messages/{}", onMessage(deleteMessage));
  router.add("POST", "me/messages/{}/move", onMessage([](Call& c, Message& m) { return moveOrCopy(c, m, false); }));
  router.add("POST", "me/messages/{}/copy", onMessage([](Call& c, Message& m) { return moveOrCopy(c, m, true); }));
  router.add("POST", "me/messages/{}/send", onMessage(sendDraft));
  router.add("POST", "me/messages/{}/createReply",
             onMessage([](Call& c, Message& m) { return createAnswer(c, m, Answer::kReply); }));
  router.add("POST", "me/messages/{}/createReplyAll",
             onMessage([](Call& c, Message& m) { return createAnswer(c, m, Answer::kReplyAll); }));
  router.add("POST", "me/messages/{}/createForward",
             onMessage([](Call& c, Message& m) { return createAnswer(c, m, Answer::kForward); }));
  router.add("POST", "me/messages/{}/reply",
             onMessage([](Call& c, Message& m) { return sendAnswer(c, m, Answer::kReply); }));
  router.add("POST", "me/messages/{}/replyAll",
             onMessage([](Call& c, Message& m) { return sendAnswer(c, m, Answer::kReplyAll); }));
  router.add("POST", "me/messages/{}/forward",
             onMessage([](Call& c, Message& m) { return sendAnswer(c, m, Answer::kForward); }));
  router.add("GET", "me/messages/{}/attachments", onMessage(listAttachments));
  router.add("POST", "me/messages/{}/attachments", onMessage(addAttachment));
  router.add("GET", "me/messages/{}/attachments/{}", onMessage(getAttachment));
  router.add("DELETE", "me/messages/{}/attachments/{}", onMessage(deleteAttachment));
  router.add("GET", "me/messages/{}/attachments/{}/$value", onMessage(attachmentValue));
}

}  // namespace velmora::sandbox
