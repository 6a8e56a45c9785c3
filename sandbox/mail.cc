/*
 * Builds messages from request bodies, derives replies and forwards from stored ones, and files
 * the copies of sent mail. readMessageFields writes onto a message the caller already holds, often
 * one from newDraft, and passes each attachment through readAttachment to decodeBase64. replyOf
 * and forwardOf also begin with newDraft and get their body from quoted, whose opening tags
 * prependComment later looks for. Only deliver stores anything here; drafts go back to the caller,
 * who sets the folder and adds them to the mailbox.
 */
#include "sandbox/mail.h"

#include <algorithm>

#include "support/utf8.h"

namespace velmora::sandbox {
namespace {

bool sameAddress(const std::string& a, const std::string& b) {
  return support::toLower(a) == support::toLower(b);
}

// The prefix is compared without regard to case, so it does not pile up: with "RE", "Hello"
// becomes "RE: Hello" while "re: Hello" is returned unchanged.
std::string prefixed(const std::string& prefix, const std::string& subject) {
  const std::string p = prefix + ": ";
  if (subject.size() >= p.size() && equalsIgnoreCase(subject.substr(0, p.size()), p)) return subject;
  return p + subject;
}

std::string names(const std::vector<Address>& list) {
  std::string out;
  for (const auto& a : list) {
    if (!out.empty()) out += "; ";
    out += a.name.empty() ? a.address : a.name;
  }
  return out;
}

// Outlook's header block above a quoted message.
std::string quoted(const Message& original) {
  std::string header = "<div id=\"divRplyFwdMsg\"><hr style=\"display:inline-block;width:98%\">";
  // A draft may have no sender yet, which leaves this line blank. The name and address are escaped
  // together, so the angle brackets around the address show as text.
  header += "<b>From:</b> " +
            htmlText(original.from ? original.from->name + " <" + original.from->address + ">" : std::string()) +
            "<br>";
  header += "<b>Sent:</b> " + isoZ(original.sent) + "<br>";
  header += "<b>To:</b> " + htmlText(names(original.to)) + "<br>";
  if (!original.cc.empty()) header += "<b>Cc:</b> " + htmlText(names(original.cc)) + "<br>";
  header += "<b>Subject:</b> " + htmlText(original.subject) + "<br></div><br>";
  // An HTML body is already markup and goes in unchanged; a plain one is escaped first, or its
  // special characters would be read as tags.
  const std::string body = original.html ? original.body : "<div>" + htmlText(original.body) + "</div>";
  // Keep the opening html and body tags exactly as they are: prependComment matches them to place
  // the comment inside the document.
  return "<html><body><div><br></div>" + header + body + "</body></html>";
}

}  // namespace

// Carriage returns are dropped and line feeds become breaks, so a CRLF pair gives one break, not
// two. Other bytes pass through, which keeps UTF-8 sequences whole.
std::string htmlText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "<br>"; break;
      case '\r': break;
      default: out += c;
    }
  }
  return out;
}

