// `mail send` and `mail draft` with files too large to ride inline: the draft,
// one upload session per large file, the ranges sent to an upload host on
// another origin that holds Graph's rules, retries, and the refusals made
// before any request.

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "e2e/mail_session.h"
#include "support/crypto.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;
using doubles::Answer;

// Sends attachments too large for a message body and follows them across two servers. The Graph
// double creates the draft and, when asked for an upload session, opens one in UploadHost and
// returns its URL; the command then PUTs ranges there, where they are checked and joined. Tests
// compare the requests on both sides and the joined bytes with the file on disk. taken() clears
// the Graph double's record but not the upload host's, so a test that loops over commands has to
// allow for sessions and PUTs left by earlier runs.
constexpr std::uint64_t kMultiple = 320 * 1024;
// The range size expected of the command, 3,276,800 bytes. It is a multiple of kMultiple, as every
// range but a file's last must be.
constexpr std::uint64_t kRange = 10 * kMultiple;

// The upload host: sessions created by the Graph double, each taking its ranges
// in order, every one but the last a multiple of 320 KiB, with an exact
// Content-Range, and refusing any request that carries Authorization.
class UploadHost {
 public:
  UploadHost() {
    // The group in the pattern captures the session number, which put() uses as an index into
    // sessions_.
    host_.answer("PUT", "/up/(\\d+)", [this](const httplib::Request& r) { return put(r); });
    host_.start();
  }

  // A new session for a file of size bytes; its upload URL.
  std::string open(std::uint64_t size) {
    // Sessions are opened from the Graph double's handler while put() runs in this host's and
    // tests read the results, so all of them take the same lock. Here it also keeps the number in
    // the URL matched to the session just added.
    const std::lock_guard lock(mutex_);
    sessions_.push_back({size, 0, ""});
    return host_.root() + "/up/" + std::to_string(sessions_.size() - 1);
  }

  // The next `count` ranges that start at offset fail with 500 (a count of -1: all of them).
  void failAt(std::uint64_t offset, int count) {
    const std::lock_guard lock(mutex_);
    failOffset_ = offset;
    failures_ = count;
  }

  std::string received(std::size_t session) {
    const std::lock_guard lock(mutex_);
    // at() throws for a session that was never opened, so a missing upload can't pass as an empty
    // file.
    return sessions_.at(session).bytes;
  }
  std::size_t sessions() {
    const std::lock_guard lock(mutex_);
    return sessions_.size();
  }
  std::vector<doubles::RecordedRequest> requests() const { return host_.requests(); }

 private:
  // size is the length declared when the session was opened and next the offset of the first byte
  // still awaited. Accepted ranges have no gaps or repeats, so next equals bytes.size() between
  // requests.
  struct Session {
    std::uint64_t size;
    std::uint64_t next;
    std::string bytes;
  };

