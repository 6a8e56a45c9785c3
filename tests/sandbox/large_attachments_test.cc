// velmora sending, drafting and downloading files of real size through the
// sandbox: the upload sessions and the streamed raw content, end to end, and
// the progress line they show on a terminal (and only there).

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "json/reader.h"
#include "sandbox/client.h"

namespace velmora::sandbox::testing {
namespace {

constexpr const char* kSelf = "dana.whitfield@larkspur.example";

// Writes size bytes to path, each 1 MiB block patterned after its index, so
// that a range put in the wrong place shows.
void writePatterned(const std::string& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (std::uint64_t at = 0, index = 0; at < size; at += block.size(), ++index) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31 + index * 7 + i / 997) & 0xFF);
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - at)));
  }
}

// Whether the two files hold the same bytes, read a block at a time.
bool sameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::string p(1 << 20, '\0'), q(1 << 20, '\0');
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (p.compare(0, static_cast<std::size_t>(x.gcount()), q, 0, static_cast<std::size_t>(y.gcount())) != 0) {
      return false;
    }
  }
}

// What the terminal receives for the line showing texts in turn, then erased.
std::string shown(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const auto& text : texts) bytes += "\r" + text + "\x1b[K";
  if (!texts.empty()) bytes += "\r\x1b[2K";
  return bytes;
}

class LargeAttachments : public ::testing::Test {
 protected:
  void SetUp() override { signInVelmora(sandbox_, user_); }

  json::Value ok(const std::vector<std::string>& args) {
    const e2e::RunResult r = user_.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a pipe gets no progress line";
    return printedJson(r.out);
  }

  static std::string text(const json::Value& v, const std::string& key) {
    if (!v.is<json::Object>()) return "";
    const auto& o = v.as<json::Object>();
    const auto it = o.find(key);
    return it != o.end() && it->second.is<std::string>() ? it->second.as<std::string>() : "";
  }

  Fixture sandbox_;
  e2e::TempHome user_;
};

TEST_F(LargeAttachments, SentAndDraftedFilesComeBackByteForByte) {
  struct Case {
    const char* name;
    std::uint64_t size;
  };
  const Case cases[] = {{"five.bin", 5'000'000}, {"hundred.bin", 100'000'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = user_.home() + "/" + c.name;
    writePatterned(file, c.size);
    const std::string subject = std::string("Size of ") + c.name;
    EXPECT_EQ(text(ok({"mail", "send", "--to", kSelf, "--subject", subject, "--attach", file}), "status"), "sent");
    // Found by its subject: two messages sent within one second may list in either order.
    const json::Value inbox = ok({"mail", "list", "--folder", "inbox", "--top", "5"});
    ASSERT_TRUE(inbox.is<json::Array>());
    std::string arrived;
    for (const json::Value& m : inbox.as<json::Array>()) {
      if (text(m, "subject") == subject) arrived = text(m, "id");
    }
    ASSERT_FALSE(arrived.empty()) << "the message sent to self did not arrive";
    const std::string draft = text(ok({"mail", "draft", "--to", kSelf, "--subject", subject, "--attach", file}), "id");
    ASSERT_FALSE(draft.empty());
    // The sent copy keeps it too.
    const Reply sent = sandbox_.client().get("/me/mailFolders/sentitems/messages?%24select=subject,hasAttachments");
    bool kept = false;
    for (const json::Value& m : sent.items()) {
      kept = kept || (text(m, "subject") == subject && m.as<json::Object>().at("hasAttachments") == json::Value(true));
    }
    EXPECT_TRUE(kept) << "Sent Items holds no copy with the attachment";

    for (const std::string& id : {arrived, draft}) {
      SCOPED_TRACE(id == draft ? "the draft" : "the message received");
      const std::string dir = user_.home() + "/out-" + id.substr(id.size() - 6);
      const json::Value got = ok({"mail", "attachments", "download", id, "--dir", dir});
      const auto& records = got.as<json::Object>().at("attachments").as<json::Array>();
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].as<json::Object>().at("size"), json::Value(static_cast<std::int64_t>(c.size)));
      EXPECT_EQ(text(records[0], "path"), dir + "/" + c.name);
      EXPECT_TRUE(sameBytes(file, dir + "/" + c.name)) << "the downloaded file differs from the one sent";
    }
  }
}

TEST_F(LargeAttachments, ProgressShowsOnATerminalOnly) {
  const std::string file = user_.home() + "/five.bin";
  writePatterned(file, 5'000'000);
  user_.errorStream = e2e::ErrorStream::kTerminal;
  const e2e::RunResult drafted = user_.run({"mail", "draft", "--to", kSelf, "--attach", file});
  ASSERT_EQ(drafted.status, 0) << drafted.err;
  // One line after each range Graph took: 3,276,800 bytes, then the rest.
  EXPECT_EQ(drafted.err, shown({"uploading five.bin: 3.3 of 5.0 MB (65%)", "uploading five.bin: 5.0 of 5.0 MB (100%)"}));
  json::Value draft;
  json::decode(drafted.out, draft);
  const std::string id = text(draft, "id");

  const e2e::RunResult got = user_.run({"mail", "attachments", "download", id, "--dir", user_.home() + "/out"});
  ASSERT_EQ(got.status, 0) << got.err;
  // How the bytes arrive decides which percentages show; each shows once, in
  // order, up to the whole file, then the count of files.
  const std::string last = "\rfive.bin: 5.0 of 5.0 MB (100%)\x1b[K\r1/1 files written\x1b[K\r\x1b[2K";
  ASSERT_GE(got.err.size(), last.size());
  EXPECT_EQ(got.err.substr(got.err.size() - last.size()), last);
  int previous = -1;
  for (std::size_t at = got.err.find("MB ("); at != std::string::npos; at = got.err.find("MB (", at + 1)) {
    const int percent = std::stoi(got.err.substr(at + 4));
    EXPECT_GT(percent, previous);
    previous = percent;
  }

  user_.errorStream = e2e::ErrorStream::kPipe;
  const e2e::RunResult piped = user_.run({"mail", "attachments", "download", id, "--dir", user_.home() + "/out"});
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, got.out);
}

}  // namespace
}  // namespace velmora::sandbox::testing
