#pragma once
// Real attachment files for the seeded mailbox: a one-page PDF document with
// text, a PNG image, each built byte by byte without outside libraries.

#include <string>
#include <vector>

namespace velmora::sandbox {

// A valid one-page PDF (Helvetica) showing the title and the lines.
std::string makePdf(const std::string& title, const std::vector<std::string>& lines);
// A valid RGB PNG of width by height pixels: a mock-up with a coloured header
// bar and content blocks; variant picks the colours and layout.
std::string makePng(int width, int height, unsigned variant);

}  // namespace velmora::sandbox
