#pragma once
// Whole-file reading, directory creation, atomic file replacement and an
// exclusive advisory lock between processes.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace velmora::support {

// An Error for a failed system call: "<op> <path>: <system message>", the
// system message starting in lower case ("open /x: permission denied").
Error systemError(std::string_view op, const std::string& path, int errnum);

// The whole content of the file at path, or nullopt when it does not exist.
// Throws systemError for any other failure.
std::optional<std::string> readWholeFile(const std::string& path);

// Creates the directory path and every missing parent with mode (as reduced by
// the file-creation mask); existing directories are left as they are. Throws
// systemError("mkdir", ...) naming the directory that could not be made.
void makeDirectories(const std::string& path, mode_t mode);

// Replaces the file at path by data so that a reader, and the file after a crash
// at any moment, holds either the whole old or the whole new content: writes a
// temporary file in the same directory, syncs it, renames it over path and syncs
// the directory. An existing file keeps its permission bits (and, where allowed,
// its owner); a new one gets newFileMode as reduced by the file-creation mask. A
// symbolic link at path is followed, so the file it names is replaced. On failure
// throws systemError, removes the temporary file and leaves path untouched.
void atomicWrite(const std::string& path, std::string_view data, mode_t newFileMode);

// An exclusive advisory lock (flock) on the file at path, created with mode 0600
// when missing. Blocks until acquired and holds it until destruction. Within one
// process it is re-entrant on the same thread, and other threads wait for it.
class FileLock {
 public:
  explicit FileLock(std::string path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  struct Entry;

 private:
  Entry* entry_;
};

}  // namespace velmora::support
