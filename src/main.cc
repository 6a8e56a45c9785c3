// The entry: reads the build values and the environment once into the process
// settings, then runs one command line.

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "auth/settings.h"
#include "cli/execute.h"
#include "commands/settings.h"
#include "config/path.h"
#include "net/http.h"

extern char** environ;

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Our environment without the secrets, for the programs we start (browser,
// editor, hook): none of them needs a secret, and none may hand one on.
std::vector<std::string> childEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("VELMORA_CLIENT_SECRET=") || text.starts_with("VELMORA_SESSION_TOKEN=")) continue;
    entries.emplace_back(text);
  }
  return entries;
}

velmora::commands::Settings readSettings() {
  velmora::commands::Settings settings;
  settings.version = VELMORA_VERSION;
  velmora::auth::Settings& auth = settings.auth;
  auth.defaultClientID = VELMORA_DEFAULT_CLIENT_ID;
  auth.tenant = VELMORA_TENANT;
  auth.brokerURL = VELMORA_BROKER_URL;
  auth.authorityURL = VELMORA_AUTHORITY_URL;
  auth.graphURL = VELMORA_GRAPH_URL;
#ifdef VELMORA_TEST_CALLBACK_WAIT_SECONDS
  // Only test-only executables define this; the released program waits the full time.
  auth.callbackWait = std::chrono::seconds(VELMORA_TEST_CALLBACK_WAIT_SECONDS);
#endif
#ifdef VELMORA_TEST_REQUEST_TIMEOUT_SECONDS
  // Only test-only executables define this; the released program allows each Graph request 30 seconds.
  settings.graph.attemptTimeout = std::chrono::seconds(VELMORA_TEST_REQUEST_TIMEOUT_SECONDS);
#endif
#ifdef VELMORA_TEST_LOCK_WAIT_SECONDS
  // Only test-only executables define this; the released program waits config::kLockWait for the lock.
  settings.configLockWait = std::chrono::seconds(VELMORA_TEST_LOCK_WAIT_SECONDS);
#endif
#ifdef VELMORA_TEST_LONGEST_RETRY_WAIT_SECONDS
  // Only test-only executables define this; the released program sits through a throttling wait of 3 minutes at most.
  settings.graph.longestRetryWait = std::chrono::seconds(VELMORA_TEST_LONGEST_RETRY_WAIT_SECONDS);
#endif
#ifdef VELMORA_TEST_ANSWER_LIMIT_BYTES
  // Only test-only executables define this; the released program reads Graph answers of up to 256 MiB.
  settings.graph.answerLimit = std::size_t{VELMORA_TEST_ANSWER_LIMIT_BYTES};
#endif
  if (auth.tenant.empty()) auth.tenant = "common";
  auth.clientSecret = environment("VELMORA_CLIENT_SECRET");
  auth.sessionToken = environment("VELMORA_SESSION_TOKEN");
  // The proxies and certificate authorities of every request, as curl reads them.
  auth.network = velmora::net::networkFrom([](const char* name) { return environment(name); });
  settings.graph.network = auth.network;
  settings.configPath = velmora::config::configPathFor(environment("VELMORA_CONFIG"), environment("HOME"));
  settings.childEnvironment = childEnvironment();
  auth.childEnvironment = settings.childEnvironment;
  settings.graph.defaultRoot = VELMORA_GRAPH_URL;
  // Asked on every request attempt, so a value changed while the process runs is honoured.
  settings.graph.override = [] { return environment("GRAPH_API_URL"); };
  settings.visual = environment("VISUAL");
  settings.editor = environment("EDITOR");
  if (const std::string tmp = environment("TMPDIR"); !tmp.empty()) settings.tempDir = tmp;
  // A dumb terminal cannot erase a line, so it would keep every state of it.
  settings.progressTerminal = isatty(STDERR_FILENO) == 1 && environment("TERM") != "dumb";
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) settings.outputFile = STDOUT_FILENO;
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer closing a connection must end in an error value, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  const velmora::commands::Settings settings = readSettings();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::cli::Execute(settings, args) ? 0 : 1;
}
