#include "doubles/hostile.h"

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "doubles/test_files.h"

namespace velmora::doubles {
namespace {

// The standard output of a command run by the shell; throws when it fails.
std::string run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return out;
}

}  // namespace

std::string gzipOfZeros(std::size_t size) {
  z_stream stream{};
  // 15 bits of window, +16 for the gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::string out;
  std::vector<unsigned char> chunk(1 << 16);
  for (std::size_t left = size;;) {
    const std::size_t n = std::min(left, zeros.size());
    left -= n;
    stream.next_in = const_cast<unsigned char*>(zeros.data());
    stream.avail_in = static_cast<uInt>(n);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      status = deflate(&stream, flush);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&stream);
  return out;
}

TestAuthority makeTestAuthority(const std::string& dir) {
  TestAuthority authority{{dir + "/cert.pem", dir + "/key.pem"}, dir + "/hashed"};
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout '" + authority.files.keyFile + "' -out '" +
      authority.files.certFile + "' 2>/dev/null");
  std::string hash = run("openssl x509 -hash -noout -in '" + authority.files.certFile + "'");
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  std::filesystem::create_directories(authority.hashedDir);
  writeFile(authority.hashedDir + "/" + hash + ".0", readFile(authority.files.certFile));
  return authority;
}

}  // namespace velmora::doubles
