#pragma once
// Graph's root for tests as the entry hands it down: GRAPH_API_URL when set and
// not empty (read on every request), else the default root the test keeps.

#include <cstdlib>
#include <string>

#include "graph/client.h"

namespace velmora::graph {

inline Endpoint environmentEndpoint(const std::string* defaultRoot) {
  Endpoint endpoint;
  endpoint.override = [defaultRoot] {
    const char* value = std::getenv("GRAPH_API_URL");
    return value != nullptr && *value != '\0' ? std::string(value) : *defaultRoot;
  };
  return endpoint;
}

// The production default root, for tests that always set GRAPH_API_URL.
inline const std::string kProductionRoot = "https://graph.microsoft.com/v1.0";

inline Endpoint environmentEndpoint() { return environmentEndpoint(&kProductionRoot); }

}  // namespace velmora::graph
