#include "support/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/error.h"

namespace velmora::support {

std::optional<OutputFile> OutputFile::of(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return std::nullopt;
  const bool append = (flags & O_APPEND) != 0;
  // An appending write lands at the end, wherever the place is.
  const off_t start = append ? st.st_size : lseek(fd, 0, SEEK_CUR);
  // Written over, bytes past the place could not be given back: such a file is not taken.
  if (start < 0 || start != st.st_size) return std::nullopt;
  return OutputFile(fd, start, append);
}

void OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(std::string("writing output: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::takeBack() noexcept {
  if (ftruncate(fd_, start_) != 0) return;
  if (!append_) lseek(fd_, start_, SEEK_SET);
}

}  // namespace velmora::support
