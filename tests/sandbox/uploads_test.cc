// Upload sessions in the sandbox, over HTTP: createUploadSession on a draft,
// the upload URL on its own origin taking ranges as Graph takes them (and
// refusing what Graph refuses), the finished attachment on the draft and its
// raw content through $value.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox/client.h"
#include "sandbox/uploads.h"
#include "support/crypto.h"

namespace velmora::sandbox::testing {
namespace {

// Opens upload sessions on a fresh draft, PUTs byte ranges to the URL each session returns, and
// checks both the replies and what ends up attached. Two origins are involved: the signed-in
// client creates drafts and sessions and reads attachments at the Graph port, while put() talks to
// the upload port with the credential carried in the URL. A session is stateful, so a range must
// start where the last accepted one ended, and the closing range turns the session into an
// attachment. The refusal tests therefore finish by checking that the session or mailbox still
// stands as it did.
constexpr std::uint64_t kMultiple = 320 * 1024;

// Bytes that differ from offset to offset.
std::string patterned(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  // The product runs through all 256 byte values before repeating, and i / 4099 shifts that cycle
  // every 4099 bytes, so blocks stored in the wrong place show up. With seed 7, offset 0 holds 7
  // while offset 327680 holds 7 + 79 = 86.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed + i / 4099) & 0xFF);
  return out;
}

// Both ends are inclusive, as HTTP has it: the first 327680 bytes of a 656360-byte file are "bytes
// 0-327679/656360".
std::string contentRange(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

// Sends a request's head alone (no byte of the body it announces) to the port
// and returns the status of the answer: a refusal made before the body is read.
int statusOfHead(int port, const std::string& head) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connection or a short write yields -1, which no expected status equals, so the
  // caller's comparison fails.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) {
    close(fd);
    return -1;
  }
  // Reading stops at the first line end, since the status line is enough. The announced body is
  // not sent, so an answer can come only from a server that decides on the head.
  std::string answer;
  char buffer[4096];
  ssize_t n = 0;
  while (answer.find("\r\n") == std::string::npos && (n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, n);
  close(fd);
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : -1;
}

// GoogleTest builds a new fixture for each test, so every one gets its own sandbox_ and draft. The
// ASSERT in SetUp keeps the test body from running without a draft ID.
class UploadSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.client().signIn();
    const Reply draft = http().post("/me/messages", R"({"subject":"Big","toRecipients":[{"emailAddress":{"address":"olivia.grant@brightwater.example"}}]})");
    ASSERT_EQ(draft.status, 201) << draft.body;
    draftId_ = draft.text({"id"});
  }

  Client& http() { return sandbox_.client(); }

  // The name is pasted into the JSON unescaped, so it must hold no quotes or backslashes. The size
  // is signed and sent as given, which lets a test ask for 0 or for more than the limit.
  Reply createSession(const std::string& messageId, std::int64_t size, const std::string& name = "data.bin") {
    return http().post(path("/me/messages/", messageId, "/attachments/createUploadSession"),
                       R"({"AttachmentItem":{"attachmentType":"file","name":")" + name + R"(","size":)" +
                           std::to_string(size) + R"(,"contentType":"application/x-test"}})");
  }

  // PUTs body to the upload URL (its host and port must be the upload origin's) with the headers.
  Reply put(const std::string& uploadUrl, const std::string& body, httplib::Headers headers) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(sandbox_.service().uploadPort());
    EXPECT_EQ(uploadUrl.rfind(origin + "/", 0), 0u) << uploadUrl;
    // A new client that has not signed in is used on purpose: the upload origin answers 401 to a
    // request with an Authorization header, as the refusal cases below show.
    Client upload(sandbox_.service().uploadPort());
    return upload.send("PUT", uploadUrl.substr(origin.size()), body, "application/octet-stream", headers);
  }

  Fixture sandbox_;
  std::string draftId_;
};

