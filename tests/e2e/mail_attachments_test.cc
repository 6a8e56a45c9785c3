// `mail attachments list` and `download`, run as a user would against the
// Graph double: the requests, the output, and the files written (and never
// written) whatever names Graph gives.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/mail_session.h"
#include "json/writer.h"
#include "support/crypto.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;
using doubles::Answer;

// One attachment as the double stores it.
struct Stored {
  // Arguments are positional, so an entry that sets a late one spells out those before it: f2
  // passes -1, std::nullopt and false to reach status 500.
  Stored(std::string id, std::string name, std::string content, std::int64_t size = -1,
         std::optional<std::string> contentBytes = std::nullopt, bool isInline = false, int status = 200)
      : id(std::move(id)),
        name(std::move(name)),
        content(std::move(content)),
        size(size),
        contentBytes(std::move(contentBytes)),
        isInline(isInline),
        status(status) {}

  std::string id;
  std::string name;
  std::string content;
  std::int64_t size = -1;                    // Graph's "size"; -1: the content's length
  std::optional<std::string> contentBytes;  // instead of the content's base64 (malformed, or "" for none)
  bool isInline = false;
  int status = 200;  // another status answers Graph's error object
};

// Builds the JSON for both the listing (withContent false) and the single fetch. A size of -1
// becomes the content's length, so "notes" gives 5, while a1 claims 999 for 10 bytes. contentBytes
// replaces the encoded content when it is set, even to "", which is how g2 gets an empty value.
std::string attachmentJSON(const Stored& a, bool withContent) {
  json::Object object;
  object["@odata.type"] = "#microsoft.graph.fileAttachment";
  object["id"] = a.id;
  object["name"] = a.name;
  object["contentType"] = "application/octet-stream";
  object["size"] = a.size >= 0 ? a.size : static_cast<std::int64_t>(a.content.size());
  object["isInline"] = a.isInline;
  if (withContent) object["contentBytes"] = a.contentBytes.value_or(support::base64Std(a.content));
  return json::toJson(object);
}

// The listing query: "$select" with its commas encoded.
constexpr const char* kSelect = "?%24select=id%2Cname%2CcontentType%2Csize%2CisInline";

// Returns the permission bits with setuid, setgid and sticky, without the file type. stat follows
// links. If it fails, st stays zeroed and the result is 0, which matches none of the modes
// expected here.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Every path below root, except those below skip.
std::set<std::string> tree(const std::string& root, const std::string& skip) {
  std::set<std::string> paths;
  // The iterator lists a link to a directory but does not descend into it, so links can't lead the
  // walk out of root.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    // The added slash keeps skip itself in the set and spares siblings that share its prefix: with
    // skip "/w/out", "/w/out/a" is dropped but "/w/out" and "/w/out2" stay.
    if (p.rfind(skip + "/", 0) != 0) paths.insert(p);
  }
  return paths;
}

