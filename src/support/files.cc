#include "support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "support/deadline.h"

namespace velmora::support {

struct FileLock::Entry {
  std::recursive_timed_mutex mutex;
  int depth = 0;  // guarded by mutex
  Fd fd;          // guarded by mutex; open while depth > 0
};

namespace {

// One entry per lock path for the life of the process: flock does not exclude
// threads sharing a descriptor, so threads queue on the entry's mutex first.
std::mutex registryMutex;
// Entries are never erased, so the pointer a FileLock keeps stays valid after registryMutex is
// released.
std::map<std::string, std::unique_ptr<FileLock::Entry>> registry;

// The key is the path text as given, not normalized: "a" and "./a" get separate entries.
FileLock::Entry& entryFor(const std::string& path) {
  const std::lock_guard<std::mutex> guard(registryMutex);
  auto& slot = registry[path];
  if (!slot) slot = std::make_unique<FileLock::Entry>();
  return *slot;
}

// Takes the flock on fd, waiting at most until deadline when there is one; 0, or the errno.
int lockExclusive(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
  // flock has no timed wait: with a deadline the lock is tried in short steps.
  constexpr auto kStep = std::chrono::milliseconds(10);
  // LOCK_NB makes a held lock fail with EWOULDBLOCK at once; without a deadline flock itself
  // blocks.
  const int mode = deadline ? LOCK_EX | LOCK_NB : LOCK_EX;
  while (flock(fd, mode) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || !deadline) return errno;
    const auto now = std::chrono::steady_clock::now();
    // Tested after a failed try, so even a deadline already past allows one attempt.
    if (now >= *deadline) return ETIMEDOUT;
    // The last sleep is cut to the time left: with 4 ms remaining it sleeps 4 ms, then tries once
    // more.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStep, *deadline - now));
  }
  return 0;
}

// Purely textual: "a/b" gives "a", "/x" gives "/", "x" gives ".", and "a/b/" gives "a/b".
std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links at path so that replacing the result keeps the link.
std::string followLinks(std::string path) {
  // The hop limit ends cycles, such as a link naming itself, with ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // A path that lstat cannot examine is returned too, so a dangling link yields its missing
    // target, which atomicWrite then creates.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // Some file systems report size 0 for a link; 4096 bytes are then provided.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) throw systemError("readlink", path, errno);
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the link's own directory: "/d/a" pointing to "b" becomes
    // "/d/b".
    path = (!target.empty() && target[0] == '/') ? target : dirOf(path) + "/" + target;
  }
  throw systemError("open", path, ELOOP);
}

std::string randomSuffix() {
  constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    throw systemError("getrandom", "", errno);
  }
  std::string out;
  // The alphabet has 62 characters without its NUL. As 256 = 4 * 62 + 8, the first eight come up
  // slightly more often, which is harmless because O_EXCL, not the suffix, guarantees a new file.
  for (unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
  return out;
}

// The start of the names of target's temporary files, in its directory.
// (Appended rather than "." + text: GCC 12 warns falsely (-Wrestrict) on that form at -O3.)
std::string temporaryPrefix(const std::string& target) {
  return std::string(".").append(baseOf(target)).append(".tmp-");
}

// Creates a new file beside target; its name and descriptor are returned.
int createTemporary(const std::string& target, mode_t mode, std::string& name) {
  const std::string dir = dirOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = dir + "/" + temporaryPrefix(target) + randomSuffix();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) throw systemError("create temporary file in", dir, errno);
  }
  throw systemError("create temporary file in", dir, EEXIST);
}

void writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw systemError("write", path, errno);
    }
    // write may accept fewer bytes than offered; the rest goes into the next round.
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void syncDirectory(const std::string& dir) {
  const Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throw systemError("open", dir, errno);
  // Some file systems cannot sync a directory; the rename is done either way.
  const int rc = fsync(fd.get());
  const int err = errno;
  if (rc != 0 && err != EINVAL) throw systemError("sync", dir, err);
}

}  // namespace