// Each group of four characters packs into 24 bits. "TWE=" gives 19, 22, 4 and 0, hence 0x4D6100;
// with one pad the last byte is dropped, leaving "Ma". Empty text decodes to an empty string,
// while line breaks, spaces or a length that is not a multiple of four are refused.
std::optional<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding counts only in the last two places of the final group. Once one pad is seen
      // nothing else may follow, so "TQ=A" fails on the pad test below.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++pad;
      } else if (pad > 0 || (v[j] = value(c)) < 0) {
        return std::nullopt;
      }
    }
    const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    out += static_cast<char>((n >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

// The type is checked before the property names, so an unsupported kind of attachment is reported
// as such and not as an unknown property. The result has no id yet; addAttachment assigns one for
// attachments added singly.
FileAttachment readAttachment(const Value& value, Seconds now) {
  if (!value.is<Object>()) fail(400, "RequestBodyRead", "An attachment must be an object.");
  const Body a(value.as<Object>(), "microsoft.graph.fileAttachment");
  const auto type = a.string("@odata.type");
  if (!type) {
    fail(400, "RequestBodyRead",
         "An attachment needs its type: \"@odata.type\": \"#microsoft.graph.fileAttachment\".");
  }
  if (*type != "#microsoft.graph.fileAttachment" && *type != "microsoft.graph.fileAttachment") {
    fail(400, "RequestBodyRead", "The sandbox serves file attachments only, not '" + *type + "'.");
  }
  a.allowOnly({"name", "contentType", "contentBytes", "isInline", "contentId", "size", "lastModifiedDateTime"});
  FileAttachment out;
  out.name = a.string("name").value_or("");
  if (out.name.empty()) fail(400, "ErrorInvalidParameter", "An attachment must have a name.");
  out.contentType = a.string("contentType").value_or("application/octet-stream");
  const auto bytes = a.string("contentBytes");
  if (!bytes) fail(400, "ErrorInvalidParameter", "The attachment '" + out.name + "' has no contentBytes.");
  auto decoded = decodeBase64(*bytes);
  if (!decoded) {
    fail(400, "RequestBodyRead",
         "Cannot convert the literal for 'contentBytes' of '" + out.name + "' to the expected type 'Edm.Binary'.");
  }
  // The bytes are immutable and shared, so copying a message or forwarding it does not duplicate
  // the file content.
  out.content = std::make_shared<const std::string>(std::move(*decoded));
  out.isInline = a.boolean("isInline").value_or(false);
  out.modified = now;
  return out;
}

// Only members present in the body change m, which lets the same code fill a new draft and patch
// an old one. A failure can leave m half updated, so pass a copy when m is already stored, as
// patchMessage does.
void readMessageFields(const Body& body, Message& m) {
  if (const auto subject = body.string("subject")) m.subject = *subject;
  if (const Object* b = body.object("body")) {
    const Body itemBody(*b, "microsoft.graph.itemBody");
    itemBody.allowOnly({"contentType", "content"});
    const std::string type = itemBody.string("contentType").value_or("text");
    if (!equalsIgnoreCase(type, "text") && !equalsIgnoreCase(type, "html")) {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + type + "' to the expected type 'microsoft.graph.bodyType'.");
    }
    m.html = equalsIgnoreCase(type, "html");
    m.body = itemBody.string("content").value_or("");
  }
  // A list that is present replaces the whole old one, including recipients that replyOf worked
  // out.
  if (const Value* v = body.get("toRecipients")) m.to = readRecipients(*v, "toRecipients");
  if (const Value* v = body.get("ccRecipients")) m.cc = readRecipients(*v, "ccRecipients");
  if (const Value* v = body.get("bccRecipients")) m.bcc = readRecipients(*v, "bccRecipients");
  if (const Value* v = body.get("replyTo")) m.replyTo = readRecipients(*v, "replyTo");
  if (const auto importance = body.string("importance")) {
    const std::string i = lower(*importance);
    if (i != "low" && i != "normal" && i != "high") {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + *importance + "' to the expected type 'microsoft.graph.importance'.");
    }
    // Stored in lower case because sortValue compares against lower-case names.
    m.importance = i;
  }
  if (body.has("categories")) {
    const Array* list = body.array("categories");
    if (list == nullptr) fail(400, "RequestBodyRead", "Invalid value for property 'categories': an array expected.");
    std::vector<std::string> categories;
    for (const Value& v : *list) {
      if (!v.is<std::string>()) fail(400, "RequestBodyRead", "Every category must be a string.");
      categories.push_back(v.as<std::string>());
    }
    m.categories = std::move(categories);
  }
  if (const Array* attachments = body.array("attachments")) {
    // Attachments are appended, not replaced, so those a forward inherited stay. They take their
    // time from m.modified, which must be set beforehand.
    for (const Value& v : *attachments) m.attachments.push_back(readAttachment(v, m.modified));
  }
}

