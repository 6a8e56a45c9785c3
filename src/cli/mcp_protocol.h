#pragma once
// The protocol's own numbers and names, shared by the session and its transports.

#include <cstdint>

namespace velmora::cli::mcp {

// JSON-RPC 2.0 error codes.
inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;
// The stateless revision's own: headers that disagree with the body, and a
// version the server does not speak.
inline constexpr std::int64_t kHeaderMismatch = -32020;
inline constexpr std::int64_t kUnsupportedVersion = -32022;

// Keys of a request's and a result's _meta in the stateless revision.
inline constexpr const char* kVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr const char* kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
inline constexpr const char* kServerInfoKey = "io.modelcontextprotocol/serverInfo";

}  // namespace velmora::cli::mcp