TEST_F(UploadSessions, RangesInOrderBecomeTheDraftsAttachment) {
  const std::uint64_t size = 2 * kMultiple + 1000;
  const std::string content = patterned(size, 7);
  const Reply session = createSession(draftId_, static_cast<std::int64_t>(size), "plan.bin");
  ASSERT_EQ(session.status, 201) << session.body;
  EXPECT_EQ(session.at({"nextExpectedRanges", "0"}).as<std::string>(), "0-");
  const std::string url = session.text({"uploadUrl"});
  EXPECT_NE(url.find("authtoken="), std::string::npos);
  // The slash after the port keeps a longer port number that merely begins with the same digits
  // from matching.
  EXPECT_EQ(url.find("127.0.0.1:" + std::to_string(sandbox_.port()) + "/"), std::string::npos)
      << "the upload URL must lead to another origin than Graph's";

  struct Step {
    std::uint64_t first, last;
    int wantStatus;
    std::string wantNext;  // the next expected range, while the upload goes on
  };
  // With a size of 656360 the first step sends bytes 0-655359, two whole multiples, and expects
  // 655360 next. The second sends the remaining 1000 bytes, which is allowed although it is no
  // multiple because it ends the file.
  const Step steps[] = {
      {0, 2 * kMultiple - 1, 200, std::to_string(2 * kMultiple)},
      {2 * kMultiple, size - 1, 201, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.first);
    const Reply r = put(url, content.substr(s.first, s.last - s.first + 1),
                        {{"Content-Range", contentRange(s.first, s.last, size)}});
    ASSERT_EQ(r.status, s.wantStatus) << r.body;
    if (!s.wantNext.empty()) {
      // The reply to a range spells this field with a capital N and gives a bare offset, unlike
      // the "0-" under nextExpectedRanges when the session was created.
      EXPECT_EQ(r.at({"NextExpectedRanges", "0"}).as<std::string>(), s.wantNext);
    }
  }

  const Reply listed = http().get(path("/me/messages/", draftId_, "/attachments?%24select=id,name,contentType"));
  ASSERT_EQ(listed.items().size(), 1u) << listed.body;
  EXPECT_EQ(listed.text({"value", "0", "name"}), "plan.bin");
  EXPECT_EQ(listed.text({"value", "0", "contentBytes"}), "") << "a listing without contentBytes carries none";
  const Reply value = http().get(path("/me/messages/", draftId_, "/attachments/") + listed.text({"value", "0", "id"}) +
                                 "/$value");
  ASSERT_EQ(value.status, 200);
  // Comparing inside EXPECT_TRUE keeps a mismatch from dumping two strings of 656360 bytes into
  // the log.
  EXPECT_TRUE(value.body == content) << "the raw content differs from what went up";
  const auto type = value.headers.find("Content-Type");
  ASSERT_NE(type, value.headers.end());
  EXPECT_EQ(type->second, "application/x-test");

  // The finished session is gone.
  EXPECT_EQ(put(url, "x", {{"Content-Range", contentRange(0, 0, size)}}).status, 404);

  // A session ended by DELETE takes nothing more and leaves no attachment.
  const std::string ended = createSession(draftId_, 10).text({"uploadUrl"});
  Client upload(sandbox_.service().uploadPort());
  const std::string origin = "http://127.0.0.1:" + std::to_string(sandbox_.service().uploadPort());
  EXPECT_EQ(upload.send("DELETE", ended.substr(origin.size()), "", "", {}).status, 204);
  // These ten bytes would complete the ten-byte file in a single range, so the 404 comes from the
  // DELETE and not from a bad range.
  EXPECT_EQ(put(ended, "0123456789", {{"Content-Range", contentRange(0, 9, 10)}}).status, 404);
  EXPECT_EQ(http().get(path("/me/messages/", draftId_, "/attachments")).items().size(), 1u);
}