// Serves the messages in stored_ through two general handlers, one for listings and one for single
// attachments, plus fixed answers for odd replies. Tests run commands and then collect the
// recorded requests with taken(), which also empties the record for the next check.
class AttachmentsTest : public MailSession {
 protected:
  void SetUp() override {
    // Each message serves one kind of test: M1 mixes names with directories, a false size and an
    // inline item; dup repeats a name; gap, junk64 and flaky each fail at their second attachment.
    // hostile has an empty list because its attachments are made on request from hostile_.
    stored_ = {
        {"M1",
         {{"a1", "report.pdf", "%PDF-1.4 x", 999},
          {"a2", "../../notes.txt", "notes"},
          {"a3", "docs/", "inline docs", -1, std::nullopt, true}}},
        {"none", {}},
        {"dup", {{"d1", "same.txt", "first"}, {"d2", "same.txt", "second"}}},
        {"gap", {{"g1", "kept.txt", "kept"}, {"g2", "empty.txt", "", -1, ""}, {"g3", "never.txt", "never"}}},
        {"junk64", {{"j1", "ok.txt", "ok"}, {"j2", "bad.txt", "", -1, "not base64!"}}},
        {"flaky", {{"f1", "ok.txt", "ok"}, {"f2", "lost.txt", "lost", -1, std::nullopt, false, 500}}},
        {"hostile", {}},
    };
    // The paths answered here also fit the general patterns below, where "bare" would get a 404,
    // as it is not in stored_. The tests rely on these specific answers being chosen.
    graph_.answer("GET", "/me/messages/bare/attachments", Answer(200, "{}"));
    graph_.answer("GET", "/me/messages/nulllist/attachments", Answer(200, R"({"value":null})"));
    graph_.answer("GET", "/me/messages/null/attachments", Answer(200, "null"));
    graph_.answer("GET", "/me/messages/blank/attachments", Answer(200, ""));
    graph_.answer("GET", "/me/messages/fails/attachments", doubles::graphError(500, "InternalError", "boom"));
    // Raw bytes that are not UTF-8 inside a JSON string.
    graph_.answer("GET", "/me/messages/hostile/attachments/bad-utf8",
                  Answer(200, "{\"id\":\"bad-utf8\",\"name\":\"\xFF\xFE.bin\",\"contentBytes\":\"eA==\"}"));
    graph_.answer("GET", "/me/messages/([^/]+)/attachments", [this](const httplib::Request& r) {
      const auto it = stored_.find(r.matches[1]);
      if (it == stored_.end()) return doubles::graphError(404, "ErrorItemNotFound", "not found");
      std::string items;
      for (const Stored& a : it->second) items += (items.empty() ? "" : ",") + attachmentJSON(a, false);
      return Answer(200, R"({"@odata.context":"https://graph.example/$metadata#attachments","value":[)" + items + "]}");
    });
    graph_.answer("GET", "/me/messages/([^/]+)/attachments/([^/]+)", [this](const httplib::Request& r) {
      const auto it = stored_.find(r.matches[1]);
      if (it != stored_.end()) {
        for (const Stored& a : it->second) {
          if (a.id != r.matches[2]) continue;
          // A stored status affects the single fetch and not the listing, so f2 is listed as usual
          // and then fails with 500.
          if (a.status != 200) return doubles::graphError(a.status, "InternalError", "boom");
          return Answer(200, attachmentJSON(a, true));
        }
      }
      // hostile has an empty list in stored_, so the loop finds nothing and control falls through
      // to here. The ID picks the name, as h0 picks that of cases[0]; at() throws for an ID the
      // test did not register.
      if (r.matches[1] == "hostile") {
        // The name travels in the ID, for the table of hostile names.
        Stored a{r.matches[2], hostile_.at(r.matches[2]), "hostile content"};
        return Answer(200, attachmentJSON(a, true));
      }
      return doubles::graphError(404, "ErrorItemNotFound", "not found");
    });
    startSession();
  }

  // Runs a download with cwd as its working directory. extra starts with the message ID, and a
  // relative --dir in it is resolved against cwd.
  RunResult download(const std::string& cwd, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"mail", "attachments", "download"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runVia("", cwd, args);
  }

  std::map<std::string, std::vector<Stored>> stored_;
  std::map<std::string, std::string> hostile_;  // attachment ID → name of the hostile message
};

// Content is left out by the request's $select, and sizes are Graph's own: a1 shows 999 although
// its content has 10 bytes. An empty list prints [] in JSON and an absent one null, while the
// table form prints nothing for either.
TEST_F(AttachmentsTest, ListPrintsAttachmentsWithoutContent) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;
  };
  // Columns are as wide as their longest cell plus two spaces: "../../notes.txt" has 15
  // characters, so NAME takes 17. The CONTENTBYTES column stays empty, which leaves the rows
  // ending in the padding of ISINLINE.
  const std::string heading = "ID  NAME             CONTENTTYPE               SIZE  ISINLINE  CONTENTBYTES\n";
  const Case cases[] = {
      {"json", {"M1"},
       R"([{"id":"a1","name":"report.pdf","contentType":"application/octet-stream","size":999,"isInline":false},)"
       R"({"id":"a2","name":"../../notes.txt","contentType":"application/octet-stream","size":5,"isInline":false},)"
       R"({"id":"a3","name":"docs/","contentType":"application/octet-stream","size":11,"isInline":true}])"
       "\n"},
      {"text", {"M1", "-o", "text"},
       R"({"id":"a1","name":"report.pdf","contentType":"application/octet-stream","size":999,"isInline":false})"
       "\n"
       R"({"id":"a2","name":"../../notes.txt","contentType":"application/octet-stream","size":5,"isInline":false})"
       "\n"
       R"({"id":"a3","name":"docs/","contentType":"application/octet-stream","size":11,"isInline":true})"
       "\n"},
      {"table", {"M1", "-o", "table"},
       heading + "a1  report.pdf       application/octet-stream  999   false     \n"
                 "a2  ../../notes.txt  application/octet-stream  5     false     \n"
                 "a3  docs/            application/octet-stream  11    true      \n"},
      {"no attachments", {"none"}, "[]\n"},
      {"no attachments, as a table", {"none", "-o", "table"}, ""},
      // An answer without a list lists none: null, as every absent list prints.
      {"no value at all", {"bare"}, "null\n"},
      {"a null value", {"nulllist"}, "null\n"},
      {"a null answer", {"null"}, "null\n"},
      {"an empty answer", {"blank"}, "null\n"},
      {"no value, as text", {"bare", "-o", "text"}, ""},
      {"no value, as a table", {"bare", "-o", "table"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"mail", "attachments", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    const auto seen = taken();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/v1.0/me/messages/" + c.args[0] + "/attachments" + kSelect);
  }
}

// Names are reduced to their last component, so "../../notes.txt" is saved as notes.txt and
// "docs/" as docs. The download makes one listing and then one request per attachment, in listing
// order: four for M1's three.
TEST_F(AttachmentsTest, DownloadWritesEveryAttachmentIntoTheWorkingDirectory) {
  const RunResult r = download(work_, {"M1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Paths without "./"; sizes are the bytes written, not Graph's "size"; inline attachments too.
  EXPECT_EQ(r.out, R"({"attachments":[{"id":"a1","name":"report.pdf","path":"report.pdf","size":10},)"
                   R"({"id":"a2","name":"../../notes.txt","path":"notes.txt","size":5},)"
                   R"({"id":"a3","name":"docs/","path":"docs","size":11}],"count":3,"status":"downloaded"})"
                   "\n");
  EXPECT_EQ(readFile(work_ + "/report.pdf"), "%PDF-1.4 x");
  EXPECT_EQ(readFile(work_ + "/notes.txt"), "notes");
  EXPECT_EQ(readFile(work_ + "/docs"), "inline docs");
  for (const char* f : {"/report.pdf", "/notes.txt", "/docs"}) EXPECT_EQ(modeOf(work_ + f), 0600u) << f;
  const auto seen = taken();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].target, std::string("/v1.0/me/messages/M1/attachments") + kSelect);
  EXPECT_EQ(seen[1].target, "/v1.0/me/messages/M1/attachments/a1");
  EXPECT_EQ(seen[2].target, "/v1.0/me/messages/M1/attachments/a2");
  EXPECT_EQ(seen[3].target, "/v1.0/me/messages/M1/attachments/a3");
  for (const auto& s : seen) {
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.header("Authorization"), "Bearer tok-e2e");
  }
}

