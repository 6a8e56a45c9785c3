/*
 * Builds two kinds of file entirely in memory and returns each as a std::string holding raw bytes.
 * makePdf writes a text stream first, because its length goes into the stream object, then appends
 * the numbered objects while noting their byte offsets for the cross-reference table. makePng
 * draws rows of RGB pixels, wraps them with zlibStored and frames them with chunk, which adds the
 * length and the CRC. No state is kept between calls apart from constant tables, so equal
 * arguments give equal bytes.
 */
#include "sandbox/content.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace velmora::sandbox {
namespace {

std::string pdfString(const std::string& text) {
  std::string out = "(";
  for (const char c : text) {
    // An unescaped bracket or backslash would end or alter the PDF literal string: a(b) becomes
    // (a\(b\)). Replacement works per byte, so a two-byte UTF-8 letter turns into two dashes.
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    // Helvetica in the standard encoding: keep the text to printable ASCII.
    out += (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) ? '-' : c;
  }
  return out + ")";
}

std::uint32_t crc32(const std::string& data) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFU;
  for (const unsigned char b : data) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFU;
}

// Most significant byte first, the order PNG fields and the zlib checksum use.
void putU32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  putU32(png, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so those two are joined before it is
  // computed.
  const std::string body = std::string(type) + data;
  png += body;
  putU32(png, crc32(body));
}

// zlib data made of stored (uncompressed) deflate blocks.
std::string zlibStored(const std::string& raw) {
  std::string out("\x78\x01", 2);
  size_t pos = 0;
  // The loop body runs at least once, so empty input still yields the one final block a deflate
  // stream must have. A block's length field has 16 bits: 70000 bytes become blocks of 65535 and
  // 4465, and only the second is flagged as last.
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    // The length is followed by its one's complement, both low byte first: 3 gives 03 00 FC FF.
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  std::uint32_t a = 1, b = 0;
  for (const unsigned char c : raw) {
    // Adler-32 over the uncompressed bytes. The modulo keeps both sums within 16 bits, so they can
    // be packed into one word; the single byte 1 gives a = 2, b = 2 and so 0x00020002.
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  putU32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::string makePdf(const std::string& title, const std::vector<std::string>& lines) {
  std::string stream = "BT /F1 18 Tf 72 720 Td " + pdfString(title) + " Tj ET\n";
  // TL sets the step that T* moves down, so the lines sit at 690, 675, 660 and so on.
  stream += "BT /F1 11 Tf 72 690 Td 15 TL\n";
  for (const auto& line : lines) stream += pdfString(line) + " Tj T*\n";
  stream += "ET\n";
  // Position decides the object number (index + 1), and references such as 4 0 R are written out
  // by hand. Reordering or inserting entries means renumbering them.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
      ">> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char entry[24];
    // A cross-reference entry must be exactly 20 bytes, which is why a space precedes the newline;
    // readers find entries by multiplication.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string makePng(int width, int height, unsigned variant) {
  struct Rgb {
    unsigned char r, g, b;
  };
  static const Rgb kAccents[] = {{37, 99, 235}, {16, 150, 110}, {202, 88, 40}, {124, 58, 237}, {190, 24, 93}};
  const Rgb accent = kAccents[variant % 5];
  const Rgb paper{245, 246, 248}, block{214, 219, 226}, ink{120, 128, 140};
  const int columns = 2 + static_cast<int>(variant % 3);
  std::string raw;
  // Each row takes one filter byte plus three bytes per pixel.
  raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      Rgb p = paper;
      if (y < height / 6) {
        p = accent;
      } else if (x > 6 && x < width - 6 && y > height / 6 + 6 && y < height / 6 + 10) {
        p = ink;  // a title line
      } else {
        const int top = height / 6 + 16, bottom = height - 8;
        const int cell = (width - 8) / columns;
        const int cx = (x - 4) % cell;
        // With width 100 and two columns a cell is 46 wide; cx from 4 to 42 is filled, giving
        // blocks at x 8 to 46 and 54 to 92 with a gap between them.
        if (y > top && y < bottom && x > 4 && x < width - 4 && cx > 3 && cx < cell - 3) p = block;
      }
      raw += static_cast<char>(p.r);
      raw += static_cast<char>(p.g);
      raw += static_cast<char>(p.b);
    }
  }
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  putU32(header, static_cast<std::uint32_t>(width));
  putU32(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, adaptive filter, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlibStored(raw));
  chunk(png, "IEND", "");
  return png;
}

}  // namespace velmora::sandbox
