#pragma once
// Whole-file reading, directory creation, atomic file replacement and an
// exclusive advisory lock between processes.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/deadline.h"
#include "support/error.h"
#include "support/fd.h"

namespace velmora::support {

// An Error for a failed system call: "<op> <path>: <system message>", the
// system message starting in lower case ("open /x: permission denied").
Error systemError(std::string_view op, const std::string& path, int errnum);

// The whole content of the file at path, or nullopt when it does not exist.
// Throws systemError for any other failure.
std::optional<std::string> readWholeFile(const std::string& path);

// The content of the file at path, read no further than bound bytes. A regular
// file of bound bytes or more is not read past its first 512 bytes (for
// sniffing its type): its size is given from the file system. Any other file (a pipe, a device) is read until its end
// or until bound bytes were read, whichever comes first. Throws systemError
// ("open", "read") for a file that cannot be read.
struct BoundedContent {
  std::string bytes;        // the whole content, unless size reached the bound
  std::uint64_t size = 0;   // the file's length; bound for a stream cut at the bound
  std::string head;         // a regular file of the bound or more: its first 512 bytes (or fewer)
  bool regular = false;     // whether the file is a regular one
};
BoundedContent readUpTo(const std::string& path, std::uint64_t bound);

// Writes data to the regular file at path, creating it with mode (as reduced by
// the file-creation mask) or truncating an existing file, which keeps its mode.
// A symbolic link at path is never followed and nothing but a regular file is
// opened for writing (a pipe, socket or device is not waited on either): such a
// path throws "open <path>: not a regular file (a symbolic link)" (or "a named
// pipe", "a socket", "a device") and is left as it was. Throws systemError
// ("open", "write", "close") naming path; a path holding a NUL byte is refused
// as an invalid argument.
void writeWholeFile(const std::string& path, std::string_view data, mode_t mode);

// A file written piece by piece under a temporary name beside path and put at
// path only by commit, so that a write cut short leaves nothing under path and
// what was there stays until the commit replaces it. path is refused as
// writeWholeFile refuses it ("open <path>: not a regular file (a symbolic
// link)", or "is a directory"), checked when made and again at the commit; a
// new file gets mode (as reduced by the file-creation mask), an existing one
// keeps its permission bits. Failures throw systemError ("open", "write",
// "rename", ...) naming path; the temporary file is removed on failure and
// when the object goes uncommitted.
class StagedFile {
 public:
  StagedFile(std::string path, mode_t mode);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  void write(std::string_view piece);
  void commit();

 private:
  void discard() noexcept;

  std::string path_;
  std::string temporary_;
  Fd fd_;
};

// Creates a new file in dir whose name is pattern with its last '*' replaced by
// a random run of decimal digits, exclusively (never an existing path, never
// through a symbolic link) and with mode 0600; returns its open descriptor and
// sets path. Throws systemError("open", ...) naming the path it tried.
int createTempFile(const std::string& dir, std::string_view pattern, std::string& path);

// Creates the directory path and every missing parent with mode (as reduced by
// the file-creation mask); existing directories are left as they are. Throws
// systemError("mkdir", ...) naming the directory that could not be made.
void makeDirectories(const std::string& path, mode_t mode);

// Replaces the file at path by data so that a reader, and the file after a crash
// at any moment, holds either the whole old or the whole new content: writes a
// temporary file in the same directory, syncs it, renames it over path and syncs
// the directory. With kKeep an existing file keeps its permission bits; with
// kReset it gets newFileMode like a new file, and its temporary file never has
// more (a looser file is tightened). An existing file keeps, where allowed, its
// owner; a new one gets newFileMode as reduced by the file-creation mask. A
// symbolic link at path is followed, so the file it names is replaced. On failure
// throws systemError, removes the temporary file and leaves path untouched.
enum class ExistingMode { kKeep, kReset };
void atomicWrite(const std::string& path, std::string_view data, mode_t newFileMode,
                 ExistingMode existing = ExistingMode::kKeep);

// atomicWrite in two steps: the constructor makes the temporary file (mode and
// owner as atomicWrite gives them) and sets room bytes aside in it, so that a
// commit of up to room bytes later cannot fail for want of space; commit writes
// data, syncs, renames it over the file and syncs the directory, once. On
// failure either throws systemError ("create temporary file in", "chmod",
// "reserve room for", "write", ...) and removes the temporary file, path
// untouched; an uncommitted replacement removes it when destroyed.
class Replacement {
 public:
  Replacement(const std::string& path, mode_t newFileMode, ExistingMode existing, std::uint64_t room = 0);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  void commit(std::string_view data);

 private:
  void discard() noexcept;

  std::string target_;
  std::string temporary_;
  Fd fd_;
};

// Removes the temporary files atomicWrite(path, ...) makes, left by a writer that
// was killed before it could remove its own. Only a caller that holds a lock
// every writer of path holds while it writes may call it: then no such file
// belongs to a write in progress. Failures to remove one are ignored.
void removeStaleTemporaries(const std::string& path);

// The wait for a FileLock ran out: another holder kept the lock all along.
class LockTimeout : public Error {
 public:
  using Error::Error;
  std::shared_ptr<const Error> clone() const override { return std::make_shared<LockTimeout>(*this); }
};

// An exclusive advisory lock (flock) on the file at path, created with mode 0600
// when missing. Blocks until acquired, at most maxWait when one is given and at
// most until the deadline when one is given, whichever comes first; then throws
// LockTimeout "lock <path>: connection timed out". Holds it until destruction.
// Within one process it is re-entrant on the same thread, and other threads wait
// for it.
class FileLock {
 public:
  explicit FileLock(std::string path, std::optional<std::chrono::milliseconds> maxWait = std::nullopt,
                    Deadline deadline = {});
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  struct Entry;

 private:
  Entry* entry_;
};

}  // namespace velmora::support
