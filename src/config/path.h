#pragma once
// Where the configuration file lives.

#include <string>
#include <string_view>

namespace velmora::config {

// The path the location rule gives for these environment values (empty means
// unset): VELMORA_CONFIG cleaned, when absolute, ending in ".json" and free of
// ".."; else <home>/.config/velmora/config.json; else "config.json".
std::string configPathFor(std::string_view velmoraConfig, std::string_view home);

// path lexically cleaned: repeated slashes collapsed, "." elements dropped, ".."
// elements resolved against the element before them, no trailing slash.
std::string cleanPath(std::string_view path);

}  // namespace velmora::config
