#pragma once
// Content sniffing by the WHATWG MIME Sniffing standard: the rules for
// identifying a resource whose MIME type was never declared.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::support {

// How many leading bytes of a resource the sniffer reads (its resource header).
inline constexpr std::size_t kSniffLength = 512;

// The media type of content found by the standard's rules for an unknown MIME
// type with the sniff-scriptable flag set, over at most the first kSniffLength
// bytes: the scriptable table (HTML, XML, PDF), then PostScript and the byte
// order marks, the image, audio/video and archive patterns, then text or binary.
// Text types name their character set: "text/plain; charset=utf-8" for text
// without binary data bytes or with a UTF-8 byte order mark, "; charset=utf-16be"
// or "; charset=utf-16le" after a UTF-16 mark, "; charset=utf-8" on HTML and XML.
// Content matching nothing and holding binary bytes is "application/octet-stream".
std::string sniffContentType(std::string_view content);

}  // namespace velmora::support
