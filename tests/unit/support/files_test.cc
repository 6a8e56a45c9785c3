/*
 * Runs the file helpers against a real file system and checks contents, mode bits, error texts and
 * leftover names. Each test works in a fresh temporary directory that the fixture makes and
 * removes. The umask is process-wide, so tests that depend on it set a known one and put the old
 * one back. Limits on file size, and lock attempts that must come from another process, run in a
 * forked child that reports through its exit status.
 */
#include "support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <thread>

#include "support/deadline.h"

namespace velmora::support {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velmora-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Puts a blank after each name, hence the trailing one in "c.json ". Directory order is
  // unspecified, so compare the whole string only when a single entry is expected, and otherwise
  // search in it.
  std::string entries() const {
    std::string names;
    for (const auto& e : fs::directory_iterator(dir_)) names += e.path().filename().string() + " ";
    return names;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Runs fn in a child process and returns its exit status.
  template <class Fn>
  static int inChild(Fn fn) {
    const pid_t pid = fork();
    // _exit skips destructors, exit handlers and buffered output, so the child neither removes the
    // parent's directory nor reports test results of its own.
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, for example 137 for signal 9, which
    // cannot be mistaken for the small codes the callbacks return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string dir_;
};

TEST_F(Files, ReadWholeFile) {
  // A missing file is an ordinary answer, nullopt, and not an error; a directory at the path does
  // throw.
  EXPECT_EQ(readWholeFile(dir_ + "/missing"), std::nullopt);
  std::ofstream(dir_ + "/f", std::ios::binary) << std::string("a\0b", 3);
  EXPECT_EQ(readWholeFile(dir_ + "/f"), std::string("a\0b", 3));
  try {
    readWholeFile(dir_);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "read " + dir_ + ": is a directory");
  }
}

TEST_F(Files, MakeDirectoriesCreatesMissingParents) {
  const mode_t old = umask(022);
  makeDirectories(dir_ + "/a/b/c", 0700);
  umask(old);
  // Parents that had to be created must get the requested 0700 as well, not only the last
  // directory.
  for (const char* p : {"/a", "/a/b", "/a/b/c"}) {
    struct stat st;
    ASSERT_EQ(stat((dir_ + p).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
  }
  makeDirectories(dir_ + "/a/b/c", 0700);  // existing is fine
  // The error names the component that is in the way, /file, rather than the full path that was
  // asked for.
  std::ofstream(dir_ + "/file") << "x";
  try {
    makeDirectories(dir_ + "/file/sub", 0700);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "mkdir " + dir_ + "/file: not a directory");
  }
}

TEST_F(Files, AtomicWriteReplacesAndKeepsMode) {
  const std::string p = dir_ + "/c.json";
  // With this mask the requested 0644 becomes 0644 & ~077 = 0600.
  const mode_t old = umask(077);
  atomicWrite(p, "one", 0644);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a new file's mode is reduced by the mask";
  // 0604 is neither the mode requested next nor one a mask would make of it, so finding it
  // afterwards proves that it came from the old file.
  ASSERT_EQ(chmod(p.c_str(), 0604), 0);
  atomicWrite(p, "two", 0600);
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(read(p), "two");
  EXPECT_EQ(entries(), "c.json ") << "no temporary file is left behind";
}

TEST_F(Files, FailedWriteLeavesNothingBehind) {
  // The target is a directory with something in it, so the failure comes at the final rename, when
  // the temporary file already exists and has to be cleaned up. The second case fails earlier,
  // when that file is created.
  fs::create_directories(dir_ + "/target/x");
  struct Case {
    const char* name;
    const char* target;
    std::string wantError;
  };
  const Case cases[] = {
      {"directory in place of the file", "target", "rename " + dir_ + "/target: is a directory"},
      {"missing directory", "nowhere/target",
       "create temporary file in " + dir_ + "/nowhere: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      atomicWrite(dir_ + "/" + c.target, "new", 0600);
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.wantError);
    }
    EXPECT_EQ(entries(), "target ");
    EXPECT_TRUE(fs::is_directory(dir_ + "/target/x"));
  }
}

TEST_F(Files, FullDiskLeavesTheOldFileWhole) {
  const std::string p = dir_ + "/c.json";
  atomicWrite(p, "old content", 0600);
  // A file-size limit makes writes fail like a full disk, in a child only.
  const int status = inChild([&] {
    // Writing past the limit raises SIGXFSZ, which kills the process by default. Once ignored, the
    // write fails with EFBIG instead, and that is the error wanted here.
    signal(SIGXFSZ, SIG_IGN);
    // Four bytes are fewer than the 100 to be written. The limit covers the whole process and
    // could not be raised again without privilege, hence the child.
    const rlimit limit{4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      atomicWrite(p, std::string(100, 'n'), 0600);
    } catch (const Error& e) {
      // Exit status 0 means the expected error, 2 a different message, and 1 no error at all.
      return e.message() == "write " + p + ": file too large" ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read(p), "old content");
  EXPECT_EQ(entries(), "c.json ");
}

TEST_F(Files, AResetModeTightensTheFileAndItsTemporaryFile) {
  const std::string p = dir_ + "/c.json";
  std::ofstream(p) << "old";
  // Starts wider than the 0600 asked for below. kReset must apply the new mode, where the plain
  // atomicWrite keeps that of the old file.
  ASSERT_EQ(chmod(p.c_str(), 0644), 0);
  {
    Replacement replacement(p, 0600, ExistingMode::kReset);
    for (const auto& e : fs::directory_iterator(dir_)) {
      // Passes over the target, which keeps its old mode until the commit. What else is in the
      // directory is the temporary file, which must be private before any content goes in.
      if (e.path() == p) continue;
      struct stat st;
      ASSERT_EQ(stat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << e.path();
    }
    replacement.commit("new");
  }
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read(p), "new");
  EXPECT_EQ(entries(), "c.json ");
}

TEST_F(Files, AReplacementSetsRoomAsideOrLeavesNothing) {
  const std::string p = dir_ + "/c.json";
  atomicWrite(p, "old content", 0600);
  {
    // Room set aside beyond what is written does not stay in the file.
    Replacement replacement(p, 0600, ExistingMode::kReset, 1 << 20);
    // Only three bytes are written against 1 MiB set aside, so the spare room must be cut off for
    // the file to read back as "new".
    replacement.commit("new");
  }
  EXPECT_EQ(read(p), "new");
  { Replacement abandoned(p, 0600, ExistingMode::kReset, 4096); }
  EXPECT_EQ(entries(), "c.json ") << "an abandoned replacement leaves no temporary file";
  // Where the room cannot be had (a file-size limit stands for a full disk),
  // the constructor fails and leaves nothing.
  const int status = inChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    // 64 bytes are fewer than the 4096 to be reserved, so the failure comes from the constructor,
    // before there is any content to write.
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      Replacement replacement(p, 0600, ExistingMode::kReset, 4096);
    } catch (const Error& e) {
      return e.message() == "reserve room for " + p + ": file too large" ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read(p), "new");
  EXPECT_EQ(entries(), "c.json ");
}

TEST_F(Files, RemoveStaleTemporariesTakesOnlyThoseOfItsFile) {
  const std::string p = dir_ + "/c.json";
  // A stale temporary is a dot, the file's name, ".tmp-" and at least one more character. The bare
  // ".c.json.tmp-" therefore stays, as do the other file's temporary and the lock file.
  for (const char* name : {".c.json.tmp-abc", ".c.json.tmp-", ".d.json.tmp-abc", "c.json", "c.json.lock", "x"}) {
    std::ofstream(dir_ + "/" + name) << "tokens";
  }
  removeStaleTemporaries(p);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".c.json.tmp-", ".d.json.tmp-abc", "c.json", "c.json.lock", "x"}));
  removeStaleTemporaries(dir_ + "/missing/c.json");  // no directory: nothing to do, no error
}

