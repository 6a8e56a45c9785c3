#pragma once
// Lexical path operations on slash-separated paths; nothing here touches the file system.

#include <string>
#include <string_view>

namespace velmora::support {

// The last element of path: trailing slashes dropped first, then everything up
// to and including the last slash. "" gives "." and a path of slashes only "/".
std::string baseName(std::string_view path);

// The shortest path naming the same file by lexical processing: doubled
// slashes collapse, "." elements vanish, ".." removes the element before it
// (and vanishes after the root), trailing slashes go. "" gives ".".
std::string cleanPath(std::string_view path);

// dir and name joined by one slash and cleaned; an empty side is left out.
std::string joinPath(std::string_view dir, std::string_view name);

}  // namespace velmora::support