// The dup runs share the same out directory, so from the second on same.txt already exists and is
// overwritten. "./out/" is cleaned to "out" in the printed path, and text and table print this
// result alike.
TEST_F(AttachmentsTest, DownloadPrintsItsResultInEachForm) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{"dup", "--dir", "out"},
       R"({"attachments":[{"id":"d1","name":"same.txt","path":"out/same.txt","size":5},)"
       R"({"id":"d2","name":"same.txt","path":"out/same.txt","size":6}],"count":2,"status":"downloaded"})"
       "\n"},
      {{"dup", "--dir", "./out/", "-o", "text"},
       "attachments: [map[id:d1 name:same.txt path:out/same.txt size:5] map[id:d2 name:same.txt path:out/same.txt "
       "size:6]]\ncount: 2\nstatus: downloaded\n"},
      {{"dup", "--dir", "out", "-o", "table"},
       "attachments: [map[id:d1 name:same.txt path:out/same.txt size:5] map[id:d2 name:same.txt path:out/same.txt "
       "size:6]]\ncount: 2\nstatus: downloaded\n"},
      {{"none", "--dir", "empty"}, R"({"attachments":[],"count":0,"status":"downloaded"})"
                                   "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const RunResult r = download(work_, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  // Two attachments of one name: the later overwrites the earlier.
  EXPECT_EQ(readFile(work_ + "/out/same.txt"), "second");
  EXPECT_TRUE(fs::is_empty(work_ + "/empty"));
}

