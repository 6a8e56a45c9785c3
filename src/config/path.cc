/*
 * Cleans paths by their text alone and picks where the configuration file lives. Neither function
 * touches the file system, so symbolic links are not resolved, and an override is cleaned before
 * it is judged.
 */
#include "config/path.h"

#include <vector>

namespace velmora::config {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> elements;
  size_t start = 0;
  // A path ending in "/" gets one more pass with start equal to size; its empty element is skipped
  // below.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // "/a/../../b" gives "/b", as nothing lies above the root, while "a/../../b" gives "../b".
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);  // a relative path keeps leading ".." elements
      }
      continue;
    }
    elements.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '/';
    out += elements[i];
  }
  return out.empty() ? "." : out;
}

std::string configPathFor(std::string_view velmoraConfig, std::string_view home) {
  if (!velmoraConfig.empty()) {
    const std::string cleaned = cleanPath(velmoraConfig);
    const bool absolute = cleaned.front() == '/';
    const bool json = cleaned.size() >= 5 && cleaned.compare(cleaned.size() - 5, 5, ".json") == 0;
    // An override failing any test is passed over silently, and the choice falls to home.
    if (absolute && json && cleaned.find("..") == std::string::npos) return cleaned;
  }
  if (!home.empty()) return cleanPath(std::string(home) + "/.config/velmora/config.json");
  return "config.json";
}


}  // namespace velmora::config