Error systemError(std::string_view op, const std::string& path, int errnum) {
  char buf[256];
  // This strerror_r returns the text's address, which need not be buf, so the result is used and
  // not the buffer.
  std::string text = strerror_r(errnum, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  std::string message(op);
  if (!path.empty()) message += " " + path;
  return Error(message + ": " + text);
}

std::optional<std::string> readWholeFile(const std::string& path) {
  const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    throw systemError("open", path, errno);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw systemError("read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

BoundedContent readUpTo(const std::string& path, std::uint64_t bound) {
  const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw systemError("open", path, errno);
  BoundedContent content;
  struct stat st;
  content.regular = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
  if (content.regular && static_cast<std::uint64_t>(st.st_size) >= bound) {
    content.size = static_cast<std::uint64_t>(st.st_size);
    char head[512];
    ssize_t n;
    do {
      n = pread(fd.get(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw systemError("read", path, errno);
    content.head.assign(head, static_cast<size_t>(n));
    return content;
  }
  char buf[65536];
  while (content.bytes.size() < bound) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(sizeof buf, bound - content.bytes.size()));
    const ssize_t n = read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw systemError("read", path, errno);
    }
    if (n == 0) break;
    content.bytes.append(buf, static_cast<size_t>(n));
  }
  content.size = content.bytes.size();
  return content;
}

namespace {

// The refusal of a file that is neither regular nor a directory (a directory is
// left to open, whose own error names it).
Error notRegular(const std::string& path, mode_t mode) {
  const char* kind = S_ISLNK(mode)                     ? "a symbolic link"
                     : S_ISFIFO(mode)                  ? "a named pipe"
                     : S_ISSOCK(mode)                  ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                       : "an unknown kind";
  return Error("open " + path + ": not a regular file (" + std::string(kind) + ")");
}

bool refused(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

}  // namespace

void writeWholeFile(const std::string& path, std::string_view data, mode_t mode) {
  if (path.find('\0') != std::string::npos) throw systemError("open", path, EINVAL);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && refused(st.st_mode)) throw notRegular(path, st.st_mode);
  // Something put at path since is still neither followed (O_NOFOLLOW) nor waited
  // on (O_NONBLOCK), and not truncated before fstat has shown it to be regular.
  Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) {
    const int error = errno;
    if (lstat(path.c_str(), &st) == 0 && refused(st.st_mode)) throw notRegular(path, st.st_mode);
    throw systemError("open", path, error);
  }
  if (fstat(fd.get(), &st) != 0) throw systemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) throw notRegular(path, st.st_mode);
  if (ftruncate(fd.get(), 0) != 0) throw systemError("truncate", path, errno);
  writeAll(fd.get(), data, path);
  if (fd.close() != 0) throw systemError("close", path, errno);
}

namespace {

// Refuses path when something other than a regular file or nothing is there:
// a directory as open would ("is a directory"), the others as writeWholeFile does.
// Returns the permission bits of a regular file there.
std::optional<mode_t> stagedTarget(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw systemError("open", path, EINVAL);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw systemError("open", path, errno);
  }
  if (S_ISDIR(st.st_mode)) throw systemError("open", path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw notRegular(path, st.st_mode);
  return st.st_mode & 07777;
}

}  // namespace

StagedFile::StagedFile(std::string path, mode_t mode) : path_(std::move(path)) {
  const std::optional<mode_t> existing = stagedTarget(path_);
  const std::string dir = dirOf(path_);
  // A name of its own rather than one made from the target's, which may already be as long as a name can be.
  for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
    temporary_ = dir + "/.velmora-download-" + randomSuffix() + ".part";
    fd_ = Fd(open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd_ && errno != EEXIST) throw systemError("open", path_, errno);
  }
  if (!fd_) throw systemError("open", path_, EEXIST);
  if (existing && fchmod(fd_.get(), *existing) != 0) {
    const int err = errno;
    discard();
    throw systemError("chmod", path_, err);
  }
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() noexcept {
  if (temporary_.empty()) return;
  fd_.reset();
  unlink(temporary_.c_str());
  temporary_.clear();
}

void StagedFile::write(std::string_view piece) {
  if (!fd_) throw systemError("write", path_, EBADF);
  try {
    writeAll(fd_.get(), piece, path_);
  } catch (...) {
    discard();
    throw;
  }
}

void StagedFile::commit() {
  if (!fd_) throw systemError("write", path_, EBADF);
  try {
    // What was put at path meanwhile is still neither replaced nor followed.
    if (const std::optional<mode_t> now = stagedTarget(path_)) {
      if (fchmod(fd_.get(), *now) != 0) throw systemError("chmod", path_, errno);
    }
    if (fd_.close() != 0) throw systemError("close", path_, errno);
    if (rename(temporary_.c_str(), path_.c_str()) != 0) throw systemError("rename", path_, errno);
  } catch (...) {
    discard();
    throw;
  }
  temporary_.clear();
}

int createTempFile(const std::string& dir, std::string_view pattern, std::string& path) {
  // "rep-*.txt" splits into "rep-" and ".txt"; without a star the number goes at the end.
  const auto star = pattern.rfind('*');
  const std::string_view prefix = star == std::string_view::npos ? pattern : pattern.substr(0, star);
  const std::string_view suffix = star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::uint32_t number = 0;
    if (getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) {
      throw systemError("getrandom", "", errno);
    }
    path = base + std::string(prefix) + std::to_string(number) + std::string(suffix);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The caller now owns the descriptor and the file.
    if (fd >= 0) return fd;
    if (errno != EEXIST) throw systemError("open", path, errno);
  }
  throw systemError("open", path, EEXIST);
}