  Answer put(const httplib::Request& r) {
    // Held for the whole request, so that checking a range and appending it are one step.
    const std::lock_guard lock(mutex_);
    // Checked ahead of everything else: a request with this header is refused even if its session
    // and range are right.
    if (r.has_header("Authorization")) return doubles::graphError(401, "InvalidAuthenticationToken", "no tokens here");
    const std::size_t index = std::stoul(r.matches[1]);
    if (index >= sessions_.size()) return doubles::graphError(404, "ItemNotFound", "no session");
    Session& s = sessions_[index];
    std::smatch m;
    // Kept in a named string because the matches in m point into it. A request without the header
    // gives an empty string, which the pattern below refuses with 400.
    const std::string range = r.get_header_value("Content-Range");
    if (!std::regex_match(range, m, std::regex("bytes (\\d+)-(\\d+)/(\\d+)"))) {
      return doubles::graphError(400, "InvalidContentRange", range);
    }
    // The end of a range is inclusive, hence the + 1 in the length. "bytes
    // 3276800-4999999/5000000" has a length of 1,723,200 and is final, because 4999999 + 1 is the
    // size.
    const std::uint64_t first = std::stoull(m[1]), last = std::stoull(m[2]), total = std::stoull(m[3]);
    const std::uint64_t length = last - first + 1;
    const bool final = last + 1 == s.size;
    // A range must start exactly where the last accepted one ended and be as long as its body.
    // Only the final one may have a length that isn't a multiple of 320 KiB, such as the 1,723,200
    // bytes above. If last is below first, the unsigned length wraps around, but last < first
    // refuses that range by itself.
    if (total != s.size || first != s.next || last < first || length != r.body.size() ||
        (!final && length % kMultiple != 0) || last >= s.size) {
      return doubles::graphError(416, "InvalidRange", range);
    }
    // Reached only by ranges that are otherwise valid. The match is on the offset alone, so it
    // applies to every session. With a count of 2 the range is refused twice and accepted the
    // third time; a negative count is never lowered and so never runs out.
    if (failures_ != 0 && first == failOffset_) {
      if (failures_ > 0) --failures_;
      // Neither bytes nor next has changed at this point, so the same range is still the one
      // expected when it is sent again.
      return doubles::graphError(503, "ServiceUnavailable", "try again");
    }
    s.bytes += r.body;
    s.next = last + 1;
    // The last range is answered with 201 and no body; the ones before it get 200 and the offset
    // to go on from, such as "3276800-" after the first full range.
    if (final) return Answer(201, "");
    return Answer(200, R"({"expirationDateTime":"2030-01-01T00:00:00Z","nextExpectedRanges":[")" +
                           std::to_string(s.next) + "-\"]}");
  }

  std::mutex mutex_;
  std::vector<Session> sessions_;
  std::uint64_t failOffset_ = 0;
  // Zero, the starting value, means no planned failures, and failOffset_ is then ignored.
  int failures_ = 0;
  doubles::GraphDouble host_;  // last: it stops serving before the state above goes
};

class UploadTest : public MailSession {
 protected:
  void SetUp() override {
    graph_.answer("POST", "/me/messages", Answer(201, R"({"id":"draft-1","subject":"Big","isDraft":true})"));
    graph_.answer("POST", "/me/messages/draft-1/send", Answer(202, ""));
    graph_.answer("POST", "/me/messages/draft-1/attachments/createUploadSession", [this](const httplib::Request& r) {
      const json::Value body = parsed(r.body);
      // The session takes its size from what the command declares. If that differs from the total
      // in its Content-Range headers, put() refuses the ranges.
      const auto size = body.as<json::Object>().at("AttachmentItem").as<json::Object>().at("size").as<std::int64_t>();
      return Answer(201, R"({"expirationDateTime":"2030-01-01T00:00:00Z","nextExpectedRanges":["0-"],"uploadUrl":")" +
                             upload_.open(static_cast<std::uint64_t>(size)) + "\"}");
    });
    startSession();
  }

  // A file of size bytes whose content differs from offset to offset.
  std::string file(const std::string& name, std::size_t size, char seed) {
    std::string content(size, '\0');
    // The pattern repeats every 251 bytes, a prime that doesn't divide the range size, so ranges
    // that were swapped or sent twice would show up in a comparison. The seed makes files of equal
    // size differ from one another.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(seed + (i * 7919) % 251);
    const std::string path = work_ + "/" + name;
    writeFile(path, content);
    return path;
  }

  std::vector<std::string> args(const char* command, const std::vector<std::string>& files) {
    std::vector<std::string> a{"mail", command, "--to", "a@example.com", "--subject", "Big"};
    for (const auto& f : files) {
      a.push_back("--attach");
      a.push_back(f);
    }
    return a;
  }

  // The Content-Range headers that a file of size bytes goes up with.
  static std::vector<std::string> rangesOf(std::uint64_t size) {
    std::vector<std::string> ranges;
    for (std::uint64_t at = 0; at < size; at += kRange) {
      // 5,000,000 bytes give 0-3276799 and 3276800-4999999: the minimum cuts the last range at the
      // end of the file, and the - 1 makes the end inclusive.
      const std::uint64_t last = std::min(at + kRange, size) - 1;
      ranges.push_back("bytes " + std::to_string(at) + "-" + std::to_string(last) + "/" + std::to_string(size));
    }
    return ranges;
  }

  // Already serving when SetUp() adds the route that opens sessions in it, and new for each test,
  // so a test's first session has index 0.
  UploadHost upload_;
};