TEST_F(Files, LockWaitGivesUpAfterItsBound) {
  const std::string p = dir_ + "/c.lock";
  const int holder = open(p.c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_GE(holder, 0);
  // flock belongs to the open file description and not to the process, so this hold blocks the
  // FileLock below even though both are in one thread.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  try {
    // Only the time bound ends this wait, as the holder lets go after the try block.
    FileLock mine(p, std::chrono::milliseconds(100));
    ADD_FAILURE() << "acquired a held lock";
  } catch (const LockTimeout& e) {
    EXPECT_EQ(e.message(), systemError("lock", p, ETIMEDOUT).message());
  }
  flock(holder, LOCK_UN);
  close(holder);
  FileLock free(p, std::chrono::milliseconds(100));  // nobody holds it: taken at once
}

TEST_F(Files, LockExcludesOtherProcessesAndIsReentrant) {
  const std::string p = dir_ + "/c.lock";
  const mode_t old = umask(022);
  // Opens the file anew in the child, because a descriptor inherited from the parent would share
  // its lock and always succeed. LOCK_NB keeps the child from hanging, and its lock ends with it,
  // so a probe leaves nothing held. The status is 0 for taken, 1 for held elsewhere, 2 for another
  // lock error, and 3 for a failed open.
  const auto tryFromChild = [&] {
    return inChild([&] {
      const int fd = open(p.c_str(), O_RDONLY);
      if (fd < 0) return 3;
      return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : (errno == EWOULDBLOCK ? 1 : 2);
    });
  };
  {
    FileLock outer(p);
    {
      FileLock inner(p);  // the same thread again: no deadlock
      EXPECT_EQ(tryFromChild(), 1);
    }
    EXPECT_EQ(tryFromChild(), 1) << "the inner release keeps the outer hold";
  }
  EXPECT_EQ(tryFromChild(), 0);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The lock file outlives the lock, and its mode is 0600 although the mask would have let others
  // read it.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Files, LockMakesOtherThreadsWait) {
  const std::string p = dir_ + "/c.lock";
  std::atomic<bool> acquired{false};
  std::thread other;
  {
    // The hold must end with this block, before the join below; otherwise each thread would wait
    // for the other for ever.
    FileLock held(p);
    other = std::thread([&] {
      FileLock mine(p);
      acquired = true;
    });
    // Gives the other thread time to reach the lock. If it starts late the check still passes, so
    // a slow machine cannot make this test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());
  }
  other.join();
  EXPECT_TRUE(acquired.load());
}

