// The entry: hands the build-time values to their owners, then runs one command line.

#include <csignal>
#include <string>
#include <vector>

#include "auth/settings.h"
#include "cli/execute.h"
#include "graph/client.h"

int main(int argc, char** argv) {
  // A peer closing a connection must end in an error value, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  velmora::auth::Settings auth;
  auth.defaultClientID = VELMORA_DEFAULT_CLIENT_ID;
  auth.tenant = VELMORA_TENANT;
  auth.brokerURL = VELMORA_BROKER_URL;
  auth.authorityURL = VELMORA_AUTHORITY_URL;
  auth.graphURL = VELMORA_GRAPH_URL;
#ifdef VELMORA_TEST_CALLBACK_WAIT_SECONDS
  // Only test-only executables define this; the released program waits the full time.
  auth.callbackWait = std::chrono::seconds(VELMORA_TEST_CALLBACK_WAIT_SECONDS);
#endif
  velmora::auth::configure(auth);
  velmora::graph::setDefaultBaseURL(VELMORA_GRAPH_URL);

  const std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::cli::Execute(VELMORA_VERSION, args) ? 0 : 1;
}
