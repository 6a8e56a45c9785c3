#pragma once
// A regular file that output is written to as it goes and that can be taken
// back: on failure it is cut back to the length it had when it was taken on,
// so a failed command leaves it as it was.

#include <optional>
#include <string_view>
#include <sys/types.h>

namespace velmora::support {

class OutputFile {
 public:
  // fd as an output file when it is open on a regular file for appending, or
  // with its place at the file's end; nullopt otherwise (a pipe, a terminal, a
  // device, a place inside the file).
  static std::optional<OutputFile> of(int fd);

  // Writes all of bytes; throws "writing output: <reason>" when the file takes
  // none of them.
  void write(std::string_view bytes);

  // Cuts the file back to where this output began, and puts the place of a file
  // not opened for appending there again. Best effort: a file that cannot be
  // cut is left as it is.
  void takeBack() noexcept;

 private:
  OutputFile(int fd, off_t start, bool append) : fd_(fd), start_(start), append_(append) {}

  int fd_;
  off_t start_;  // the file's length (appending) or place when taken on
  bool append_;
};

}  // namespace velmora::support