TEST_F(UploadSessions, RangesGraphWouldRefuseAreRefusedAndChangeNothing) {
  const std::uint64_t size = 2 * kMultiple + 1000;
  const std::string content = patterned(size, 3);
  const Reply session = createSession(draftId_, static_cast<std::int64_t>(size));
  ASSERT_EQ(session.status, 201) << session.body;
  const std::string url = session.text({"uploadUrl"});
  const std::string first = content.substr(0, kMultiple);

  struct Case {
    const char* name;
    std::string url;
    std::string body;
    httplib::Headers headers;
    int wantStatus;
    std::string wantCode;
  };
  // The cases are variations on a valid first PUT, bytes 0-327679 of 656360, and all aim at the
  // same session. "Past the end" keeps the body length right at 327680 bytes but claims
  // 656350-984029, beyond the last byte at 656359.
  const Case cases[] = {
      {"an Authorization header", url, first,
       {{"Content-Range", contentRange(0, kMultiple - 1, size)}, {"Authorization", "Bearer " + http().token}}, 401,
       "InvalidAuthenticationToken"},
      {"another session's credential", url.substr(0, url.find("authtoken=")) + "authtoken=guessed", first,
       {{"Content-Range", contentRange(0, kMultiple - 1, size)}}, 401, "InvalidAuthenticationToken"},
      {"no Content-Range", url, first, {}, 400, "InvalidContentRange"},
      {"a Content-Range that is no byte range", url, first, {{"Content-Range", "bytes 0-327679"}}, 400,
       "InvalidContentRange"},
      {"another file size", url, first, {{"Content-Range", contentRange(0, kMultiple - 1, size + 1)}}, 400,
       "InvalidContentRange"},
      {"a body shorter than its range", url, first.substr(1), {{"Content-Range", contentRange(0, kMultiple - 1, size)}},
       400, "InvalidContentRange"},
      {"out of order", url, first, {{"Content-Range", contentRange(kMultiple, 2 * kMultiple - 1, size)}}, 416,
       "InvalidRange"},
      {"not a multiple of 320 KiB", url, content.substr(0, 100000), {{"Content-Range", contentRange(0, 99999, size)}},
       400, "InvalidRange"},
      {"past the end", url, first, {{"Content-Range", contentRange(size - 10, size + kMultiple - 11, size)}}, 416,
       "InvalidRange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = put(c.url, c.body, c.headers);
    EXPECT_EQ(r.status, c.wantStatus) << r.body;
    EXPECT_EQ(r.errorCode(), c.wantCode);
  }
  // A request body over 4 MB is refused before it is read, at either origin.
  const std::string origin = "http://127.0.0.1:" + std::to_string(sandbox_.service().uploadPort());
  // One byte above the limit: 4194304 + 1 = 4194305.
  const std::uint64_t over = 4 * 1024 * 1024 + 1;
  // The announced range also overruns the 656360-byte file, so 413 rather than 416 shows that the
  // body size is judged before the range.
  EXPECT_EQ(statusOfHead(sandbox_.service().uploadPort(),
                         "PUT " + url.substr(origin.size()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Range: " +
                             contentRange(0, over - 1, size) + "\r\nContent-Length: " + std::to_string(over) +
                             "\r\n\r\n"),
            413);
  // A valid token is sent so that the refusal can't be a 401 for a missing sign-in.
  EXPECT_EQ(statusOfHead(sandbox_.port(), "POST /v1.0/me/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                              http().token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                              std::to_string(over) + "\r\n\r\n"),
            413);

  // None of it moved the session: the whole file still goes up from the start.
  EXPECT_EQ(put(url, first, {{"Content-Range", contentRange(0, kMultiple - 1, size)}}).status, 200);
  // The last range carries 328680 bytes, one multiple plus 1000.
  EXPECT_EQ(put(url, content.substr(kMultiple), {{"Content-Range", contentRange(kMultiple, size - 1, size)}}).status,
            201);
  const Reply listed = http().get(path("/me/messages/", draftId_, "/attachments"));
  ASSERT_EQ(listed.items().size(), 1u);
  // Without a $select the listing includes contentBytes, so the whole file is compared here in
  // base64 rather than through $value.
  EXPECT_EQ(listed.text({"value", "0", "contentBytes"}), support::base64Std(content));
}

TEST_F(UploadSessions, SessionsGraphWouldNotOpen) {
  // A message in Sent Items exists but is no draft, which separates the 400 for a wrong kind of
  // message from the 404 for an unknown one.
  const std::string sent = http().get("/me/mailFolders/sentitems/messages?%24top=1").text({"value", "0", "id"});
  ASSERT_FALSE(sent.empty());
  struct Case {
    const char* name;
    std::string messageId;
    std::int64_t size;
    int wantStatus;
    std::string wantCode;
  };
  // Opening a session only declares a size and uploads nothing, so the exact limit and one byte
  // above it cost no transfer.
  const auto largest = static_cast<std::int64_t>(kLargestUpload);
  const Case cases[] = {
      {"the largest file", draftId_, largest, 201, ""},
      {"one byte more", draftId_, largest + 1, 400, "ErrorAttachmentSizeLimitExceeded"},
      {"no size", draftId_, 0, 400, "ErrorInvalidParameter"},
      {"a message that is no draft", sent, 1000, 400, "ErrorInvalidOperation"},
      {"no such message", "AAMkNothing", 1000, 404, "ErrorItemNotFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = createSession(c.messageId, c.size);
    EXPECT_EQ(r.status, c.wantStatus) << r.body;
    EXPECT_EQ(r.errorCode(), c.wantCode);
  }
  // Name and size are valid here, leaving the attachment type as the reason for the 400.
  const Reply wrongType = http().post(path("/me/messages/", draftId_, "/attachments/createUploadSession"),
                                      R"({"AttachmentItem":{"attachmentType":"reference","name":"x","size":10}})");
  EXPECT_EQ(wrongType.status, 400);
}

}  // namespace
}  // namespace velmora::sandbox::testing
