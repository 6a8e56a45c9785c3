#pragma once
// Whole-file reading and writing for tests and test doubles.

#include <string>

namespace velmora::doubles {

// The whole file; "" when it cannot be read.
std::string readFile(const std::string& path);
// Replaces the file's content with text.
void writeFile(const std::string& path, const std::string& text);

}  // namespace velmora::doubles
