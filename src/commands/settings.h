#pragma once
// The process settings: the build values and the environment, read once by the
// entry and handed down to every command; nothing below reads the environment.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/settings.h"
#include "graph/client.h"
#include "support/process.h"

namespace velmora::commands {

struct Settings {
  // What `velmora version` prints.
  std::string version;
  // The identity platform, the token broker and the secrets taken from the environment.
  auth::Settings auth;
  // The configuration file (VELMORA_CONFIG or the home directory's default).
  std::string configPath;
  // How long a change waits for the configuration lock; nullopt: the
  // configuration store's own bound. Only test builds set it.
  std::optional<std::chrono::milliseconds> configLockWait;
  // What the editor and the watch hook inherit: our environment without
  // VELMORA_CLIENT_SECRET and VELMORA_SESSION_TOKEN.
  support::Environment childEnvironment;
  // Graph's root: the build's default and the GRAPH_API_URL lookup, asked on every request.
  graph::Endpoint graph;
  // The editor variables, VISUAL first; empty when unset.
  std::string visual;
  std::string editor;
  // The directory for temporary files (TMPDIR, else "/tmp").
  std::string tempDir = "/tmp";
  // Standard error is a terminal that takes the progress line of long work
  // (isatty, and TERM is not "dumb"); false keeps every command silent there.
  bool progressTerminal = false;
  // Standard output's descriptor when it is a regular file (a listing written
  // to it then goes out page by page and is taken back on failure); -1 otherwise.
  int outputFile = -1;
  // Set when the commands run on an agent's behalf (velmora mcp): long work
  // hands its progress lines here instead of to a terminal, and stops at its
  // next safe point (between batches, between files) once the run's context is
  // cancelled, reporting what it did. Empty for a command run from a shell.
  std::function<void(std::string_view)> progressSink;
};

}  // namespace velmora::commands
