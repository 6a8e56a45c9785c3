/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged between a test and the file
 * it checks.
 */
#include "doubles/test_files.h"

#include <fstream>
#include <sstream>

namespace velmora::doubles {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // Copies the stream's buffer in one step. If the open failed nothing is copied, and the string
  // stays empty.
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace velmora::doubles