Message newDraft(const Call& c) {
  Message m;
  m.isDraft = true;
  m.isRead = true;
  m.created = m.modified = m.received = m.sent = c.now;
  // substr throws if the new id has fewer than six characters, so newId must keep its ids longer
  // than that prefix.
  m.conversationId = "AAQkAG" + c.box.newId('C').substr(6);
  return m;
}

void requireRecipients(const Message& m) {
  if (m.to.empty() && m.cc.empty() && m.bcc.empty()) {
    fail(400, "ErrorInvalidRecipients", "At least one recipient is required, but none were found.");
  }
}

// However many of the user's addresses match, the inbox gets one copy. With save off and no match,
// nothing is stored. The id of m is not cleared here for the saved copy, so a caller sending a
// stored draft must clear it first.
void deliver(Call& c, Message m, bool save) {
  m.isDraft = false;
  m.isRead = true;
  m.from = Address{c.box.user.name, c.box.user.address};
  m.sent = m.received = m.modified = c.now;
  bool toSelf = false;
  for (const auto* list : {&m.to, &m.cc, &m.bcc}) {
    for (const auto& a : *list) toSelf = toSelf || sameAddress(a.address, c.box.user.address);
  }
  if (toSelf) {
    Message arrived = m;
    arrived.id.clear();
    arrived.isRead = false;
    // The arriving copy hides the blind recipients, even when the user was one of them; the sent
    // copy keeps them.
    arrived.bcc.clear();
    arrived.folderId = c.box.folder("inbox").id;
    for (auto& a : arrived.attachments) a.id.clear();
    c.box.addMessage(std::move(arrived));
  }
  if (save) {
    m.folderId = c.box.folder("sentitems").id;
    c.box.addMessage(std::move(m));
  }
}

// Reply-to addresses win over the sender. Replying to all on Ann's mail to the user and Bob, with
// Cy in copy, gives to Ann and Bob, cc Cy. Attachments are not carried over, unlike in forwardOf.
Message replyOf(const Call& c, const Message& original, bool all) {
  Message m = newDraft(c);
  m.conversationId = original.conversationId;
  m.subject = prefixed("RE", original.subject);
  m.html = true;
  m.body = quoted(original);
  const std::string self = c.box.user.address;
  if (!original.replyTo.empty()) {
    m.to = original.replyTo;
  } else if (original.from && !sameAddress(original.from->address, self)) {
    m.to.push_back(*original.from);
  } else {
    m.to = original.to;  // answering one's own message goes to its recipients
  }
  if (all) {
    for (const auto& a : original.to) {
      // The check runs against m.to as it grows, so an address listed twice in the original is
      // added once.
      const bool known = std::any_of(m.to.begin(), m.to.end(), [&](const Address& x) {
        return sameAddress(x.address, a.address);
      });
      if (!known && !sameAddress(a.address, self)) m.to.push_back(a);
    }
    for (const auto& a : original.cc) {
      if (!sameAddress(a.address, self)) m.cc.push_back(a);
    }
  }
  return m;
}

Message forwardOf(const Call& c, const Message& original) {
  Message m = newDraft(c);
  m.conversationId = original.conversationId;
  m.subject = prefixed("FW", original.subject);
  m.html = true;
  m.body = quoted(original);
  m.attachments = original.attachments;
  for (auto& a : m.attachments) a.id.clear();
  return m;
}

// rfind starting at position 0 is a prefix test. Any other body simply gets the block in front.
void prependComment(Message& m, const std::string& comment) {
  const std::string block = "<div>" + htmlText(comment) + "</div>";
  const std::string open = "<html><body>";
  if (m.body.rfind(open, 0) == 0) {
    m.body.insert(open.size(), block);
  } else {
    m.body = block + m.body;
  }
}

}  // namespace velmora::sandbox