void makeDirectories(const std::string& path, mode_t mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw systemError("mkdir", path, ENOTDIR);
  }
  const std::string parent = dirOf(path);
  // For "a/b/c" with only "a" present, the recursion stops at "a", then "a/b" and "a/b/c" are made
  // on the way back.
  if (parent != path && parent != "." && parent != "/") makeDirectories(parent, mode);
  // EEXIST is accepted because another process may create the directory after the stat above.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) throw systemError("mkdir", path, errno);
}

Replacement::Replacement(const std::string& path, mode_t newFileMode, ExistingMode existing, std::uint64_t room)
    : target_(followLinks(path)) {
  struct stat old;
  const bool exists = stat(target_.c_str(), &old) == 0;
  const bool keepMode = exists && existing == ExistingMode::kKeep;
  fd_ = Fd(createTemporary(target_, keepMode ? (old.st_mode & 07777) : newFileMode, temporary_));
  try {
    // open() reduced the mode by the file-creation mask; an existing file's
    // mode is kept exactly when asked, and its owner when we may set it.
    if (keepMode && fchmod(fd_.get(), old.st_mode & 07777) != 0) throw systemError("chmod", temporary_, errno);
    if (exists && (old.st_uid != geteuid() || old.st_gid != getegid())) {
      // Without the right to give the file away the new one stays ours.
      [[maybe_unused]] const int ignored = fchown(fd_.get(), old.st_uid, old.st_gid);
    }
    if (room > 0) {
      const int err = posix_fallocate(fd_.get(), 0, static_cast<off_t>(room));
      // A file system that cannot set room aside still takes the write.
      if (err != 0 && err != EOPNOTSUPP && err != EINVAL) throw systemError("reserve room for", target_, err);
    }
  } catch (...) {
    discard();
    throw;
  }
}

Replacement::~Replacement() { discard(); }

void Replacement::discard() noexcept {
  if (!fd_) return;
  fd_.reset();
  unlink(temporary_.c_str());
}

void Replacement::commit(std::string_view data) {
  if (!fd_) throw systemError("write", target_, EBADF);
  try {
    writeAll(fd_.get(), data, target_);
    // Room set aside beyond the data goes.
    if (ftruncate(fd_.get(), static_cast<off_t>(data.size())) != 0) throw systemError("truncate", target_, errno);
    if (fsync(fd_.get()) != 0) throw systemError("sync", target_, errno);
  } catch (...) {
    discard();
    throw;
  }
  if (fd_.close() != 0) {
    const int err = errno;
    unlink(temporary_.c_str());
    throw systemError("close", target_, err);
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    unlink(temporary_.c_str());
    throw systemError("rename", target_, err);
  }
  syncDirectory(dirOf(target_));
}

void atomicWrite(const std::string& path, std::string_view data, mode_t newFileMode, ExistingMode existing) {
  Replacement(path, newFileMode, existing).commit(data);
}

void removeStaleTemporaries(const std::string& path) {
  std::string target;
  try {
    target = followLinks(path);
  } catch (const Error&) {
    return;
  }
  const std::string dir = dirOf(target);
  const std::string prefix = temporaryPrefix(target);
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() > prefix.size() && name.starts_with(prefix)) unlink((dir + "/" + std::string(name)).c_str());
  }
  closedir(listing);
}

FileLock::FileLock(std::string path, std::optional<std::chrono::milliseconds> maxWait, Deadline bound)
    : entry_(&entryFor(path)) {
  auto deadline = bound.at();
  if (maxWait) {
    const auto bound = std::chrono::steady_clock::now() + *maxWait;
    if (!deadline || bound < *deadline) deadline = bound;
  }
  if (!deadline) {
    entry_->mutex.lock();
  } else if (!entry_->mutex.try_lock_until(*deadline)) {
    throw LockTimeout(systemError("lock", path, ETIMEDOUT).message());
  }
  if (entry_->depth == 0) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
      const int err = errno;
      entry_->mutex.unlock();
      throw systemError("open", path, err);
    }
    if (const int err = lockExclusive(fd.get(), deadline); err != 0) {
      fd.reset();
      entry_->mutex.unlock();
      if (err == ETIMEDOUT) throw LockTimeout(systemError("lock", path, err).message());
      throw systemError("lock", path, err);
    }
    entry_->fd = std::move(fd);
  }
  ++entry_->depth;
}

FileLock::~FileLock() {
  if (--entry_->depth == 0) {
    flock(entry_->fd.get(), LOCK_UN);
    entry_->fd.reset();
  }
  entry_->mutex.unlock();
}

}  // namespace velmora::support