TEST_F(UploadTest, LargeFilesGoUpInRangesToTheDraft) {
  const std::string five = file("report.pdf", 5'000'000, 'a');
  const std::string twoA = file("a.bin", 2u << 20, 'b');
  const std::string twoB = file("b.bin", 2u << 20, 'c');
  const std::string twoC = file("c.bin", 2u << 20, 'd');
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> wantInline;    // sent in the draft itself
    std::vector<std::string> wantUploaded;  // in the order of their sessions
  };
  // Base64 turns 2 MiB into 2,796,204 characters. One such file fits in a draft below 4,000,000
  // bytes but two don't, so of the three files the first two are uploaded and the last rides
  // inline.
  const Case cases[] = {
      {"one file of 5 MB", {five}, {}, {five}},
      {"three of 2 MiB: the draft stays under 4 MB", {twoA, twoB, twoC}, {twoC}, {twoA, twoB}},
  };
  for (const auto& c : cases) {
    for (const char* command : {"send", "draft"}) {
      SCOPED_TRACE(std::string(c.name) + " / " + command);
      // The host keeps its sessions and requests from earlier rounds of these loops, so both
      // counts are noted here and used as starting points below.
      const std::size_t before = upload_.sessions();
      const std::size_t putsBefore = upload_.requests().size();
      const RunResult r = run(args(command, c.files));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, std::string(command) == "send" ? R"({"status":"sent","to":["a@example.com"]})" "\n"
                                                      : R"({"id":"draft-1","subject":"Big","bodyPreview":"","isRead":false,)"
                                                        R"("hasAttachments":false,"isDraft":true})" "\n");

      const auto seen = taken();
      // One request creates the draft, one opens each session and one more sends it, if asked to:
      // sending the three files takes 1 + 2 + 1 = 4. The PUTs are recorded by the upload host and
      // don't count here.
      const std::size_t wantRequests = 1 + c.wantUploaded.size() + (std::string(command) == "send" ? 1 : 0);
      ASSERT_EQ(seen.size(), wantRequests);
      EXPECT_EQ(seen[0].target, "/v1.0/me/messages");
      // Held in a variable of its own because draft is a reference into it.
      const json::Value draftBody = parsed(seen[0].body);
      const json::Object& draft = draftBody.as<json::Object>();
      EXPECT_LT(seen[0].body.size(), 4'000'000u);
      if (c.wantInline.empty()) {
        // Without inline files the member must be absent, not an empty array.
        EXPECT_EQ(draft.count("attachments"), 0u);
      } else {
        const auto& attachments = draft.at("attachments").as<json::Array>();
        ASSERT_EQ(attachments.size(), c.wantInline.size());
        EXPECT_EQ(attachments[0].as<json::Object>().at("contentBytes").as<std::string>(),
                  support::base64Std(readFile(c.wantInline[0])));
      }
      for (std::size_t i = 0; i < c.wantUploaded.size(); ++i) {
        const auto& create = seen[1 + i];
        EXPECT_EQ(create.target, "/v1.0/me/messages/draft-1/attachments/createUploadSession");
        EXPECT_EQ(create.header("Authorization"), "Bearer tok-e2e");
        const std::string content = readFile(c.wantUploaded[i]);
        // Both sides are put in canonical form, so the order of members doesn't matter but their
        // types do: size has to be a number.
        EXPECT_EQ(canonical(create.body),
                  canonical(R"({"AttachmentItem":{"attachmentType":"file","name":")" +
                            fs::path(c.wantUploaded[i]).filename().string() + R"(","size":)" +
                            std::to_string(content.size()) + R"(,"contentType":"application/octet-stream"}})"));
        EXPECT_EQ(upload_.received(before + i), content);
      }
      if (std::string(command) == "send") {
        EXPECT_EQ(seen.back().target, "/v1.0/me/messages/draft-1/send");
      }

      std::vector<std::string> wantRanges;
      for (const auto& f : c.wantUploaded) {
        for (const auto& range : rangesOf(fs::file_size(f))) wantRanges.push_back(range);
      }
      const auto puts = upload_.requests();
      std::vector<std::string> gotRanges;
      for (std::size_t i = putsBefore; i < puts.size(); ++i) {
        EXPECT_EQ(puts[i].method, "PUT");
        // The upload host is another origin, so the access token must not reach it, neither in a
        // header nor, as the next check shows, in the body.
        EXPECT_FALSE(puts[i].hasHeader("Authorization"));
        EXPECT_EQ(puts[i].body.find("tok-e2e"), std::string::npos);
        gotRanges.push_back(puts[i].header("Content-Range"));
      }
      // Comparing the full list shows that one file's ranges are finished before the next file's
      // begin and that none is sent twice.
      EXPECT_EQ(gotRanges, wantRanges);
    }
  }
}

