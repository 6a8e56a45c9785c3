#pragma once
// Composing mail in the sandbox: reading message fields from a request,
// drafts, replies and forwards with the quoted original, and delivery (a copy
// in Sent Items, and in the Inbox when the user wrote to themself).

#include <string>

#include "sandbox/http.h"
#include "sandbox/router.h"
#include "sandbox/store.h"

namespace velmora::sandbox {

// Applies the members of a message object (subject, body, recipients,
// importance, categories, attachments) that the body holds.
void readMessageFields(const Body& body, Message& m);
// A fileAttachment object; anything else is refused.
FileAttachment readAttachment(const Value& value, Seconds now);
// Standard base64 with padding; nullopt when malformed.
std::optional<std::string> decodeBase64(std::string_view text);

// A new, empty draft of the user's, not yet stored.
Message newDraft(const Call& c);
// Refuses a message without any recipient.
void requireRecipients(const Message& m);
// Sends m: a copy in Sent Items when save is set, a copy in the Inbox for
// each of the user's own addresses among the recipients.
void deliver(Call& c, Message m, bool save);
// The reply (to the sender, or to all) and forward drafts of original.
Message replyOf(const Call& c, const Message& original, bool all);
Message forwardOf(const Call& c, const Message& original);
// Puts the comment above the quoted text.
void prependComment(Message& m, const std::string& comment);
// Text as HTML, line breaks kept.
std::string htmlText(const std::string& text);

}  // namespace velmora::sandbox