TEST_F(Files, LockWaitGivesUpAtTheDeadline) {
  const std::string p = dir_ + "/c.lock";
  // Another open file description holds the lock, as another process would.
  const int holder = open(p.c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  {
    const auto started = std::chrono::steady_clock::now();
    try {
      FileLock mine(p, std::nullopt, Deadline::after(std::chrono::milliseconds(200)));
      ADD_FAILURE() << "acquired a held lock";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), systemError("lock", p, ETIMEDOUT).message());
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    // Allows 10 ms less than the 200 ms deadline for timer rounding; the upper bound is loose to
    // suit a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::seconds(2));
  }
  // Another thread of this process holds it: the wait on it ends at the deadline too.
  flock(holder, LOCK_UN);
  close(holder);
  // held tells this thread that the lock is taken, and release tells the other one to let go. A
  // second thread is needed because a repeated lock from the same thread succeeds at once.
  std::atomic<bool> held{false}, release{false};
  std::thread other([&] {
    FileLock theirs(p);
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_THROW(FileLock mine(p, std::nullopt, Deadline::after(std::chrono::milliseconds(100))), Error);
  // Must be set before the join, since the other thread loops until it sees it.
  release = true;
  other.join();
  FileLock free(p, std::nullopt, Deadline::after(std::chrono::milliseconds(100)));  // nobody holds it: taken at once
}

TEST_F(Files, ReadUpToStopsAtTheBound) {
  const std::string small = dir_ + "/small";
  const std::string atBound = dir_ + "/at-bound";
  const std::string sparse = dir_ + "/sparse";
  std::ofstream(small, std::ios::binary) << "0123456789";
  std::ofstream(atBound, std::ios::binary) << std::string(16, 'b');
  std::ofstream(sparse).close();
  // Only the length grows, so the file takes up almost no disk space.
  fs::resize_file(sparse, 1ull << 40);  // a TiB: read whole, the test would never end
  struct Case {
    const char* name;
    std::string path;
    std::string wantBytes;
    std::uint64_t wantSize;
  };
  // A size below the bound of 16 means the bytes are complete. A regular file of 16 or more
  // reports its true size and no bytes, while an endless stream reports 16 along with the 16 bytes
  // read.
  const Case cases[] = {
      {"a regular file under the bound, read whole", small, "0123456789", 10},
      {"a regular file at the bound, sized and not read", atBound, "", 16},
      {"a sparse file, sized and not read", sparse, "", 1ull << 40},
      {"a stream without end, read up to the bound", "/dev/zero", std::string(16, '\0'), 16},
      {"an empty stream", "/dev/null", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundedContent got = readUpTo(c.path, 16);
    EXPECT_EQ(got.bytes, c.wantBytes);
    EXPECT_EQ(got.size, c.wantSize);
  }
  try {
    readUpTo(dir_ + "/missing", 16);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "open " + dir_ + "/missing: no such file or directory");
  }
  try {
    // Unlike the missing path, a directory fails with a "read" error and not an "open" one.
    readUpTo(dir_, 16);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "read " + dir_ + ": is a directory");
  }
}

TEST_F(Files, WriteWholeFileCreatesPrivateFilesAndKeepsExistingModes) {
  const mode_t old = umask(022);
  const std::string fresh = dir_ + "/fresh";
  const std::string shared = dir_ + "/shared";
  // Longer than what replaces it, so a file that was overwritten but not cut short would show a
  // tail after "short".
  std::ofstream(shared) << "a much longer old content";
  chmod(shared.c_str(), 0644);
  writeWholeFile(fresh, "new", 0600);
  writeWholeFile(shared, "short", 0600);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read(fresh), "new");
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read(shared), "short");
  struct Case {
    std::string path;
    std::string wantError;
  };
  // The explicit length of 4 keeps the NUL byte inside the path. Such a name must be refused
  // whole, and the error repeats it with all its bytes.
  const Case cases[] = {
      {dir_, "open " + dir_ + ": is a directory"},
      {dir_ + "/missing/f", "open " + dir_ + "/missing/f: no such file or directory"},
      {dir_ + std::string("/a\0b", 4), "open " + dir_ + std::string("/a\0b", 4) + ": invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantError);
    try {
      writeWholeFile(c.path, "x", 0600);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.wantError);
    }
  }
  EXPECT_FALSE(fs::exists(dir_ + "/a")) << "a name cut at its NUL byte";
}

