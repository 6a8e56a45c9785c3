// Bytes that arrive as content: an attachment's base64 text and the record
// that carries it (decoded and saved under a name Graph chose), content
// sniffing of a file to attach, and an error body that Graph sends back, which
// ends up inside the printed error object. Refusals are fine; crashes, wrong
// round trips and output that is not JSON are findings.

#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "graph/records_mail.h"
#include "json/reader.h"
#include "output/print.h"
#include "support/crypto.h"
#include "support/error.h"
#include "support/path.h"
#include "support/sniff.h"
#include "support/text.h"
#include "support/utf8.h"

namespace {

using namespace velmora;

void base64(std::string_view text) {
  std::string bytes;
  try {
    bytes = support::decodeBase64Std(text);
  } catch (const support::Error&) {
    return;
  }
  // Every four characters (line breaks aside) carry at most three bytes.
  if (bytes.size() > text.size() / 4 * 3) __builtin_trap();
  if (support::decodeBase64Std(support::base64Std(bytes)) != bytes) __builtin_trap();
}

void attachmentRecord(std::string_view text) {
  graph::Attachment attachment;
  try {
    json::decode(text, attachment);
  } catch (const support::Error&) {
    return;
  }
  std::string content;
  try {
    content = attachment.DecodeContent();
  } catch (const support::Error&) {
  }
  // Where a download would write it: always directly inside the directory.
  const std::string name = support::baseName(attachment.Name);
  if (name.empty() || (name != "/" && name.find('/') != std::string::npos)) __builtin_trap();
  const std::string path = support::joinPath("out", name);
  if (path != "out" && path != "." && path != "/" && path.rfind("out/", 0) != 0) __builtin_trap();
  support::sniffContentType(content);
}

void sniffing(std::string_view content) {
  const std::string type = support::sniffContentType(content);
  if (type.empty()) __builtin_trap();
  // Only the resource header counts.
  if (content.size() > support::kSniffLength &&
      support::sniffContentType(content.substr(0, support::kSniffLength)) != type) {
    __builtin_trap();
  }
}

void errorBody(std::string_view body) {
  const std::string message = "graph api error 503: " + support::truncate(body, 300);
  std::ostringstream printed;
  output::PrintError(printed, message);
  std::map<std::string, std::string> object;
  json::decode(printed.str(), object);  // throws, and so fails, when the error object is not JSON
  if (support::validUtf8(message) && object["error"] != message) __builtin_trap();
  if (!support::validUtf8(object["error"])) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: base64(text); break;
    case 1: attachmentRecord(text); break;
    case 2: sniffing(text); break;
    default: errorBody(text); break;
  }
  return 0;
}
