// `mail attachments download` of an attachment large enough to stream: its
// raw content written to its file as it arrives, under the same name, mode and
// regular-file rules as a small one, and nothing left under its name when the
// download is cut short.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "e2e/mail_session.h"
#include "e2e/mcp_live.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;
using doubles::Answer;

// The content is 5,000,000 bytes, so it stays below this size and is still complete. The declared
// size serves as the upper limit of a stream, not as the length expected.
constexpr std::int64_t kDeclared = 6'000'000;  // Graph's "size": more than the content, as Graph counts it
// The query as it arrives at the server, still percent-encoded:
// $select=id,name,contentType,size,isInline. It names no content field, so the content has to be
// fetched by a request of its own.
constexpr const char* kSelect = "?%24select=id%2Cname%2CcontentType%2Csize%2CisInline";

// The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
// type. If stat fails, the zeroed structure gives 0, which matches no mode expected here.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Hidden files are included, so a temporary left beside the target shows up whatever its name. The
// order is unspecified, which does not matter here because no caller expects more than one name.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Serves one attachment under three messages that differ only in how the content arrives: "big"
// answers with whatever value_ holds, "slow" sends pieces with pauses, and "held" stops after the
// first piece until the test releases it.
class StreamedDownloadTest : public MailSession {
 protected:
  void SetUp() override {
    content_.resize(5'000'000);
    // The first term repeats every 256 bytes; the second adds one for each further 64 KiB, so byte
    // 0 is 0 and byte 65536 is 1. The 77 blocks of the content thus all differ, and a block that
    // is lost, repeated or out of place changes the file.
    for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>((i * 7919 + i / 65536) & 0xFF);
    const std::string info = R"({"id":"x1","name":"scan.bin","contentType":"application/octet-stream","size":)" +
                             std::to_string(kDeclared) + R"(,"isInline":false})";
    graph_.answer("GET", "/me/messages/big/attachments", Answer(200, R"({"value":[)" + info + "]}"));
    graph_.answer("GET", "/me/messages/big/attachments/x1", Answer(200, info));
    // The lambda reads value_ at each request, so a test can change the answer after the session
    // has started. The dollar sign is escaped because the path is a regular expression.
    graph_.answer("GET", "/me/messages/big/attachments/x1/\\$value", [this](const httplib::Request&) { return value_; });
    value_ = Answer(200, content_).as("application/octet-stream");
    // The same attachment sent a megabyte at a time, 400 ms apart: two seconds in all.
    graph_.answer("GET", "/me/messages/slow/attachments", Answer(200, R"({"value":[)" + info + "]}"));
    graph_.on("GET", "/v1.0/me/messages/slow/attachments/x1/\\$value",
              [this](const httplib::Request&, httplib::Response& res) {
                res.set_content_provider(content_.size(), "application/octet-stream",
                                         [this](size_t offset, size_t, httplib::DataSink& sink) {
                                           // The pause comes before every piece but the first.
                                           // Offsets 1,000,000 to 4,000,000 give four pauses, 1.6
                                           // seconds together, which is over a one-second limit
                                           // although each pause alone is well under it.
                                           if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                           const size_t piece = std::min<size_t>(1'000'000, content_.size() - offset);
                                           return sink.write(content_.data() + offset, piece);
                                         });
              });
    // The same again, held after its first megabyte until the test lets it go on.
    graph_.answer("GET", "/me/messages/held/attachments", Answer(200, R"({"value":[)" + info + "]}"));
    graph_.on("GET", "/v1.0/me/messages/held/attachments/x1/\\$value",
              [this](const httplib::Request&, httplib::Response& res) {
                res.set_content_provider(content_.size(), "application/octet-stream",
                                         [this](size_t offset, size_t, httplib::DataSink& sink) {
                                           // A non-zero offset means the first megabyte was handed
                                           // over and more is wanted. The time limit on the wait
                                           // keeps the server's thread from being stuck if the
                                           // test fails before it releases the download.
                                           if (offset > 0) {
                                             started_.set_value();
                                             release_.get_future().wait_for(std::chrono::seconds(20));
                                           }
                                           // The second piece carries all the remaining 4,000,000
                                           // bytes, so the branch above runs once per download. A
                                           // third call would set started_ a second time, and a
                                           // promise throws on that.
                                           const size_t piece = offset == 0 ? 1'000'000 : content_.size() - offset;
                                           return sink.write(content_.data() + offset, piece);
                                         });
              });
    startSession();
    dir_ = work_ + "/out";
    fs::create_directories(dir_);
  }

  // The targets keep their query and their order of arrival. Callers compare the whole list, so an
  // additional request fails the test as surely as a missing one.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : taken()) out.push_back(r.target);
    return out;
  }

  std::string content_;
  Answer value_;
  std::string dir_;
  // The server's thread sets started_ and the test sets release_. Both promises work once, so a
  // test can make only one download from "held".
  std::promise<void> started_;
  std::promise<void> release_;
};

