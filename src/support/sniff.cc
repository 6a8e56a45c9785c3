#include "support/sniff.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velmora::support {
namespace {

using namespace std::string_view_literals;

enum class Leading { kNone, kWhitespace };

// One row of the standard's signature tables. A tag-terminated row's pattern
// ends in a tag-terminating byte (a blank or ">"), which the standard writes
// as "TT"; it is checked by the flag rather than spelled in bytes and mask.
struct Signature {
  std::string_view bytes;
  std::string_view mask;
  Leading ignored;
  bool tagTerminated;
  const char* type;
};

constexpr const char* kHTML = "text/html; charset=utf-8";

// Identifying a resource with an unknown MIME type, step 1 (sniff-scriptable).
// Letters are masked with DF so that they match in either case.
constexpr std::array kScriptable{
    Signature{"<!DOCTYPE HTML"sv, "\xFF\xFF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true,
              kHTML},
    Signature{"<HTML"sv, "\xFF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<HEAD"sv, "\xFF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<SCRIPT"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<IFRAME"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<H1"sv, "\xFF\xDF\xFF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<DIV"sv, "\xFF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<FONT"sv, "\xFF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<TABLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<A"sv, "\xFF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<STYLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<TITLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<B"sv, "\xFF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<BODY"sv, "\xFF\xDF\xDF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<BR"sv, "\xFF\xDF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<P"sv, "\xFF\xDF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<!--"sv, "\xFF\xFF\xFF\xFF"sv, Leading::kWhitespace, true, kHTML},
    Signature{"<?xml"sv, "\xFF\xFF\xFF\xFF\xFF"sv, Leading::kWhitespace, false, "text/xml; charset=utf-8"},
    Signature{"%PDF-"sv, "\xFF\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "application/pdf"},
};

// Step 2: PostScript and the byte order marks.
constexpr std::array kMarks{
    Signature{"%!PS-Adobe-"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::kNone, false,
              "application/postscript"},
    Signature{"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, Leading::kNone, false, "text/plain; charset=utf-16be"},
    Signature{"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, Leading::kNone, false, "text/plain; charset=utf-16le"},
    Signature{"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, Leading::kNone, false, "text/plain; charset=utf-8"},
};

// The image type pattern matching algorithm.
constexpr std::array kImages{
    Signature{"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "image/x-icon"},
    Signature{"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "image/x-icon"},
    Signature{"BM"sv, "\xFF\xFF"sv, Leading::kNone, false, "image/bmp"},
    Signature{"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "image/gif"},
    Signature{"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "image/gif"},
    Signature{"RIFF\x00\x00\x00\x00"
              "WEBPVP"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "image/webp"},
    Signature{"\x89PNG\x0D\x0A\x1A\x0A"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "image/png"},
    Signature{"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, Leading::kNone, false, "image/jpeg"},
};

// The audio or video type pattern matching algorithm, before its MP4, WebM and MP3 steps.
constexpr std::array kAudioVideo{
    Signature{"FORM\x00\x00\x00\x00"
              "AIFF"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "audio/aiff"},
    Signature{"ID3"sv, "\xFF\xFF\xFF"sv, Leading::kNone, false, "audio/mpeg"},
    Signature{"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "application/ogg"},
    Signature{"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "audio/midi"},
    Signature{"RIFF\x00\x00\x00\x00"
              "AVI "sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "video/avi"},
    Signature{"RIFF\x00\x00\x00\x00"
              "WAVE"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "audio/wave"},
};

// The archive type pattern matching algorithm.
constexpr std::array kArchives{
    Signature{"\x1F\x8B\x08"sv, "\xFF\xFF\xFF"sv, Leading::kNone, false, "application/x-gzip"},
    Signature{"PK\x03\x04"sv, "\xFF\xFF\xFF\xFF"sv, Leading::kNone, false, "application/zip"},
    Signature{"Rar!\x1A\x07\x00"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::kNone, false,
              "application/x-rar-compressed"},
};

std::uint8_t at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

bool whitespace(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }

bool tagTerminating(std::uint8_t b) { return b == 0x20 || b == 0x3E; }

// The pattern matching algorithm: the input must be at least as long as the
// pattern (the terminating byte included) before leading bytes are skipped;
// then each input byte, masked, must equal the pattern byte.
bool matches(const Signature& sig, std::string_view input) {
  const std::size_t length = sig.bytes.size() + (sig.tagTerminated ? 1 : 0);
  if (input.size() < length) return false;
  std::size_t s = 0;
  if (sig.ignored == Leading::kWhitespace) {
    while (s < input.size() && whitespace(at(input, s))) ++s;
  }
  for (std::size_t p = 0; p < sig.bytes.size(); ++p, ++s) {
    if (s >= input.size()) return false;
    if ((at(input, s) & at(sig.mask, p)) != at(sig.bytes, p)) return false;
  }
  if (sig.tagTerminated) return s < input.size() && tagTerminating(at(input, s));
  return true;
}

template <std::size_t N>
std::optional<const char*> firstMatch(const std::array<Signature, N>& table, std::string_view input) {
  for (const Signature& sig : table) {
    if (matches(sig, input)) return sig.type;
  }
  return std::nullopt;
}

std::uint32_t bigEndian32(std::string_view s, std::size_t i) {
  return (std::uint32_t{at(s, i)} << 24) | (std::uint32_t{at(s, i + 1)} << 16) | (std::uint32_t{at(s, i + 2)} << 8) |
         std::uint32_t{at(s, i + 3)};
}

// Matching the signature for MP4: an "ftyp" box whose major or a compatible
// brand begins with "mp4", the box lying wholly within the input.
bool isMP4(std::string_view s) {
  const std::size_t length = s.size();
  if (length < 12) return false;
  const std::uint32_t boxSize = bigEndian32(s, 0);
  if (length < boxSize || boxSize % 4 != 0) return false;
  if (s.substr(4, 4) != "ftyp"sv) return false;
  if (s.substr(8, 3) == "mp4"sv) return true;
  for (std::size_t read = 16; read < boxSize; read += 4) {
    if (s.substr(read, 3) == "mp4"sv) return true;
  }
  return false;
}

// Parsing a vint: its size is the position of the first set bit of its first byte (at most 8).
std::size_t vintSize(std::string_view s, std::size_t from) {
  unsigned mask = 128;
  std::size_t size = 1;
  while (size < 8 && size < s.size() - from) {
    if ((at(s, from) & mask) != 0) break;
    mask >>= 1;
    ++size;
  }
  return size;
}

// Matching a padded sequence: zero bytes, then the pattern.
bool paddedMatch(std::string_view s, std::size_t from, std::string_view pattern) {
  while (from < s.size() && at(s, from) == 0x00) ++from;
  return s.substr(from).starts_with(pattern);
}

// Matching the signature for WebM: an EBML header whose DocType element
// (0x42 0x82), within its first 38 bytes, reads "webm".
bool isWebM(std::string_view s) {
  const std::size_t length = s.size();
  if (length < 4 || s.substr(0, 4) != "\x1A\x45\xDF\xA3"sv) return false;
  for (std::size_t iter = 4; iter < length && iter < 38; ++iter) {
    if (iter + 1 < length && at(s, iter) == 0x42 && at(s, iter + 1) == 0x82) {
      iter += 2;
      if (iter >= length) return false;
      iter += vintSize(s, iter);
      if (iter >= length) return false;
      return paddedMatch(s, iter, "webm"sv);
    }
  }
  return false;
}

// The tables of the MP3 frame computation, by bit-rate and sample-rate index.
constexpr std::array<std::uint32_t, 15> kMP3Rates{0,      32000,  40000,  48000,  56000,  64000,  80000, 96000,
                                                  112000, 128000, 160000, 192000, 224000, 256000, 320000};
constexpr std::array<std::uint32_t, 15> kMP25Rates{0,     8000,  16000, 24000,  32000,  40000,  48000, 56000,
                                                   64000, 80000, 96000, 112000, 128000, 144000, 160000};
constexpr std::array<std::uint32_t, 3> kSampleRates{44100, 48000, 32000};

// Matching an MP3 header at s: a frame sync, a valid bit-rate and sample-rate
// index, and layer III.
bool mp3Header(std::string_view seq, std::size_t s) {
  if (seq.size() < s + 4) return false;
  if (at(seq, s) != 0xFF || (at(seq, s + 1) & 0xE0) != 0xE0) return false;
  const unsigned layer = (at(seq, s + 1) & 0x06) >> 1;
  if (layer == 0) return false;
  const unsigned bitRate = (at(seq, s + 2) & 0xF0) >> 4;
  if (bitRate == 15) return false;
  const unsigned sampleRate = (at(seq, s + 2) & 0x0C) >> 2;
  if (sampleRate == 3) return false;
  return 4 - layer == 3;
}

// Parsing an MP3 frame at s and computing its size in bytes.
std::size_t mp3FrameSize(std::string_view seq, std::size_t s) {
  const unsigned version = (at(seq, s + 1) & 0x18) >> 3;
  const unsigned bitRateIndex = (at(seq, s + 2) & 0xF0) >> 4;
  const std::uint32_t bitRate = (version & 0x01) != 0 ? kMP25Rates[bitRateIndex] : kMP3Rates[bitRateIndex];
  const std::uint32_t sampleRate = kSampleRates[(at(seq, s + 2) & 0x0C) >> 2];
  const unsigned pad = (at(seq, s + 2) & 0x02) >> 1;
  const std::uint32_t scale = version == 1 ? 72 : 144;
  return bitRate * scale / sampleRate + (pad != 0 ? 1 : 0);
}

// Matching the signature for MP3 without ID3: two frame headers one frame
// apart, the second within the input.
bool isMP3WithoutID3(std::string_view seq) {
  std::size_t s = 0;
  if (!mp3Header(seq, s)) return false;
  const std::size_t skipped = mp3FrameSize(seq, s);
  if (skipped < 4 || skipped > seq.size() - s) return false;
  s += skipped;
  return mp3Header(seq, s);
}

bool binaryDataByte(std::uint8_t b) {
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

}  // namespace

std::string sniffContentType(std::string_view content) {
  const std::string_view header = content.substr(0, kSniffLength);
  if (auto type = firstMatch(kScriptable, header)) return *type;
  if (auto type = firstMatch(kMarks, header)) return *type;
  if (auto type = firstMatch(kImages, header)) return *type;
  if (auto type = firstMatch(kAudioVideo, header)) return *type;
  if (isMP4(header)) return "video/mp4";
  if (isWebM(header)) return "video/webm";
  if (isMP3WithoutID3(header)) return "audio/mpeg";
  if (auto type = firstMatch(kArchives, header)) return *type;
  for (const char c : header) {
    if (binaryDataByte(static_cast<std::uint8_t>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace velmora::support
