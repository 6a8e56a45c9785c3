/*
 * Keeps one process-wide Settings value: configure replaces it whole, with "common" for an empty
 * tenant, and settings hands out a reference to it, not a copy.
 */
#include "auth/settings.h"

#include <utility>

namespace velmora::auth {
namespace {

Settings current;

}  // namespace

void configure(Settings settings) {
  if (settings.tenant.empty()) settings.tenant = "common";
  current = std::move(settings);
}

const Settings& settings() { return current; }

}  // namespace velmora::auth