// The size has to be known before the content is asked for, and its source depends on the
// arguments: the listing for a whole message, the attachment's own properties for a single one.
// The "size" reported afterwards is the 5,000,000 bytes written, not the 6,000,000 declared.
TEST_F(StreamedDownloadTest, TheRawContentGoesToItsFile) {
  const std::string listing = "/v1.0/me/messages/big/attachments";
  const std::string value = "/v1.0/me/messages/big/attachments/x1/$value";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> wantTargets;
  };
  const Case cases[] = {
      {"every attachment: the listing tells the size", {"big"}, {listing + kSelect, value}},
      {"one attachment: its properties tell the size",
       {"big", "--attachment", "x1"},
       {listing + "/x1" + kSelect, value}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An existing file is replaced and keeps its mode.
    writeFile(dir_ + "/scan.bin", "an older scan");
    // Set explicitly so that the umask does not matter, and different from the 0600 of a new file,
    // so that a mode that was not carried over would show.
    fs::permissions(dir_ + "/scan.bin", fs::perms(0644));
    std::vector<std::string> args{"mail", "attachments", "download"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--dir", dir_});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(canonical(r.out), canonical(R"({"attachments":[{"id":"x1","name":"scan.bin","path":")" + dir_ +
                                          R"(/scan.bin","size":5000000}],"count":1,"status":"downloaded"})"));
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of content.
    EXPECT_TRUE(readFile(dir_ + "/scan.bin") == content_) << "the saved file differs from the attachment";
    EXPECT_EQ(modeOf(dir_ + "/scan.bin"), 0644u);
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"scan.bin"});
    EXPECT_EQ(targets(), c.wantTargets);
  }
  // A new file gets 0600.
  fs::remove(dir_ + "/scan.bin");
  ASSERT_EQ(run({"mail", "attachments", "download", "big", "--dir", dir_}).status, 0);
  EXPECT_EQ(modeOf(dir_ + "/scan.bin"), 0600u);
}