TEST_F(UploadTest, AFailedRangeIsRetriedFromWhereTheHostLeftOff) {
  const std::string five = file("report.pdf", 5'000'000, 'a');
  // The second range is refused twice, so the first one has already been stored when the trouble
  // starts.
  upload_.failAt(kRange, 2);
  const RunResult r = run(args("send", {five}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(upload_.received(0), readFile(five));
  std::vector<std::string> got;
  for (const auto& put : upload_.requests()) got.push_back(put.header("Content-Range"));
  const auto ranges = rangesOf(5'000'000);
  // The first range goes out once and the second three times: two refusals, then success. Starting
  // over from offset 0 would repeat ranges[0].
  EXPECT_EQ(got, (std::vector<std::string>{ranges[0], ranges[1], ranges[1], ranges[1]}));
  EXPECT_EQ(taken().back().target, "/v1.0/me/messages/draft-1/send");
}

TEST_F(UploadTest, AnUploadFailingForGoodNamesTheKeptDraftAndSendsNothing) {
  const std::string five = file("report.pdf", 5'000'000, 'a');
  // These failures never run out, so the command has to give up by itself, once for each of the
  // two commands.
  upload_.failAt(kRange, -1);
  for (const char* command : {"send", "draft"}) {
    SCOPED_TRACE(command);
    const RunResult r = run(args(command, {five}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r),
              "uploading attachment \"report.pdf\" to draft \"draft-1\" (kept in Drafts, not sent): upload answered "
              "503: {\"error\":{\"code\":\"ServiceUnavailable\",\"message\":\"try again\"}}");
    const auto seen = taken();
    // Just the draft and its session: no send follows, and no request to delete the draft, which
    // the message says is kept.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].target, "/v1.0/me/messages/draft-1/attachments/createUploadSession");
  }
}

TEST_F(UploadTest, RefusalsBeforeAnyRequest) {
  const std::string over = work_ + "/over.bin";
  {
    // resize_file() needs an existing file, so an empty one is created first. Growing it gives the
    // size without writing 150 MiB of data.
    std::ofstream(over).close();
    fs::resize_file(over, 150ull * 1024 * 1024 + 1);  // sparse
  }
  const std::string atLimit = work_ + "/at-limit.bin";
  {
    std::ofstream(atLimit).close();
    // Exactly at the limit and attached ahead of over.bin in the first case: the error must name
    // over.bin, which shows that 157,286,400 bytes are still accepted.
    fs::resize_file(atLimit, 150ull * 1024 * 1024);
  }
  // As Base64, 3 MiB become 4,194,304 characters, more than the 4,000,000 bytes a draft is held to
  // above, so this file can't ride inline.
  const std::string large = file("large.bin", 3u << 20, 'e');
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string wantError;
  };
  // The second case breaks two rules at once, with no recipient and a file over the limit, to fix
  // that the recipient is checked first.
  const Case cases[] = {
      {"150 MiB and one byte", {"--to", "a@example.com", "--attach", atLimit, "--attach", over},
       "attachment \"over.bin\" is 157286401 bytes; attachments must be at most 157286400 bytes (150MB)"},
      {"a missing --to before the size", {"--attach", over}, "at least one --to recipient is required"},
      {"--no-save with a file that needs a draft", {"--to", "a@example.com", "--no-save", "--attach", large},
       "--no-save cannot be honoured: attachment \"large.bin\" goes up through a draft, and a sent draft is always "
       "kept in Sent Items"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> a{"mail", "send"};
    a.insert(a.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(a);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorMessage(r), c.wantError);
    // Nothing may have reached Graph, so a refused command leaves no draft behind.
    EXPECT_TRUE(taken().empty());
    EXPECT_TRUE(upload_.requests().empty());
  }
}

}  // namespace
}  // namespace velmora::e2e
