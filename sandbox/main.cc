// velmora-sandbox: serves a seeded mailbox as Microsoft Graph and the identity
// platform on 127.0.0.1 until interrupted.

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "sandbox/seed.h"
#include "sandbox/service.h"

namespace {

constexpr const char* kUsage =
    "Usage: velmora-sandbox [--port N] [--now TIME] [--client-id ID] [--token-lifetime SECONDS] [--quiet]\n"
    "\n"
    "A local stand-in for Microsoft Graph v1.0 and the Microsoft identity platform,\n"
    "listening on 127.0.0.1 only, with a seeded demo mailbox held in memory.\n"
    "\n"
    "  --port N                 port to listen on (default 8770; 0 picks a free one)\n"
    "  --now TIME               the moment the seeded mailbox treats as now, e.g.\n"
    "                           2024-06-03T10:00:00Z (default: the current time)\n"
    "  --client-id ID           the application ID the identity platform accepts\n"
    "                           (default 7d3c6f2e-5a1b-4c8d-9e0f-1a2b3c4d5e6f)\n"
    "  --token-lifetime SECONDS how long access tokens stay valid (default 3600)\n"
    "  --quiet                  do not log requests on standard error\n"
    "\n"
    "It prints \"listening on http://127.0.0.1:PORT\" once it serves, and stops on\n"
    "SIGINT or SIGTERM. Upload sessions hand out upload URLs on a second port of\n"
    "127.0.0.1, chosen by the system: another origin, as Graph's are.\n";

// The whole text has to be consumed, so "80x" fails. Empty text needs its own test, as strtoll
// would stop at once at the terminator and look successful. A value too large is clamped to the
// limit of long long and still returns true, so callers check the range.
bool number(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0';
}

}  // namespace

// Exit status is 2 for bad arguments, 1 if the service cannot start, and 0 after --help or a stop
// by signal.
int main(int argc, char** argv) {
  using namespace velmora::sandbox;
  Options options;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances i past the value, so call it once per option. It takes the next argument as it is,
    // even one that starts with dashes.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "velmora-sandbox: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    long long n = 0;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--port") {
      const std::string v = value();
      if (!number(v, n) || n < 0 || n > 65535) {
        std::cerr << "velmora-sandbox: --port wants a number from 0 to 65535, not \"" << v << "\"\n";
        return 2;
      }
      options.port = static_cast<int>(n);
    } else if (arg == "--now") {
      const std::string v = value();
      const auto t = parseIso(v);
      if (!t) {
        std::cerr << "velmora-sandbox: --now wants an ISO 8601 time such as 2024-06-03T10:00:00Z, not \"" << v
                  << "\"\n";
        return 2;
      }
      options.anchor = t->utc();
    } else if (arg == "--client-id") {
      options.clientId = value();
    } else if (arg == "--token-lifetime") {
      const std::string v = value();
      if (!number(v, n) || n < 1) {
        std::cerr << "velmora-sandbox: --token-lifetime wants a positive number of seconds, not \"" << v << "\"\n";
        return 2;
      }
      options.tokenLifetime = n;
    } else if (arg == "--quiet") {
      quiet = true;
    } else {
      std::cerr << "velmora-sandbox: unknown argument \"" << arg << "\"\n" << kUsage;
      return 2;
    }
  }

  // The signals are taken by sigwait below, never by a server thread.
  // A shell starts background programs with SIGINT ignored; the sandbox still stops on it.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // This must precede the service: new threads inherit the mask of the thread that creates them,
  // and sigwait needs the signals blocked. One that arrives during startup stays pending until
  // sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Otherwise writing to a connection the client has closed could end the process; ignored, the
  // write fails with an error.
  signal(SIGPIPE, SIG_IGN);

  // Declared before the service so that it outlives it, since the log function keeps a reference.
  // The lock keeps lines from different threads from mixing.
  std::mutex logMutex;
  if (!quiet) {
    options.log = [&logMutex](const std::string& line) {
      const std::lock_guard<std::mutex> lock(logMutex);
      std::cerr << line << '\n';
    };
  }
  Service service(std::move(options));
  try {
    service.start();
  } catch (const std::exception& e) {
    std::cerr << "velmora-sandbox: " << e.what() << "\n";
    return 1;
  }
  // Printed after start, when the port is known even for --port 0. The flush matters when output
  // goes to a pipe, where a waiting script would otherwise not see the line.
  std::cout << "listening on " << service.url() << "\n"
            << "demo user " << kDemoUser << "\n"
            << std::flush;
  int received = 0;
  // The main thread sleeps here until SIGINT or SIGTERM, then stops the service in normal code,
  // free of the limits on signal handlers.
  sigwait(&signals, &received);
  service.stop();
  std::cerr << "velmora-sandbox: stopped\n";
  return 0;
}
