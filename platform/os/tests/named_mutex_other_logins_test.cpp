// A named mutex in a folder that several logins share (a group-writable documents folder): a
// lock file that an ended program left, whoever it belonged to and whatever its mode, keeps
// nobody out; one that a running program holds keeps everyone else out, and says so.
#include "platform/os/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace vd::os {
namespace {

constexpr const char* kName = ".corvex-user-data";
constexpr uid_t kOtherLogin = 65534;

struct FileOwnerMode {
  uid_t owner;
  mode_t mode;
  ino_t inode;
};

std::optional<FileOwnerMode> OwnerModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileOwnerMode{st.st_uid, st.st_mode & 07777, st.st_ino};
}

// Whether another program's lock on the file keeps a lock of its own out (an open of its own,
// as another process has).
bool LockedByAnother(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

// A lock file as another login's program leaves it: made by that login, private to it (as
// earlier builds made it) or readable by all (as this one does). Only root can give a file
// away; elsewhere the file stays this login's and the fault seam refuses its opening, as the
// system refuses it to another login.
struct LeftBy {
  const char* what;
  mode_t mode;
  bool cannot_open;  // another login's private file
};
constexpr LeftBy kLeftBy[] = {
    {"readable by all, another login's", 0644, false},
    {"private to another login", 0600, true},
    {"private to this login (an earlier build's)", 0600, false},
};

std::string LeaveLockFile(const std::string& folder, const LeftBy& left) {
  const std::string path = folder + "/" + kName + ".lock";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(::chmod(path.c_str(), left.mode), 0);
  const bool another_login = left.cannot_open || left.mode == 0644;
  if (another_login && ::geteuid() == 0) {
    EXPECT_EQ(::chown(path.c_str(), kOtherLogin, kOtherLogin), 0);
  }
  if (left.cannot_open) InjectFileFault({FileCall::kOpen, 1, false, EACCES, kName});
  return path;
}

TEST(NamedMutexOtherLogins, ALockFileLeftByAnEndedProgramKeepsNobodyOut) {
  for (const LeftBy& left : kLeftBy) {
    SCOPED_TRACE(left.what);
    test::TempDir dir;
    const std::string path = LeaveLockFile(dir.path(), left);
    const std::optional<FileOwnerMode> before = OwnerModeOf(path);
    ASSERT_TRUE(before);
    NamedMutex mutex(kName, dir.path());
    EXPECT_TRUE(mutex.Lock(0));
    EXPECT_EQ(mutex.error(), 0);
    ClearFileFaults();
    // And it excludes the next program, as a lock of this login's does.
    EXPECT_TRUE(LockedByAnother(path));
    const std::optional<FileOwnerMode> after = OwnerModeOf(path);
    ASSERT_TRUE(after);
    if (left.cannot_open) {
      // Replaced by one of this login's.
      EXPECT_NE(after->inode, before->inode);
      EXPECT_EQ(after->owner, ::geteuid());
    } else {
      EXPECT_EQ(after->inode, before->inode);
      EXPECT_EQ(after->owner, before->owner);
    }
    // Whoever comes next, under any login, can open it.
    if (after->owner == ::geteuid()) {
      EXPECT_EQ(after->mode, 0644u);
    }
    mutex.Unlock();
    EXPECT_FALSE(LockedByAnother(path));
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListFolder(dir.path(), entries));
    EXPECT_EQ(entries.size(), 1u) << "no file is left beside the lock file";
  }
}

TEST(NamedMutexOtherLogins, ALockThatARunningProgramHoldsKeepsOthersOut) {
  for (const LeftBy& left : kLeftBy) {
    SCOPED_TRACE(left.what);
    test::TempDir dir;
    const std::string path = LeaveLockFile(dir.path(), left);
    // The running program: its own open of the file, locked.
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::optional<FileOwnerMode> before = OwnerModeOf(path);
    NamedMutex mutex(kName, dir.path());
    EXPECT_FALSE(mutex.Lock(0));
    EXPECT_EQ(mutex.error(), EWOULDBLOCK);
    ClearFileFaults();
    const std::optional<FileOwnerMode> after = OwnerModeOf(path);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->inode, before->inode) << "a held lock file is never replaced";
    ::close(held);
    EXPECT_TRUE(mutex.Lock(0)) << "free once its program has ended";
    mutex.Unlock();
  }
}

// A lock file that cannot be had for another reason is told apart from one held by a program.
TEST(NamedMutexOtherLogins, ALockFileThatCannotBeMadeIsNoRunningProgram) {
  test::TempDir dir;
  InjectFileFault({FileCall::kOpen, 1, true, EROFS, kName});
  NamedMutex mutex(kName, dir.path());
  EXPECT_FALSE(mutex.Lock(0));
  EXPECT_EQ(mutex.error(), EROFS);
  ClearFileFaults();
  EXPECT_FALSE(NamedMutex(kName, dir.File("no-such-folder")).Lock(0));
  NamedMutex in_missing_folder(kName, dir.File("no-such-folder"));
  in_missing_folder.Lock(0);
  EXPECT_EQ(in_missing_folder.error(), ENOENT);
  NamedMutex invalid("a/b", dir.path());
  invalid.Lock(0);
  EXPECT_EQ(invalid.error(), EINVAL);
}

// The same with a real second login (where the test may become one): it reaches the shared
// folder, and the system itself refuses it this login's private files.
TEST(NamedMutexOtherLogins, ARealSecondLoginIsKeptOutOnlyWhileAProgramRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second login needs root to become";
  struct Row {
    const char* what;
    mode_t mode;  // of the lock file this login leaves
    bool running;
    int expected;  // what the other login's Lock gives
    uid_t owner;   // of the lock file afterwards: replaced only when private and free
  };
  const Row rows[] = {
      {"ended, lock file readable by all", 0644, false, 0, 0},
      {"ended, lock file private (an earlier build's)", 0600, false, 0, kOtherLogin},
      {"running, lock file readable by all", 0644, true, EWOULDBLOCK, 0},
      {"running, lock file private (an earlier build's)", 0600, true, EWOULDBLOCK, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the other login reaches the folder
    const std::string shared = dir.File("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);  // writable by both, as a group's folder is
    {
      NamedMutex mine(kName, shared);
      ASSERT_TRUE(mine.Lock(0));
    }
    const std::string path = shared + "/" + kName + ".lock";
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    // This login's running program, its lock taken as NamedMutex takes it. (The child below
    // must not meet this process's own NamedMutex state, which it would inherit.)
    const int running = row.running ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (row.running) {
      ASSERT_EQ(::flock(running, LOCK_EX | LOCK_NB), 0);
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(kOtherLogin) != 0 || ::setuid(kOtherLogin) != 0) ::_exit(200);
      NamedMutex theirs(kName, shared);
      // A short wait: a running program's lock outlasts it, whatever the file's mode.
      if (!theirs.Lock(20)) ::_exit(theirs.error() & 0xFF);
      // Held: this login's program is kept out in turn.
      const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const bool excludes = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0;
      ::_exit(excludes ? 0 : 201);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), row.expected);
    const std::optional<FileOwnerMode> after = OwnerModeOf(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->owner, row.owner);
    if (running >= 0) ::close(running);
  }
}

}  // namespace
}  // namespace vd::os
