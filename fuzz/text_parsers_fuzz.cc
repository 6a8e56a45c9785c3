// The small text grammars: durations, alias texts, query strings and URL path
// segments, and the callback server's request heads. Each must refuse or
// accept without crashing, and what it accepts must survive its round trip.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "cli/alias.h"
#include "graph/url.h"
#include "net/http_head.h"
#include "support/duration.h"
#include "support/error.h"
#include "support/quote.h"
#include "support/url.h"

namespace {

using namespace velmora;

void durations(std::string_view text) {
  std::chrono::nanoseconds d{};
  try {
    d = support::parseDuration(text);
  } catch (const support::Error&) {
    return;
  }
  if (support::parseDuration(support::formatDuration(d)) != d) __builtin_trap();
}

void aliasTexts(std::string_view text) {
  try {
    cli::shellSplit(text);
  } catch (const support::Error&) {
  }
  support::quote(text);
}

void queries(std::string_view text) {
  const auto pairs = support::parseQuery(text);
  std::multimap<std::string, std::string> fields(pairs.begin(), pairs.end());
  const auto again = support::parseQuery(support::encodeQuery(fields));
  if (std::multimap<std::string, std::string>(again.begin(), again.end()) != fields) __builtin_trap();
  const std::string segment = graph::pathSegment(text);
  if (segment.find('/') != std::string::npos || segment.find('?') != std::string::npos) __builtin_trap();
  graph::hasSearchParameter(text);
}

void requestHeads(std::string_view text) { net::parseRequestHead(text, 8192); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: durations(text); break;
    case 1: aliasTexts(text); break;
    case 2: queries(text); break;
    default: requestHeads(text); break;
  }
  return 0;
}