TEST_F(StreamedDownloadTest, ADownloadCutShortLeavesNothingUnderItsName) {
  // Error messages name the URL with its "$" unencoded.
  const std::string url = graph_.root() + "/me/messages/big/attachments/x1/$value";
  struct Case {
    const char* name;
    Answer value;
    bool existing;           // a file of that name is there before
    std::string wantError;   // the whole message, or its start when wantPrefix
    bool wantPrefix = false;
  };
  // The cases copy value_ here, before the loop assigns to it; the dropped answers are therefore
  // made from the complete one. The overrun sends 5,000,000 + 1,000,001 = 6,000,001 bytes, one
  // more than declared.
  const Case cases[] = {
      {"the connection closes mid-body", value_.droppedMidBody(), true, "http request: GET \"" + url + "\": ", true},
      {"the connection closes mid-body, no file before", value_.droppedMidBody(), false,
       "http request: GET \"" + url + "\": ", true},
      {"more bytes than the declared size", Answer(200, content_ + std::string(1'000'001, 'x')), true,
       "http request: GET \"" + url + "\": attachment content larger than its declared size of 6000000 bytes"},
      {"Graph refuses the content", doubles::graphError(503, "ServiceUnavailable", "later"), true,
       R"(graph api error 503: {"error":{"code":"ServiceUnavailable","message":"later"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty directory, so a leftover can only come from its own run.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.existing) writeFile(dir_ + "/scan.bin", "an older scan");
    value_ = c.value;
    const RunResult r = run({"mail", "attachments", "download", "big", "--dir", dir_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // After the prefix comes the transport's own description of the failure, which the test does
    // not fix.
    if (c.wantPrefix) {
      EXPECT_EQ(errorMessage(r).rfind(c.wantError, 0), 0u) << errorMessage(r);
    } else {
      EXPECT_EQ(errorMessage(r), c.wantError);
    }
    if (c.existing) {
      EXPECT_EQ(readFile(dir_ + "/scan.bin"), "an older scan");
      EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"scan.bin"}) << "a partial file was left beside it";
    } else {
      EXPECT_EQ(namesIn(dir_), std::vector<std::string>{}) << "a partial file was left";
    }
  }
}

// A stream is exempt from the two limits meant for ordinary requests, the size of a whole answer
// and the total time. What still ends it is a single wait that is too long: with the one-second
// limit the last case delays its answer by 1000 + 1500 = 2500 milliseconds.
TEST_F(StreamedDownloadTest, AStreamIsBoundedByItsDeclaredSizeAndItsStallsAlone) {
  struct Case {
    const char* name;
    std::string binary;
    std::string message;
    Answer value;
    bool wantDone;
  };
  const Case cases[] = {
      {"larger than a whole answer may be (1 MiB in this build)", VELMORA_SHORT_BOUNDS_BINARY, "big", value_, true},
      {"longer in all than one request may take (1 second in this build)", VELMORA_FAULT_TIMEOUT_BINARY, "slow",
       value_, true},
      {"a stall longer than one request may take", VELMORA_FAULT_TIMEOUT_BINARY, "big",
       value_.delayed(std::chrono::milliseconds(VELMORA_FAULT_TIMEOUT_SECONDS * 1000 + 1500)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is not made again, so the command has to create it. The failing case relies on
    // this too: namesIn would throw if the directory were missing.
    fs::remove_all(dir_);
    value_ = c.value;
    sandbox_.binary = c.binary;
    const RunResult r = run({"mail", "attachments", "download", c.message, "--dir", dir_});
    if (c.wantDone) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(readFile(dir_ + "/scan.bin") == content_) << "the saved file differs from the attachment";
    } else {
      EXPECT_EQ(r.status, 1);
      const std::string url = graph_.root() + "/me/messages/big/attachments/x1/$value";
      EXPECT_EQ(errorMessage(r).rfind("http request: GET \"" + url + "\": ", 0), 0u) << errorMessage(r);
      EXPECT_EQ(namesIn(dir_), std::vector<std::string>{});
    }
  }
}

// The cancellation has to arrive while the content is incomplete. The server holds the download
// after one megabyte, the test cancels, and the rest is released only when the session has
// answered a later message.
TEST_F(StreamedDownloadTest, OnAnAgentsBehalfACancelledDownloadEndsMidFileAndKeepsNothingOfIt) {
  LiveSession live(sandbox_, {});
  ASSERT_FALSE(live.ask(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                        R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})")
                   .isNull());
  // The progress token asks for progress notifications, which the test needs as a sign that bytes
  // are being written.
  live.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mail_attachments_download",)"
            R"("arguments":{"message-id":"held","dir":")" +
            dir_ + R"("},"_meta":{"progressToken":"work"}}})");
  ASSERT_EQ(started_.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The bytes of the first megabyte are told as they are written; then the call is cancelled.
  const auto isProgress = [](const json::Value& m) {
    const json::Object& o = m.as<json::Object>();
    return o.count("method") != 0 && o.at("method") == json::Value("notifications/progress");
  };
  json::Value first = live.next();
  ASSERT_FALSE(first.isNull());
  ASSERT_TRUE(isProgress(first)) << json::toJson(first);
  live.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"enough"}})");
  // Sent after the cancellation, so its answer serves as the sign that the session has got past
  // the cancellation. Releasing the content earlier could let the download finish first.
  live.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  json::Value result;
  // Progress notifications may come in between and are passed over. The count limits the loop if
  // the call is never answered.
  for (int i = 0; i < 200 && result.isNull(); ++i) {
    const json::Value m = live.next();
    ASSERT_FALSE(m.isNull()) << "the session ended before the call's answer";
    const json::Object& o = m.as<json::Object>();
    if (o.count("id") != 0 && o.at("id") == json::Value(2)) release_.set_value();
    if (o.count("id") != 0 && o.at("id") == json::Value(1)) result = m;
  }
  ASSERT_FALSE(result.isNull());
  // A cancelled call still answers with a normal result, whose list leaves out the unfinished
  // file. The reference points into result, which must outlive it.
  const json::Value& done =
      result.as<json::Object>().at("result").as<json::Object>().at("structuredContent").as<json::Object>().at("result");
  EXPECT_EQ(json::toJson(done), R"({"attachments":[],"count":0,"status":"cancelled"})");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{}) << "something of the file was kept";
}

// The type of the existing file is checked after the listing, which supplies the name, and before
// the content is requested: the listing is the only request. Neither the link nor the file it
// points to may change, since writing through the link would alter a file outside the chosen
// directory.
TEST_F(StreamedDownloadTest, ANameThatIsNoRegularFileIsRefusedBeforeTheContent) {
  const std::string victim = work_ + "/victim.txt";
  writeFile(victim, "the victim's own text");
  fs::create_symlink(victim, dir_ + "/scan.bin");
  const RunResult r = run({"mail", "attachments", "download", "big", "--dir", dir_});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorMessage(r), "writing \"" + dir_ + "/scan.bin\": open " + dir_ +
                                 "/scan.bin: not a regular file (a symbolic link)");
  EXPECT_EQ(readFile(victim), "the victim's own text");
  EXPECT_TRUE(fs::is_symlink(dir_ + "/scan.bin"));
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"scan.bin"});
  EXPECT_EQ(targets(), std::vector<std::string>{std::string("/v1.0/me/messages/big/attachments") + kSelect});
}

}  // namespace
}  // namespace velmora::e2e
