// Upload sessions: createUploadSession on a draft, and the upload origin's
// ranges, checked as Graph checks them.

#include <cctype>
#include <charconv>
#include <string_view>

#include "sandbox/router.h"
#include "sandbox/uploads.h"
#include "support/crypto.h"

namespace velmora::sandbox {
namespace {

// How long a session stays open after it was made.
constexpr Seconds kSessionLifetime = 6 * 3600;

// 18 bytes become 24 base64url characters, all allowed in a URL, so sessionJson puts the session
// ID and token into the link unescaped.
std::string randomId() { return support::base64UrlNoPad(support::randomBytes(18)); }

// A path segment of the upload URL: the ID's characters that may not stand in
// a segment, escaped.
std::string segmentEscaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~' || c == '=') {
      out += static_cast<char>(c);
    } else {
      // The byte becomes % and two hex digits, high half first: an apostrophe, 0x27, gives %27.
      // This keeps an ID from closing the quotes around it or adding a slash, which
      // kUploadPathPattern would not match.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Needs a non-empty uploadBase, which createUploadSession checks first. The range is the fixed
// "0-" because a new session has received nothing.
Object sessionJson(const Call& c, const UploadSession& s) {
  return Object{
      {"@odata.context", c.root() + "/$metadata#microsoft.graph.uploadSession"},
      {"uploadUrl", c.box.uploadBase + "/api/v2.0/Users('" + segmentEscaped(c.box.userId) + "')/Messages('" +
                        segmentEscaped(s.messageId) + "')/AttachmentSessions('" + s.id + "')?authtoken=" +
                        s.authToken},
      {"expirationDateTime", isoZ(s.expires)},
      {"nextExpectedRanges", Array{Value(std::string("0-"))}},
  };
}

// Checks the draft, the body and the item before storing anything, so a refused request leaves no
// session behind. fail throws, so the lines after a check may rely on it.
Response createUploadSession(Call& c) {
  Message& m = c.box.message(c.arg(0));
  if (!m.isDraft) fail(400, "ErrorInvalidOperation", "Attachments can be added to draft messages only.");
  if (c.box.uploadBase.empty()) fail(501, "NotImplemented", "This sandbox serves no upload origin.");
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.createUploadSession");
  body.allowOnly({"AttachmentItem"});
  const Object* itemObject = body.object("AttachmentItem");
  if (itemObject == nullptr) fail(400, "ErrorInvalidParameter", "The 'AttachmentItem' parameter is required.");
  const Body item(*itemObject, "microsoft.graph.attachmentItem");
  item.allowOnly({"attachmentType", "name", "size", "contentType", "isInline", "contentId"});
  const std::string type = item.string("attachmentType").value_or("");
  if (type != "file") {
    fail(400, "ErrorInvalidParameter",
         "The sandbox takes upload sessions of file attachments only (attachmentType \"file\"), not \"" + type + "\".");
  }
  UploadSession s;
  s.name = item.string("name").value_or("");
  if (s.name.empty()) fail(400, "ErrorInvalidParameter", "An attachment must have a name.");
  const auto size = item.integer("size");
  // The sign is tested before the cast to unsigned below, which would turn -1 into a huge number
  // and report the wrong error.
  if (!size || *size <= 0) fail(400, "ErrorInvalidParameter", "The attachment item needs its size in bytes.");
  if (static_cast<std::uint64_t>(*size) > kLargestUpload) {
    fail(400, "ErrorAttachmentSizeLimitExceeded",
         "The attachment is " + std::to_string(*size) + " bytes; an upload session takes at most " +
             std::to_string(kLargestUpload) + " bytes.");
  }
  s.size = static_cast<std::uint64_t>(*size);
  s.contentType = item.string("contentType").value_or("application/octet-stream");
  s.isInline = item.boolean("isInline").value_or(false);
  s.messageId = m.id;
  s.id = randomId();
  s.authToken = randomId();
  s.expires = c.now + kSessionLifetime;
  // Built before the session is moved into uploads, as the answer takes the ID, token and expiry
  // from s.
  Response answer = jsonResponse(201, sessionJson(c, s));
  c.box.uploads.emplace(s.id, std::move(s));
  return answer;
}

// Reads "bytes first-last/size"; false when the header says anything else.
bool readContentRange(std::string_view text, std::uint64_t& first, std::uint64_t& last, std::uint64_t& total) {
  // number reads one figure off the front of text and demands the given end character after it, or
  // the end of the text for '\0'. "bytes 0-327679/700000" yields 0, 327679 and 700000. from_chars
  // on an unsigned type takes no sign or leading space and reports overflow, so such headers fail;
  // the outputs may then be partly set.
  constexpr std::string_view kUnit = "bytes ";
  if (!text.starts_with(kUnit)) return false;
  text.remove_prefix(kUnit.size());
  const auto number = [&text](std::uint64_t& out, char end) {
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc() || stop == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
    if (end == '\0') return text.empty();
    if (text.empty() || text.front() != end) return false;
    text.remove_prefix(1);
    return true;
  };
  return number(first, '-') && number(last, '/') && number(total, '\0');
}

// Bytes arrive in order without gaps, so the count received is also the offset of the next one:
// after bytes 0 to 327679 the answer names 327680.
Response nextExpected(const UploadSession& s) {
  return jsonResponse(200, Object{
                               {"@odata.context", "$metadata#Microsoft.OutlookServices.UploadSession"},
                               {"ExpirationDateTime", isoZ(s.expires)},
                               {"NextExpectedRanges", Array{Value(std::to_string(s.received.size()))}},
                           });
}

// The range checks stand before the append, so a refused range leaves the received bytes as they
// were. A file of 700000 bytes can come as 0-327679, 327680-655359 and 655360-699999; the last
// holds 44640 bytes and, being final, need not be a multiple of 327680.
Response takeRange(Mailbox& box, const Request& r, UploadSession& s, Seconds now) {
  const std::string range = r.header("Content-Range");
  std::uint64_t first = 0, last = 0, total = 0;
  if (!readContentRange(range, first, last, total) || last < first) {
    fail(400, "InvalidContentRange",
         "The Content-Range header must read \"bytes first-last/size\", not \"" + range + "\".");
  }
  if (total != s.size) {
    fail(400, "InvalidContentRange",
         "The Content-Range's size " + std::to_string(total) + " is not the session's " + std::to_string(s.size) + ".");
  }
  if (last >= s.size) fail(416, "InvalidRange", "The range " + range + " ends past the end of the file.");
  // last is inclusive, hence the + 1; first <= last < s.size holds by now, so the sum cannot wrap.
  const std::uint64_t length = last - first + 1;
  if (length != r.body.size()) {
    fail(400, "InvalidContentRange",
         "The range " + range + " holds " + std::to_string(length) + " bytes but the request carries " +
             std::to_string(r.body.size()) + ".");
  }
  // Refuses gaps, overlaps and a repeat of a range already taken.
  if (first != s.received.size()) {
    fail(416, "InvalidRange",
         "The range " + range + " does not start where the upload stands; the next expected range starts at " +
             std::to_string(s.received.size()) + ".");
  }
  const bool final = last + 1 == s.size;
  if (!final && length % kRangeMultiple != 0) {
    fail(400, "InvalidRange",
         "Every range but the last must be a multiple of 327680 bytes (320 KiB); " + range + " holds " +
             std::to_string(length) + ".");
  }
  // The whole file's room is taken once, so the ranges never move what came before.
  if (s.received.empty()) s.received.reserve(s.size);
  s.received += r.body;
  if (!final) return nextExpected(s);

  // Looked up again because the message may have gone or stopped being a draft since the session
  // was made; the session is then dropped, as it can no longer finish.
  Message* m = box.findMessage(s.messageId);
  if (m == nullptr || !m->isDraft) {
    box.uploads.erase(s.id);
    fail(404, "ErrorItemNotFound", "The draft of this upload session is gone.");
  }
  FileAttachment a;
  a.id = box.newId('A');
  a.name = s.name;
  a.contentType = s.contentType;
  a.isInline = s.isInline;
  a.modified = now;
  // Moves the buffer instead of copying up to 150 MiB; copies of the attachment share this one
  // constant string.
  a.content = std::make_shared<const std::string>(std::move(s.received));
  m->attachments.push_back(a);
  m->modified = now;
  box.touch(*m);
  Response done = emptyResponse(201);
  done.headers.emplace_back("Location", box.uploadBase + "/api/v2.0/Users('" + segmentEscaped(box.userId) +
                                            "')/Messages('" + segmentEscaped(m->id) + "')/Attachments('" +
                                            segmentEscaped(a.id) + "')");
  // Comes last because s refers to the entry destroyed here.
  box.uploads.erase(s.id);
  return done;
}

}  // namespace

// Checks the header, then session and expiry, token and method. A session is closed from the very
// second expires names. takeRange may erase the session, so s is not used after it. A Failure
// becomes an error response here; other exceptions pass through.
Response uploadRequest(Mailbox& box, const Request& r, const std::string& sessionId, Seconds now) {
  try {
    if (!r.header("Authorization").empty()) {
      fail(401, "InvalidAuthenticationToken",
           "The upload URL is pre-authorised: a request to it must not carry an Authorization header.");
    }
    const auto found = box.uploads.find(sessionId);
    if (found == box.uploads.end() || found->second.expires <= now) notFound();
    UploadSession& s = found->second;
    const auto token = r.param("authtoken");
    if (!token || *token != s.authToken) {
      fail(401, "InvalidAuthenticationToken", "The upload URL's authtoken is not this session's.");
    }
    if (r.method == "DELETE") {
      box.uploads.erase(found);
      return emptyResponse(204);
    }
    if (r.method != "PUT") fail(405, "MethodNotAllowed", "An upload URL takes PUT and DELETE only.");
    return takeRange(box, r, s, now);
  } catch (const Failure& failure) {
    return errorResponse(failure);
  }
}

void addUploadRoutes(Router& router) {
  // The {} is the message ID that createUploadSession reads as c.arg(0).
  router.add("POST", "me/messages/{}/attachments/createUploadSession", createUploadSession);
}

}  // namespace velmora::sandbox
