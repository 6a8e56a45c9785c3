/*
 * Checks the content type that sniffContentType derives from leading bytes alone. The rows go from
 * signatures (markup, byte order marks, images, media, archives) to the fallback, which tells text
 * from binary by looking for control bytes. A signature outranks that fallback: the UTF-16 rows
 * contain a NUL and still come out as text. Near misses sit beside the matches, so loosening a
 * pattern shows up as a changed fallback answer.
 */
#include "support/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::support {
namespace {

using namespace std::string_literals;

constexpr const char* kHTML = "text/html; charset=utf-8";
// Expected both for content with a UTF-8 mark and for content that matches no signature and holds
// no binary byte.
constexpr const char* kText = "text/plain; charset=utf-8";
// The fallback when no signature matches and a binary byte is present, which is why the near
// misses containing NULs expect it.
constexpr const char* kBinary = "application/octet-stream";

// An MPEG frame header (layer III, bit-rate index 9, 44.1 kHz): 261 bytes long by the standard's computation.
const std::string kFrame = "\xFF\xFB\x90\x64"s;

TEST(Sniff, FollowsTheSignatureTables) {
  struct Case {
    const char* name;
    // Rows with embedded NULs need the s suffix, since conversion from a plain literal would stop
    // at the first NUL. Some literals are split after a \x escape because a hex escape takes in
    // every hex digit that follows: \x10 joined to "ftyp" would swallow the f.
    std::string content;
    const char* want;
  };
  // An ftyp box begins with its big-endian size. In the major brand row 0x10 is 16: size, "ftyp",
  // brand and version at four bytes each, exactly the content length. Size 0x40 claims 64 bytes
  // where 16 exist, and 0x11 matches its 17 bytes, so it fails for not being a multiple of 4. In
  // the MP3 rows, 4 header bytes plus 257 zeros put the second header at offset 261; with 256
  // zeros it lands at 260 and the match fails.
  const Case cases[] = {
      // The scriptable table: HTML tags in any case after leading whitespace, then a blank or ">".
      {"doctype", "<!DOCTYPE html>\n<p>x", kHTML},
      {"doctype in lower case after whitespace", " \t\r\n\x0C<!doctype HTML>", kHTML},
      {"html", "<html><body>", kHTML},
      {"head", "<HEAD >", kHTML},
      {"script", "<script>alert(1)</script>", kHTML},
      {"iframe", "<iframe src=x>", kHTML},
      {"h1", "<h1>Title", kHTML},
      {"div", "<DiV>", kHTML},
      {"font", "<font face=x>", kHTML},
      {"table", "<table>", kHTML},
      {"a", "<a href=x>", kHTML},
      {"style", "<style>", kHTML},
      {"title", "<title>", kHTML},
      {"b", "<b>bold", kHTML},
      {"body", "<BODY>", kHTML},
      {"br", "<br>", kHTML},
      {"p", "<p>para", kHTML},
      {"comment", "<!-- note -->", kHTML},
      {"a tag must be terminated", "<htmlx>", kText},
      {"a tag at the very end is not terminated", "<html", kText},
      {"the doctype takes exactly one blank", "<!DOCTYPE  html>", kText},
      {"xml after whitespace", "\n <?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"xml is case-sensitive", "<?XML version", kText},
      {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3", "application/pdf"},
      {"pdf allows no leading whitespace", " %PDF-1.7", kText},
      // PostScript and byte order marks; a mark's pattern is four bytes long.
      {"postscript", "%!PS-Adobe-3.0\n", "application/postscript"},
      {"utf-16be mark", "\xFE\xFF\0h"s, "text/plain; charset=utf-16be"},
      {"utf-16le mark", "\xFF\xFEh\0"s, "text/plain; charset=utf-16le"},
      {"utf-8 mark", "\xEF\xBB\xBFhello", kText},
      {"a mark alone is shorter than its pattern", "\xFE\xFF", kText},
      // Images.
      {"windows icon", "\0\0\x01\0\x01\0"s, "image/x-icon"},
      {"windows cursor", "\0\0\x02\0\x01\0"s, "image/x-icon"},
      {"bmp", "BM\x36\x10\0\0"s, "image/bmp"},
      {"gif87a", "GIF87a\x01\0"s, "image/gif"},
      {"gif89a", "GIF89a\x01\0\x01\0\x80\0\0"s, "image/gif"},
      {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      // Audio and video.
      {"aiff", "FORM\0\0\0\x20" "AIFFCOMM"s, "audio/aiff"},
      {"mp3 with id3", "ID3\x04\0\0\0\0\0\0"s, "audio/mpeg"},
      {"ogg", "OggS\0\x02\0\0"s, "application/ogg"},
      {"midi", "MThd\0\0\0\x06\0\x01"s, "audio/midi"},
      {"avi", "RIFF\x24\0\0\0" "AVI LIST"s, "video/avi"},
      {"wave", "RIFF\x24\0\0\0WAVEfmt "s, "audio/wave"},
      {"mp4 by its major brand", "\0\0\0\x10" "ftypmp42\0\0\0\0"s, "video/mp4"},
      {"mp4 by a compatible brand", "\0\0\0\x18" "ftypisom\0\0\x02\0" "isommp41\0\0\0\x08" "free"s, "video/mp4"},
      {"an ftyp box longer than the content", "\0\0\0\x40" "ftypmp42\0\0\0\0"s, kBinary},
      {"an ftyp box of a size not a multiple of 4", "\0\0\0\x11" "ftypmp42\0\0\0\0\0"s, kBinary},
      {"webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08\x42\x82\x84webm"s,
       "video/webm"},
      {"matroska is not webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska"s, kBinary},
      {"mp3 without id3: two frames one frame apart", kFrame + std::string(257, '\0') + kFrame, "audio/mpeg"},
      {"mp3 frames at the wrong distance", kFrame + std::string(256, '\0') + kFrame, kBinary},
      // Archives; an office document is a ZIP container.
      {"gzip", "\x1F\x8B\x08\0\0\0"s, "application/x-gzip"},
      {"zip", "PK\x03\x04\x14\0\x06\0[Content_Types].xml"s, "application/zip"},
      {"rar", "Rar!\x1A\x07\0\xCF"s, "application/x-rar-compressed"},
      // Text or binary.
      {"empty", "", kText},
      {"plain ascii", "hello\n", kText},
      {"utf-8 text named anything", "Grüße — plain text\n", kText},
      {"escape and form feed are text", "\x1B[0m\x0C\t", kText},
      {"a NUL byte", "a\0b"s, kBinary},
      {"a vertical tab", "a\x0B", kBinary},
      {"junk", "\x13\x37\0\x01\xFE\xFF\x80\x7F"s, kBinary},
      {"a binary byte at offset 511 counts", std::string(511, 'a') + "\0"s, kBinary},
      {"a binary byte past the first 512 bytes does not", std::string(512, 'a') + "\0"s, kText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last two rows fix the window at 512 bytes: a NUL after 511 letters has offset 511 and
    // counts, while one after 512 letters lies just outside.
    EXPECT_EQ(sniffContentType(c.content), c.want);
  }
}

}  // namespace
}  // namespace velmora::support