TEST_F(Files, AStagedFileTakesTheNameOnlyWhenCommitted) {
  const mode_t old = umask(022);
  const std::string fresh = dir_ + "/fresh";
  const std::string shared = dir_ + "/shared";
  std::ofstream(shared) << "the old content";
  chmod(shared.c_str(), 0644);
  {
    StagedFile file(fresh, 0600);
    file.write("first ");
    file.write("second");
    EXPECT_FALSE(fs::exists(fresh)) << "the name is taken before the commit";
    // The content waits under a temporary name in the target's own directory until the commit.
    EXPECT_NE(entries().find(".velmora-download-"), std::string::npos) << entries();
    file.commit();
  }
  {
    // The requested 0600 counts only for a new file; shared must still be 0644 after this commit.
    StagedFile file(shared, 0600);
    file.write("new");
    file.commit();
  }
  {
    // Goes out of scope without a commit, which must drop the temporary file and leave "new" in
    // place.
    StagedFile abandoned(shared, 0600);
    abandoned.write("never seen");
  }
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read(fresh), "first second");
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read(shared), "new") << "an uncommitted file changed what was there";
  EXPECT_EQ(entries().find(".velmora"), std::string::npos) << entries();

  fs::create_symlink(shared, dir_ + "/link");
  struct Case {
    std::string path;
    std::string wantError;
  };
  // All of these fail in the constructor, before a write. The symbolic link is refused rather than
  // followed, so the file it points to is checked again below.
  const Case cases[] = {
      {dir_ + "/link", "open " + dir_ + "/link: not a regular file (a symbolic link)"},
      {dir_, "open " + dir_ + ": is a directory"},
      {dir_ + "/missing/f", "open " + dir_ + "/missing/f: no such file or directory"},
      {dir_ + std::string("/a\0b", 4), "open " + dir_ + std::string("/a\0b", 4) + ": invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantError);
    try {
      StagedFile file(c.path, 0600);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.wantError);
    }
  }
  EXPECT_EQ(read(shared), "new");
  EXPECT_EQ(entries().find(".velmora"), std::string::npos) << entries();
  // Something put at the name meanwhile is refused at the commit, not replaced.
  StagedFile late(dir_ + "/late", 0600);
  // The name was free when late was constructed and the link appears only after this write, so the
  // commit has to look at the name again.
  late.write("x");
  fs::create_symlink(shared, dir_ + "/late");
  try {
    late.commit();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "open " + dir_ + "/late: not a regular file (a symbolic link)");
  }
  EXPECT_TRUE(fs::is_symlink(dir_ + "/late"));
  // late is still in scope here, so the failed commit itself must have removed the temporary file,
  // without waiting for the destructor.
  EXPECT_EQ(entries().find(".velmora"), std::string::npos) << entries();
}

TEST_F(Files, CreateTempFileMakesANewPrivateFile) {
  // With nothing masked, the 0600 found below can only come from the function itself.
  const mode_t old = umask(0);
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    std::string path;
    const int fd = createTempFile(dir_, "velmora-compose-*.txt", path);
    ASSERT_GE(fd, 0);
    // The caller owns the returned descriptor; the file stays when it is closed.
    close(fd);
    struct stat st;
    // lstat does not follow links, so a symbolic link at the path would show up as one.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    const std::string name = fs::path(path).filename().string();
    EXPECT_EQ(fs::path(path).parent_path().string(), dir_);
    EXPECT_TRUE(name.starts_with("velmora-compose-") && name.ends_with(".txt")) << name;
    // The prefix has 16 characters and ".txt" four, so this leaves what replaced the star: a
    // 23-character name gives 3 digits from position 16.
    const std::string digits = name.substr(16, name.size() - 20);
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    names.insert(name);
  }
  umask(old);
  EXPECT_EQ(names.size(), 5u);
  std::string path;
  try {
    createTempFile(dir_ + "/missing", "velmora-compose-*.txt", path);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // path is filled in even though the call throws, which is how the test learns the name used in
    // the message.
    EXPECT_EQ(e.message(), "open " + path + ": no such file or directory");
    EXPECT_TRUE(path.starts_with(dir_ + "/missing/velmora-compose-")) << path;
  }
}

}  // namespace
}  // namespace velmora::support
