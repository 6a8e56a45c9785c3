#pragma once
// Reading a member deep in a JSON answer without a chain of checks.

#include <string>
#include <vector>

#include "json/value.h"

namespace velmora::e2e {

// The member at a path of object keys, e.g. at(answer, {"result", "isError"});
// null when any step is absent or not an object.
inline const json::Value& at(const json::Value& v, const std::vector<std::string>& path) {
  static const json::Value kNull;
  const json::Value* here = &v;
  for (const std::string& key : path) {
    if (!here->is<json::Object>() || here->as<json::Object>().count(key) == 0) return kNull;
    here = &here->as<json::Object>().at(key);
  }
  return *here;
}

}  // namespace velmora::e2e
