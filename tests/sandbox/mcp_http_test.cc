// `velmora mcp --http 0` spoken to over raw HTTP on the loopback, as a client
// (or an attacker's page, or another local user's process) would, with the
// sandbox as the mailbox.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "doubles/loopback_socket.h"
#include "e2e/harness.h"
#include "e2e/json_path.h"
#include "json/reader.h"
#include "json/writer.h"
#include "sandbox/client.h"
#include "support/crypto.h"

namespace velmora::sandbox::testing {
namespace {

using e2e::at;
using json::Object;
using json::Value;
using namespace std::chrono_literals;

// Runs the velmora binary, or a fixture binary, as a child process and checks its MCP endpoint by
// the exact bytes that go over loopback sockets. HttpServerProcess starts the child, learns its
// port and bearer token from what it writes to standard error, and builds well-formed requests,
// while some tests write their own bytes to leave out or change a header field. httpExchange reads
// an answer through to the close, and Streamed reads one as it arrives, for tests that must act in
// the middle of it. signInVelmora has to run before a server is made, because the child gets its
// environment at the fork. The last two tests hand the binaries to a Node client instead.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One HTTP exchange on its own connection: the status, the head's fields and the body.
struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  // The value of a header field, or an empty string when it is absent. The leading CRLF keeps the
  // name from matching in the status line or inside a longer name, and the match is
  // case-sensitive. The 4 counts that CRLF and the ": ", so "Content-Type" (12 characters) has its
  // value 16 past the match.
  std::string field(const std::string& name) const {
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
  }
  Value json() const {
    Value v;
    json::decode(body, v);
    return v;
  }
};

// Removes chunked framing from a streamed body.
std::string unchunk(std::string in) {
  // Each turn reads a hexadecimal size line, copies that many bytes and steps over the CRLF behind
  // them. For "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, "hello" is copied from 3, and the
  // next turn starts at 10, where size 0 ends it. A body cut off before a size line gives what was
  // decoded so far.
  std::string out;
  for (size_t at = 0;;) {
    const size_t nl = in.find("\r\n", at);
    if (nl == std::string::npos) return out;
    const size_t size = std::stoul(in.substr(at, nl - at), nullptr, 16);
    if (size == 0) return out;
    out += in.substr(nl + 2, size);
    at = nl + 2 + size + 2;
  }
}

// Sends the bytes as they are and reads until the server closes, so requests need "Connection:
// close" or the read waits for its time-out. The status stays 0 when the connection fails or no
// complete head arrives, which no expected status equals.
Reply httpExchange(int port, const std::string& bytes) {
  Reply r;
  const int fd = doubles::connectLoopback(AF_INET, port, std::chrono::seconds(30));
  if (fd < 0) return r;
  // send may take only part of a large body, so the loop goes on from where it stopped.
  // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
  // program. After an error the answer is still read, since a server may refuse a request before
  // it has taken all of it.
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  std::string got;
  char buf[8192];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  const auto end = got.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters, with the status at offset 9; anything shorter would make the
  // substr and stoi below throw.
  if (got.size() < 12 || end == std::string::npos) return r;
  r.status = std::stoi(got.substr(9, 3));
  // The head keeps the CRLF of its last field, which field() needs to find where that value ends.
  r.head = got.substr(0, end + 2);
  r.body = got.substr(end + 4);
  if (r.head.find("Transfer-Encoding: chunked") != std::string::npos) r.body = unchunk(r.body);
  return r;
}

// One request whose answer is read as it comes (an event stream).
class Streamed {
 public:
  // A failed connection leaves fd_ negative: nothing is sent, and readUntil() then returns false,
  // so the test fails at its first wait.
  Streamed(int port, const std::string& bytes) : fd_(doubles::connectLoopback(AF_INET, port, std::chrono::seconds(30))) {
    for (size_t at = 0; fd_ >= 0 && at < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
  }
  ~Streamed() { close(); }
  // The destructor closes the descriptor, so a copy would close it a second time.
  Streamed(const Streamed&) = delete;
  Streamed& operator=(const Streamed&) = delete;

  // Reads until text has come (true), or the server closed or 30 s passed (false).
  bool readUntil(const std::string& text) {
    char buf[8192];
    // The whole buffer is searched on each turn, which finds text split over two reads. It also
    // means text that came earlier matches at once without reading, so a later wait needs text
    // that has not occurred before.
    while (got_.find(text) == std::string::npos) {
      const ssize_t n = fd_ < 0 ? -1 : ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // The raw bytes so far: the head, and any chunk framing still in place.
  const std::string& got() const { return got_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the descriptor makes a second close() do nothing, so a test may close early and
    // leave the destructor to run.
    fd_ = -1;
  }

 private:
  int fd_;
  std::string got_;
};

// The JSON of the first event after from in an event stream's bytes.
Value eventAfter(const std::string& stream, const std::string& from) {
  // Takes what lies between "data: " (6 characters) and the end of that line, so it can work on
  // bytes that still hold the head and chunk sizes. Both from and a data line after it must
  // already have arrived, which is why callers wait with readUntil() first.
  const size_t at = stream.find("data: ", stream.find(from));
  Value v;
  json::decode(stream.substr(at + 6, stream.find('\n', at) - at - 6), v);
  return v;
}

// The JSON of the last event in an event stream's bytes.
Value lastEvent(const std::string& stream) {
  const size_t at = stream.rfind("data: ");
  Value v;
  json::decode(stream.substr(at + 6, stream.find('\n', at) - at - 6), v);
  return v;
}

// velmora mcp --http 0 as a child process of the test.
class HttpServerProcess {
 public:
  // Returns once the server has announced itself, or after about 6 seconds without that. In the
  // second case port() stays 0, so tests assert that it is positive and print err() before they go
  // on.
  HttpServerProcess(const e2e::TempHome& home, const std::string& binary,
                    const std::vector<std::string>& arguments = {"mcp", "--http", "0"}) {
    // Numbers the output files, so that two servers sharing one home do not write over each
    // other's.
    static std::atomic<int> started{0};
    const std::string n = std::to_string(++started);
    errPath_ = home.home() + "/server" + n + ".err";
    outPath_ = home.home() + "/server" + n + ".out";
    // Everything the child needs is made before the fork: it only opens files and execs.
    std::vector<std::string> env;
    // The child gets just these variables and none of the test program's own, so the caller's
    // settings cannot change a result.
    for (const auto& [k, v] : home.env) env.push_back(k + "=" + v);
    env.push_back("HOME=" + home.home());
    env.push_back("VELMORA_CONFIG=" + home.configPath());
    env.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    // execve wants null-terminated arrays of pointers. These point into the strings of env, which
    // must not grow or change from here on; the same holds for args and argv below.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {binary};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // The child has only the thread that forked. A lock another thread held at that moment, such
    // as the allocator's, would stay locked here, so nothing in this branch may allocate. If the
    // exec fails, _exit leaves without running the test program's exit handlers or flushing its
    // buffers.
    if (pid_ == 0) {
      const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      ::dup2(out, 1);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // Up to 300 looks, 20 ms apart. The file may not exist yet, which reads as empty and just
    // means another turn.
    for (int i = 0; i < 300; ++i) {
      const std::string err = readFile(errPath_);
      const auto tokenAt = err.find("the bearer token is in ");
      // The line end is awaited too, since the file can be read while the line is half written and
      // the path would come out short.
      if (tokenAt != std::string::npos && err.find('\n', tokenAt) != std::string::npos) {
        const auto p = err.find("http://127.0.0.1:") + 17;
        port_ = std::stoi(err.substr(p, err.find('/', p) - p));
        tokenPath_ = err.substr(tokenAt + 23, err.find('\n', tokenAt) - tokenAt - 23);
        token_ = readFile(tokenPath_);
        // The token goes into a header line, where a trailing newline would break the request.
        if (!token_.empty() && token_.back() == '\n') token_.pop_back();
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  ~HttpServerProcess() { stop(); }

  // Ends it as a user would (SIGTERM); its exit status.
  int stop() {
    // A second call, such as the destructor's after a test has stopped the server itself, returns
    // the saved status. The check also covers a failed fork: kill with a pid of -1 would signal
    // every process this user may signal.
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    // An exit by signal is reported as shells do, so dying of SIGTERM gives 128 + 15 = 143. A
    // result of 0 thus shows that the server caught the signal and ended by itself.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& tokenPath() const { return tokenPath_; }
  std::string out() const { return readFile(outPath_); }
  std::string err() const { return readFile(errPath_); }

  // A POST to /mcp with the right Host and token, plus extra fields.
  Reply post(const std::string& body, const std::string& extra = "") const {
    // Each call opens its own connection and changes no member, so several threads may post at
    // once.
    return httpExchange(port_, request(body, extra));
  }
  // The bytes of a POST to /mcp with the right Host and token.
  std::string request(const std::string& body, const std::string& extra = "") const {
    // Here extra is spliced in among the header lines, so each field in it must end with its own
    // CRLF. Content-Length is taken from the body, which may therefore be malformed JSON and still
    // arrive whole.
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nAuthorization: Bearer " + token_ +
           "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  // A session opened with initialize: its Mcp-Session-Id.
  std::string openSession(const std::string& capabilities = "{}") const {
    // The capabilities are pasted in as JSON text, not escaped. The result is empty when the
    // answer carries no session id.
    const Reply r = post(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                         R"("capabilities":)" + capabilities + R"(,"clientInfo":{"name":"t","version":"1"}}})");
    return r.field("Mcp-Session-Id");
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  // Stays 0 until the server has announced itself.
  int port_ = 0;
  std::string errPath_;
  std::string outPath_;
  std::string tokenPath_;
  std::string token_;
};

// The version and the client's capabilities travel in the call itself, as there is no session to
// remember them. The caller adds the matching MCP-Protocol-Version, Mcp-Method and Mcp-Name
// fields. The tool name is not escaped, so it must be plain.
std::string statelessCall(int id, const std::string& tool) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":{},"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
         R"("io.modelcontextprotocol/clientCapabilities":{}}}})";
}

class McpHttpAgainstSandbox : public ::testing::Test {
 protected:
  void SetUp() override { signInVelmora(sandbox_, user_); }

  // Declared first and so destroyed last: the mailbox outlives the home and any server a test body
  // starts.
  Fixture sandbox_;
  e2e::TempHome user_;
};

TEST_F(McpHttpAgainstSandbox, TokenFileIsTheUsersAloneAndGoesAtExit) {
  HttpServerProcess server(user_, VELMORA_BINARY);
  ASSERT_GT(server.port(), 0) << server.err();
  // The token file lies beside the configuration and carries the port in its name, which keeps two
  // servers of one user apart.
  EXPECT_EQ(server.tokenPath(), user_.configPath().substr(0, user_.configPath().rfind('/')) + "/mcp-http-" +
                                    std::to_string(server.port()) + ".token");
  struct stat st {};
  ASSERT_EQ(::stat(server.tokenPath().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  // 256 random bits, URL-safe base64 without padding.
  EXPECT_EQ(server.token().size(), 43U);
  EXPECT_EQ(server.token().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  HttpServerProcess other(user_, VELMORA_BINARY);
  EXPECT_NE(other.token(), server.token());
  EXPECT_EQ(server.stop(), 0);
  // stop() has waited for the process to end, so its cleanup is over by the time of this look.
  EXPECT_NE(::access(server.tokenPath().c_str(), F_OK), 0) << "the token file outlived the server";
  EXPECT_EQ(server.out(), "") << "standard output carries nothing over HTTP";
}

TEST_F(McpHttpAgainstSandbox, RefusesWhatItMust) {
  HttpServerProcess server(user_, VELMORA_BINARY);
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string port = std::to_string(server.port());
  std::string wrong = server.token();
  // Changes one character to another of the same alphabet, so the token keeps its length and form
  // and only its value is wrong.
  wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
      R"("clientInfo":{"name":"t","version":"1"}}})";
  const std::string list = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
  // Host, Authorization and the media types are left to the caller, so that a case can omit or
  // alter any of them, which post() cannot do.
  const auto raw = [&](const std::string& method, const std::string& fields, const std::string& body) {
    return httpExchange(server.port(), method + " /mcp HTTP/1.1\r\n" + fields + "Content-Length: " +
                                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  };
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  const std::string auth = "Authorization: Bearer " + server.token() + "\r\n";
  const std::string kinds = "Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
  struct Case {
    const char* name;
    Reply reply;
    int status;
    std::int64_t code;  // the JSON-RPC error code in the body; 0: no JSON body expected
  };
  // The requests are sent while this list is being built, one after the other to the same server;
  // the loop below only checks the answers. The Host and Origin cases carry the right token, so
  // their 403 is not about the token. In JSON-RPC, -32700 is a parse error and -32600 an invalid
  // request.
  const std::vector<Case> cases = {
      {"no token", raw("POST", host + kinds, init), 401, -32600},
      {"another token", raw("POST", host + "Authorization: Bearer " + wrong + "\r\n" + kinds, init), 401, -32600},
      {"the token with another scheme", raw("POST", host + "Authorization: Basic " + server.token() + "\r\n" + kinds, init),
       401, -32600},
      {"a foreign Host", raw("POST", "Host: evil.example:" + port + "\r\n" + auth + kinds, init), 403, -32600},
      {"the loopback at another port", raw("POST", "Host: 127.0.0.1:1\r\n" + auth + kinds, init), 403, -32600},
      {"no Host", raw("POST", auth + kinds, init), 403, -32600},
      {"a foreign Origin", raw("POST", host + "Origin: http://evil.example\r\n" + auth + kinds, init), 403, -32600},
      {"an opaque Origin", raw("POST", host + "Origin: null\r\n" + auth + kinds, init), 403, -32600},
      {"a loopback look-alike Origin", raw("POST", host + "Origin: http://localhost.evil.example\r\n" + auth + kinds, init),
       403, -32600},
      {"GET", raw("GET", host + auth, ""), 405, 0},
      {"another path", httpExchange(server.port(), "POST /other HTTP/1.1\r\n" + host + auth + kinds +
                                                   "Content-Length: 2\r\nConnection: close\r\n\r\n{}"),
       404, 0},
      {"no session", server.post(list), 400, -32600},
      {"a foreign session", server.post(list, "Mcp-Session-Id: " + support::base64UrlNoPad(support::randomBytes(32)) + "\r\n"),
       404, -32600},
      {"DELETE of a foreign session", raw("DELETE", host + auth + "Mcp-Session-Id: nope\r\n", ""), 404, -32600},
      {"not JSON", server.post("{\"jsonrpc\":"), 400, -32700},
      {"a batch", server.post("[" + list + "]"), 400, -32600},
      {"another media type", raw("POST", host + auth + "Content-Type: text/plain\r\nAccept: application/json, text/event-stream\r\n", init),
       415, 0},
      {"no event streams accepted", raw("POST", host + auth + "Content-Type: application/json\r\nAccept: application/json\r\n", init),
       406, 0},
      {"an unknown protocol version", server.post(list, "MCP-Protocol-Version: 1999-01-01\r\n"), 400, -32022},
      {"a body over 4 MiB", server.post(std::string(4 * 1024 * 1024 + 1, ' ')), 413, 0},
      {"stateless without Mcp-Method", server.post(statelessCall(3, "folders_list"), "MCP-Protocol-Version: 2026-07-28\r\nMcp-Name: folders_list\r\n"),
       400, -32020},
      {"stateless with another Mcp-Name",
       server.post(statelessCall(3, "folders_list"),
                   "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/call\r\nMcp-Name: mail_list\r\n"),
       400, -32020},
      {"stateless with another version in the body",
       server.post(statelessCall(3, "folders_list"),
                   "MCP-Protocol-Version: 2025-11-25\r\nMcp-Method: tools/call\r\nMcp-Name: folders_list\r\n"),
       400, -32020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.head << c.reply.body;
    if (c.code != 0) {
      EXPECT_EQ(at(c.reply.json(), {"error", "code"}), Value(c.code)) << c.reply.body;
    }
  }
  // A loopback page with the token gets in; the server is still whole after all that.
  const Reply ok = raw("POST", host + "Origin: http://localhost:5173\r\n" + auth + kinds, init);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(at(ok.json(), {"result", "protocolVersion"}), Value("2025-11-25"));
  EXPECT_EQ(server.stop(), 0) << server.err();
}

TEST_F(McpHttpAgainstSandbox, SessionsAreUnguessableAndEndWithDelete) {
  HttpServerProcess server(user_, VELMORA_BINARY);
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string id = server.openSession();
  // 32 bytes in base64 without padding: ten groups of three give 40 characters, and the two bytes
  // left over give 3.
  EXPECT_EQ(id.size(), 43U);
  EXPECT_NE(server.openSession(), id);
  const std::string session = "Mcp-Session-Id: " + id + "\r\nMCP-Protocol-Version: 2025-11-25\r\n";
  // A notification has no id and gets no JSON-RPC answer, so acceptance shows in the status alone.
  EXPECT_EQ(server.post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", session).status, 202);
  const Reply listed = server.post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", session);
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.field("Content-Type"), "application/json");
  EXPECT_TRUE(at(listed.json(), {"result", "tools"}).is<json::Array>());
  const Reply called = server.post(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"folders_list"}})", session);
  EXPECT_EQ(at(called.json(), {"result", "isError"}), Value(false)) << called.body;
  // Written out by hand because post() makes only POSTs. It also names the host as localhost,
  // where the other requests use 127.0.0.1.
  EXPECT_EQ(httpExchange(server.port(), "DELETE /mcp HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) +
                                        "\r\nAuthorization: Bearer " + server.token() + "\r\n" + session +
                                        "Connection: close\r\n\r\n")
                .status,
            204);
  // The ended session is answered like one that was never opened.
  EXPECT_EQ(server.post(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})", session).status, 404);
}

TEST_F(McpHttpAgainstSandbox, StatelessRequestsStandAlone) {
  HttpServerProcess server(user_, VELMORA_BINARY);
  ASSERT_GT(server.port(), 0) << server.err();
  // The name may come base64-encoded; a session id is ignored and none is made.
  const std::string headers = "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/call\r\nMcp-Name: =?base64?" +
                              support::base64Std("folders_list") + "?=\r\nMcp-Session-Id: whatever\r\n";
  const Reply r = server.post(statelessCall(7, "folders_list"), headers);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.field("Mcp-Session-Id"), "");
  EXPECT_EQ(at(r.json(), {"result", "resultType"}), Value("complete")) << r.body;
  EXPECT_EQ(at(r.json(), {"result", "isError"}), Value(false)) << r.body;
  // The header and the body name the same method, so the refusal is about the method itself:
  // -32601 is JSON-RPC's "method not found".
  const Reply unknown = server.post(
      R"({"jsonrpc":"2.0","id":8,"method":"nothing/here","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
      R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
      "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: nothing/here\r\n");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(at(unknown.json(), {"error", "code"}), Value(-32601));
}

TEST_F(McpHttpAgainstSandbox, HundredCallsAtOnceAllAnswered) {
  HttpServerProcess server(user_, VELMORA_BINARY);
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string session = "Mcp-Session-Id: " + server.openSession() + "\r\n";
  constexpr int kCalls = 100;
  // Declared after the server and the session, and so destroyed before them. A future from
  // std::async waits for its call in its destructor, so a failed ASSERT that returns early still
  // lets the calls finish while what they refer to exists.
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < kCalls; ++i)
    replies.push_back(std::async(std::launch::async, [&, i] {
      // i is captured by value because the loop changes it while the calls run. Even numbers list
      // folders and odd ones mail, 50 calls of each.
      const std::string tool = i % 2 == 0 ? "folders_list" : "mail_list";
      return server.post(R"({"jsonrpc":"2.0","id":)" + std::to_string(1000 + i) +
                             R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":{}}})",
                         session);
    }));
  std::set<std::int64_t> answered;
  for (auto& f : replies) {
    const Reply r = f.get();
    ASSERT_EQ(r.status, 200) << r.body;
    const Value v = r.json();
    EXPECT_EQ(at(v, {"result", "isError"}), Value(false)) << r.body;
    answered.insert(at(v, {"id"}).as<std::int64_t>());
  }
  // A hundred different ids, with 1000 the smallest and 1099 the largest, leave no room for a
  // missing, repeated or foreign one.
  EXPECT_EQ(answered.size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(*answered.begin(), 1000);
  EXPECT_EQ(*answered.rbegin(), 1000 + kCalls - 1);
}

TEST_F(McpHttpAgainstSandbox, ProgressComesAsAnEventStreamBeforeTheAnswer) {
  HttpServerProcess server(user_, VELMORA_MCP_FIXTURES_BINARY);
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string session = "Mcp-Session-Id: " + server.openSession() + "\r\n";
  const Reply r = server.post(
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"test_tool_with_progress","_meta":{"progressToken":"p1"}}})",
      session);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.field("Content-Type"), "text/event-stream");
  std::vector<Value> events;
  // The body is already free of chunk framing, so an event runs unbroken to its blank line. The
  // marker "event: message\ndata: " is 21 characters long, which puts start at the JSON.
  for (size_t at = 0; (at = r.body.find("event: message\ndata: ", at)) != std::string::npos;) {
    const size_t start = at + 21;
    const size_t end = r.body.find("\n\n", start);
    Value v;
    json::decode(r.body.substr(start, end - start), v);
    events.push_back(v);
    at = end;
  }
  ASSERT_EQ(events.size(), 4U) << r.body;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(at(events[i], {"method"}), Value("notifications/progress"));
    EXPECT_EQ(at(events[i], {"params", "progressToken"}), Value("p1"));
    // The three steps are 0, 50 and 100; the fourth event is the answer.
    EXPECT_EQ(at(events[i], {"params", "progress"}), Value(std::int64_t{50} * i));
  }
  EXPECT_EQ(at(events[3], {"id"}), Value(5));
  EXPECT_EQ(at(events[3], {"result", "content"}).as<json::Array>().size(), 1U);
  // Without a progress token nothing comes before the answer: one JSON object.
  const Reply plain = server.post(
      R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"test_tool_with_progress"}})", session);
  EXPECT_EQ(plain.field("Content-Type"), "application/json");
}

TEST_F(McpHttpAgainstSandbox, AsksTheUserOnTheCallsOwnStream) {
  HttpServerProcess server(user_, VELMORA_MCP_FIXTURE, {"--http", "0"});
  ASSERT_GT(server.port(), 0) << server.err();
  // The session declares elicitation, the capability that lets a server put questions to the user.
  const std::string session = "Mcp-Session-Id: " + server.openSession(R"({"elicitation":{}})") + "\r\n";
  for (const std::string action : {"accept", "decline"}) {
    SCOPED_TRACE(action);
    // A file name for each round, so the file written after "accept" cannot be taken for one
    // written after "decline".
    const std::string path = user_.home() + "/written-" + action;
    // Read as a stream because the call stays open until its question is answered; httpExchange
    // would wait for a close that depends on that answer.
    Streamed call(server.port(),
                  server.request(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"write_file",)"
                                 R"("arguments":{"path":")" + path + R"(","text":"hello"}}})",
                                 session));
    ASSERT_TRUE(call.readUntil("elicitation/create")) << call.got();
    EXPECT_NE(call.got().find("Content-Type: text/event-stream"), std::string::npos);
    const Value question = eventAfter(call.got(), "event: message");
    // The server chose this id, and the answer has to carry it back for the server to match it to
    // the waiting call.
    ASSERT_TRUE(at(question, {"id"}).is<std::int64_t>()) << call.got();
    // The user's answer comes back as a POST of its own.
    const Reply answered = server.post(R"({"jsonrpc":"2.0","id":)" + std::to_string(at(question, {"id"}).as<std::int64_t>()) +
                                           R"(,"result":{"action":")" + action + R"("}})",
                                       session);
    EXPECT_EQ(answered.status, 202);
    ASSERT_TRUE(call.readUntil("\"id\":4")) << call.got();
    const Value result = lastEvent(call.got());
    EXPECT_EQ(at(result, {"result", "structuredContent", "answer"}), Value(action == "accept" ? "accepted" : "declined"))
        << call.got();
    // The file must exist after "accept" and must be absent after "decline".
    EXPECT_EQ(::access(path.c_str(), F_OK) == 0, action == "accept");
  }
}

TEST_F(McpHttpAgainstSandbox, ClosingTheStreamCancelsAStatelessCall) {
  HttpServerProcess server(user_, VELMORA_MCP_FIXTURE, {"--http", "0"});
  ASSERT_GT(server.port(), 0) << server.err();
  const std::string path = user_.home() + "/counted";
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"count","arguments":{"to":100000,"pause_ms":5,)"
      R"("path":")" + path + R"("},"_meta":{"progressToken":"c","io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
      R"("io.modelcontextprotocol/clientCapabilities":{}}}})";
  Streamed call(server.port(),
                server.request(body, "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/call\r\nMcp-Name: count\r\n"));
  // Progress shows that the count is under way, so the close interrupts a running call and not one
  // still to start.
  ASSERT_TRUE(call.readUntil("notifications/progress")) << call.got();
  call.close();
  // The count stops at its next step and says where: far short of the end.
  std::string counted;
  // Looks for up to 5 seconds. A file not yet written reads as empty, so the loop ends at the
  // first content.
  for (int i = 0; i < 500 && (counted = readFile(path)).empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(counted.empty()) << "the call went on after its stream closed";
  EXPECT_LT(std::stoll(counted), 100000);
}

TEST_F(McpHttpAgainstSandbox, EveryToolThroughTheOfficialSdkClient) {
  if (std::string(VELMORA_MCP_SDK_DIR).empty() || std::string(VELMORA_NODE).empty())
    GTEST_SKIP() << "the MCP SDK is installed by scripts/test (VELMORA_MCP_SDK_DIR)";
  // run() starts this program in place of velmora, with the client script as its first argument
  // and the velmora binary among the rest.
  user_.binary = VELMORA_NODE;
  const e2e::RunResult r = user_.run({VELMORA_MCP_SDK_CLIENT, VELMORA_MCP_SDK_DIR, VELMORA_BINARY, "http"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("tools listed and called"), std::string::npos) << r.out;
}

TEST_F(McpHttpAgainstSandbox, DrivenByTheOfficialSdkClient) {
  if (std::string(VELMORA_MCP_SDK_DIR).empty() || std::string(VELMORA_NODE).empty())
    GTEST_SKIP() << "the MCP SDK is installed by scripts/test (VELMORA_MCP_SDK_DIR)";
  user_.binary = VELMORA_NODE;
  const e2e::RunResult r =
      user_.run({VELMORA_MCP_SDK_HTTP_CLIENT, VELMORA_MCP_SDK_DIR, VELMORA_BINARY, VELMORA_MCP_FIXTURES_BINARY});
  EXPECT_EQ(r.status, 0) << r.err;
  // The script's closing message is checked besides its status, so a script that ends early with
  // status 0 does not pass.
  EXPECT_NE(r.out.find("tools listed over HTTP; calls, refusals, the session's end and progress held"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace velmora::sandbox::testing
