#pragma once
// A column aligner for tab-separated lines: each column as wide as its widest
// cell (in code points) plus padding; the text after a line's last tab is not
// padded. Columns are aligned over runs of consecutive lines that have them.

#include <string>
#include <string_view>

namespace velmora::support {

// Aligns text whose cells end with '\t' and whose lines end with '\n'.
std::string alignColumns(std::string_view text, size_t minWidth = 0, size_t padding = 2, char padChar = ' ');

}  // namespace velmora::support