TEST_F(AttachmentsTest, TheDirectoryIsMadeFirst) {
  // An empty --dir is the working directory.
  RunResult r = download(work_, {"none", "--dir", ""});
  ASSERT_EQ(r.status, 0) << r.err;
  r = download(work_, {"dup", "--dir", "", "--attachment", "d2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"attachments":[{"id":"d2","name":"same.txt","path":"same.txt","size":6}],)"
                   R"("count":1,"status":"downloaded"})"
                   "\n");
  EXPECT_EQ(readFile(work_ + "/same.txt"), "second");
  // Drops the requests made so far, so that the count after the failing download covers that run
  // alone.
  taken();

  // Missing directories are made with 0700 before any request, even one that fails.
  r = download(work_, {"fails", "--dir", "a/b/c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r), R"(graph api error 500: {"error":{"code":"InternalError","message":"boom"}})");
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) {
    EXPECT_TRUE(fs::is_directory(work_ + d)) << d;
    EXPECT_EQ(modeOf(work_ + d), 0700u) << d;
  }
  EXPECT_EQ(taken().size(), 1u);

  // An existing directory is used as it is.
  fs::create_directories(work_ + "/open");
  fs::permissions(work_ + "/open", fs::perms(0755));
  ASSERT_EQ(download(work_, {"dup", "--dir", "open"}).status, 0);
  EXPECT_EQ(modeOf(work_ + "/open"), 0755u);
  taken();

  // A file where a directory is due.
  writeFile(work_ + "/plain", "x");
  struct Case {
    std::string dir;
    std::string wantError;
  };
  // For plain/sub the error names plain, the component that is a file, and not the whole path.
  const Case cases[] = {
      {"plain", "creating --dir: mkdir plain: not a directory"},
      {"plain/sub", "creating --dir: mkdir plain: not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    r = download(work_, {"M1", "--dir", c.dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    // The directory is prepared before the first request, so a bad --dir costs none.
    EXPECT_TRUE(taken().empty());
  }
}

TEST_F(AttachmentsTest, AnExistingFileIsOverwrittenAndKeepsItsMode) {
  fs::create_directories(work_ + "/out");
  // The old text is longer than the 10 new bytes, so a write that did not truncate would leave its
  // tail behind.
  writeFile(work_ + "/out/report.pdf", "an older and longer report");
  // 0644 differs from the 0600 given to new files, so a file replaced by a new one would show in
  // its mode.
  fs::permissions(work_ + "/out/report.pdf", fs::perms(0644));
  const RunResult r = download(work_, {"M1", "--attachment", "a1", "--dir", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(work_ + "/out/report.pdf"), "%PDF-1.4 x");
  EXPECT_EQ(modeOf(work_ + "/out/report.pdf"), 0644u);
  // --attachment fetches that one ID without listing: its properties, then (being small) the whole of it.
  const auto seen = taken();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, std::string("/v1.0/me/messages/M1/attachments/a1") + kSelect);
  EXPECT_EQ(seen[1].target, "/v1.0/me/messages/M1/attachments/a1");
}

// Whatever the name, a file may appear in dir and nowhere else in the sandbox home. The name is
// cut to its last component, which is then opened below dir. An empty name, "." and "/" lead to
// dir itself and ".." to its parent, and opening a directory for writing fails.
TEST_F(AttachmentsTest, NothingIsWrittenOutsideTheDirectory) {
  // Two levels deep, so that ".." and "../../x.txt" point to places inside the sandbox that the
  // test can inspect.
  const std::string dir = work_ + "/deep/out";
  const std::string victim = sandbox_.home() + "/victim.txt";
  struct Case {
    const char* label;
    std::string name;
    std::string wantFile;   // inside dir, when written
    std::string wantError;  // otherwise
  };
  // Needs the explicit length: built from the literal alone, the string would stop at the first
  // NUL and be empty.
  const std::string nul("\0", 1);
  // The NUL cases show that a name is not cut at the NUL: the first still ends in ".." and leads
  // to the parent, and the second is refused as an invalid argument instead of opening dir. The
  // error escapes the NUL in the quoted path and prints it raw after "open".
  const Case cases[] = {
      {"climbing", "../../x.txt", "x.txt", ""},
      {"absolute", victim, "victim.txt", ""},
      {"system file", "/etc/passwd", "passwd", ""},
      {"trailing slash", "a/", "a", ""},
      {"backslashes are ordinary", "..\\..\\win.txt", "..\\..\\win.txt", ""},
      {"control characters", "tab\tand\nnewline\x1B[31m.txt", "tab\tand\nnewline\x1B[31m.txt", ""},
      {"dot", ".", "", "writing \"" + dir + "\": open " + dir + ": is a directory"},
      {"empty", "", "", "writing \"" + dir + "\": open " + dir + ": is a directory"},
      {"slash", "/", "", "writing \"" + dir + "\": open " + dir + ": is a directory"},
      {"slashes", "///", "", "writing \"" + dir + "\": open " + dir + ": is a directory"},
      {"dot dot", "..", "", "writing \"" + work_ + "/deep\": open " + work_ + "/deep: is a directory"},
      {"dot dot slash", "../", "", "writing \"" + work_ + "/deep\": open " + work_ + "/deep: is a directory"},
      {"a NUL byte before dot dot", "x/" + nul + "/../..", "",
       "writing \"" + work_ + "/deep\": open " + work_ + "/deep: is a directory"},
      {"a NUL byte last", "x/" + nul, "",
       "writing \"" + dir + "/\\x00\": open " + dir + "/" + nul + ": invalid argument"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) hostile_["h" + std::to_string(i)] = cases[i].name;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    fs::remove_all(work_ + "/deep");
    fs::create_directories(dir);
    // Taken after dir is made and before the download, so that a difference afterwards comes from
    // the command. The contents of dir are excluded here and counted separately below.
    const auto before = tree(sandbox_.home(), dir);
    const RunResult r = download(work_, {"hostile", "--attachment", "h" + std::to_string(i), "--dir", dir});
    EXPECT_EQ(tree(sandbox_.home(), dir), before) << "a file appeared outside " << dir;
    if (c.wantError.empty()) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(readFile(dir + "/" + c.wantFile), "hostile content");
      // Built as an object and compared in canonical form, because some names contain characters
      // that need escaping in JSON. The size 15 is the length of "hostile content".
      EXPECT_EQ(canonical(r.out), canonical(json::toJson(json::Object{
                                      {"status", "downloaded"},
                                      {"count", 1},
                                      {"attachments", json::Array{json::Object{{"id", "h" + std::to_string(i)},
                                                                                {"name", c.name},
                                                                                {"path", dir + "/" + c.wantFile},
                                                                                {"size", 15}}}}})));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(errorMessage(r), c.wantError);
    }
    std::size_t inside = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++inside;
    EXPECT_EQ(inside, c.wantFile.empty() ? 0u : 1u);
  }
  // These are where the absolute name and "../../x.txt" would have landed if used as given.
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_FALSE(fs::exists(work_ + "/x.txt"));

  // A name that is not UTF-8 is a bad answer: nothing is decoded, nothing written.
  fs::remove_all(work_ + "/deep");
  const RunResult r = download(work_, {"hostile", "--attachment", "bad-utf8", "--dir", dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r).rfind("decoding response: ", 0), 0u) << errorMessage(r);
  // dir was removed above, so the command made it again before the bad answer came.
  EXPECT_TRUE(fs::is_empty(dir));
}

// Something that is not a regular file already has the attachment's name. The command must refuse
// it without following, replacing or writing to it, although the attachment itself was fetched.
TEST_F(AttachmentsTest, OnlyRegularFilesAreWritten) {
  const std::string dir = work_ + "/out";
  const std::string file = dir + "/report.pdf";
  const std::string victim = sandbox_.home() + "/victim.txt";
  const std::string elsewhere = sandbox_.home() + "/elsewhere.txt";
  struct Case {
    const char* name;
    std::function<void()> make;  // puts something named like the attachment into dir
    std::string kind;            // what the error calls it
  };
  int reader = -1;  // a FIFO's reader, held open so that opening it for writing would not fail by itself
  const Case cases[] = {
      {"a link to a victim file", [&] { fs::create_symlink(victim, file); }, "not a regular file (a symbolic link)"},
      {"a dangling link", [&] { fs::create_symlink(elsewhere, file); }, "not a regular file (a symbolic link)"},
      {"a relative link", [&] { fs::create_symlink("../../victim.txt", file); },
       "not a regular file (a symbolic link)"},
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "not a regular file (a named pipe)"},
      {"a named pipe with a reader",
       [&] {
         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
         // O_NONBLOCK lets the read end open at once; without it, open would wait for a writer.
         reader = open(file.c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(reader, 0);
       },
       "not a regular file (a named pipe)"},
      {"a directory", [&] { fs::create_directories(file + "/inside"); }, "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeFile(victim, "the victim's own text");
    c.make();
    // symlink_status looks at the link itself, so a link replaced by a regular file would show as
    // a changed type.
    const auto before = fs::symlink_status(file).type();
    const RunResult r = download(work_, {"M1", "--attachment", "a1", "--dir", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), "writing \"" + file + "\": open " + file + ": " + c.kind);
    EXPECT_EQ(readFile(victim), "the victim's own text");
    // Creating a file through the dangling link would make its target appear here.
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(fs::symlink_status(file).type(), before) << "the name was replaced";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"report.pdf"}) << "a file was left beside it";
    if (reader >= 0) {
      char byte;
      // With no writer left, read returns 0 for an empty pipe; a byte left in it would make the
      // result 1.
      EXPECT_EQ(read(reader, &byte, 1), 0) << "something was written into the pipe";
      close(reader);
      reader = -1;
    }
    EXPECT_EQ(taken().size(), 2u);
  }
}

// Attachments are fetched and saved one at a time, so a failure at the second leaves the first on
// disk and the third unrequested. gap makes 3 requests: the listing, g1 and g2, but not g3.
// Nothing is printed for the file that was kept.
TEST_F(AttachmentsTest, ABadAnswerStopsTheDownloadAndKeepsEarlierFiles) {
  struct Case {
    const char* message;
    std::string wantError;
    std::string kept;      // the file written before the failure
    std::size_t requests;  // the listing and the attachments fetched
  };
  // In "not base64!" the space at offset 3 is the first byte outside the base64 alphabet, which
  // gives "input byte 3". The message "missing" fails at the listing, hence 1 request and no file.
  const Case cases[] = {
      {"gap", R"(attachment "empty.txt" has no content bytes (use GetAttachment for the full object))", "kept.txt", 3},
      {"junk64", "decoding attachment content: illegal base64 data at input byte 3", "ok.txt", 3},
      {"flaky", R"(graph api error 500: {"error":{"code":"InternalError","message":"boom"}})", "ok.txt", 3},
      {"missing", R"(graph api error 404: {"error":{"code":"ErrorItemNotFound","message":"not found"}})", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string dir = work_ + "/" + c.message;
    const RunResult r = download(work_, {c.message, "--dir", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    std::vector<std::string> files;
    // dir exists even when the listing fails, as it is made before the first request; otherwise
    // the iterator would throw.
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, c.kept.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.kept});
    EXPECT_EQ(taken().size(), c.requests);
  }
}

// The count is checked before --dir is used as well: the last case names x, and that directory
// must not appear.
TEST_F(AttachmentsTest, ArgumentCountsAreCheckedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string wantError;
  };
  const Case cases[] = {
      {{"mail", "attachments", "list"}, "accepts 1 arg(s), received 0"},
      {{"mail", "attachments", "list", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"mail", "attachments", "download"}, "accepts 1 arg(s), received 0"},
      {{"mail", "attachments", "download", "a", "b", "--dir", "x"}, "accepts 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantError);
    const RunResult r = runVia("", work_, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorMessage(r), c.wantError);
    EXPECT_TRUE(taken().empty());
  }
  EXPECT_FALSE(fs::exists(work_ + "/x"));
  // The group alone prints its help.
  const RunResult r = run({"mail", "attachments"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("List and download message attachments"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmora::e2e
