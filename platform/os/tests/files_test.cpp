#include "platform/os/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "tests/temp_dir.h"

namespace vd::os {
namespace {

using test::TempDir;

std::string Contents(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<DirEntry> entries;
  EXPECT_TRUE(ListFolder(folder, entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// A file that opens but cannot be read (the system refuses the read: a folder, a process's
// memory at address 0) is a failure, and what the caller held stays as it was; a missing file
// fails too, an empty one is read as empty.
TEST(WholeFile, FailedReadIsAFailureAndLeavesTheOutputAlone) {
  TempDir dir;
  ASSERT_TRUE(SaveFileAtomically(dir.File("empty"), ""));
  struct Case {
    std::string path;
    bool reads;
  };
  const Case cases[] = {
      {dir.path(), false},
      {"/proc/self/mem", false},
      {dir.File("missing"), false},
      {dir.File("empty"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string bytes = "held before";
    EXPECT_EQ(ReadWholeFile(c.path, bytes), c.reads);
    EXPECT_EQ(bytes, c.reads ? "" : "held before");
  }
}

TEST(AtomicSave, ReplacesWholeFileAndKeepsPermissionsAndLinks) {
  TempDir dir;
  const std::string path = dir.File("settings.txt");
  ASSERT_TRUE(SaveFileAtomically(path, "first"));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
  ASSERT_TRUE(SaveFileAtomically(path, std::string("second\0bytes", 12)));
  EXPECT_EQ(std::string("second\0bytes", 12), Contents(path));
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{"settings.txt"}, Names(dir.path()));  // no temporary left

  // Saving through a symbolic link rewrites its target and keeps the link.
  const std::string link = dir.File("link.txt");
  ASSERT_EQ(0, ::symlink("settings.txt", link.c_str()));
  ASSERT_TRUE(SaveFileAtomically(link, "third"));
  ASSERT_EQ(0, ::lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("third", Contents(path));
}

// Files of the programs' temporary folder: a symbolic link planted at the name is replaced by
// the new file (the saves) or refused (a plain file opened for writing), and what it points to
// is never written.
TEST(AtomicSave, LinksPlantedAtTemporaryFilesAreNeverWrittenThrough) {
  const struct {
    const char* how;
    bool (*write)(const std::string& path);
    bool replaces;  // else refuses
  } cases[] = {
      {"SaveFileAtomically", [](const std::string& path) {
         return SaveFileAtomically(path, "new", Links::kReplace);
       }, true},
      {"AtomicFileWriter", [](const std::string& path) {
         AtomicFileWriter writer;
         return writer.Open(path, Links::kReplace) && writer.file().Write("new", 3) && writer.Commit();
       }, true},
      {"File", [](const std::string& path) {
         File file;
         return file.Open(path, File::Mode::CreateTruncateNoFollow) && file.Write("new", 3);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    const std::string victim = dir.File("victim.txt");
    ASSERT_TRUE(SaveFileAtomically(victim, "not to be touched"));
    const std::string path = dir.File("planted.dat");
    ASSERT_EQ(0, ::symlink(victim.c_str(), path.c_str()));
    EXPECT_EQ(c.write(path), c.replaces);
    EXPECT_EQ("not to be touched", Contents(victim));
    struct stat st;
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_EQ(S_ISLNK(st.st_mode), !c.replaces);
    if (c.replaces) { EXPECT_EQ("new", Contents(path)); }
  }
}

TEST(AtomicSave, FailuresLeaveOldFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.File("keep.dat");
  ASSERT_TRUE(SaveFileAtomically(path, "old contents"));

  // A folder that does not exist: nothing is created.
  EXPECT_FALSE(SaveFileAtomically(dir.File("missing/keep.dat"), "new"));
  EXPECT_FALSE(FileExists(dir.File("missing")));

  // A write that fails half way: a child process whose file size limit is below the new size.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // get EFBIG instead of being killed
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    _exit(SaveFileAtomically(path, std::string(100000, 'x')) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the oversized save succeeded";

  // A streaming save that is dropped before Commit.
  {
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(path));
    ASSERT_TRUE(writer.file().Write("abandoned", 9));
  }
  // A folder the user may not write to (root may write anywhere, so only checked for others).
  if (::geteuid() != 0) {
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0555));
    EXPECT_FALSE(SaveFileAtomically(path, "new"));
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  }
  EXPECT_EQ("old contents", Contents(path));
  EXPECT_EQ(std::vector<std::string>{"keep.dat"}, Names(dir.path()));
}

// Saves killed before their commit leave their temporary files; the next save of the same
// file removes them, but not a temporary of a save still in progress nor files of other
// names.
TEST(AtomicSave, NextSaveRemovesTheTemporariesOfKilledSaves) {
  TempDir dir;
  const std::string path = dir.File("userdata.vdo");
  ASSERT_TRUE(SaveFileAtomically(path, "saved"));
  constexpr int kKilledSaves = 3;
  for (int i = 0; i < kKilledSaves; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      AtomicFileWriter writer;
      if (writer.Open(path) && writer.file().Write("half", 4)) ::raise(SIGKILL);
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << i;
  }
  const std::string prefix = AtomicFileWriter::TempPrefix("userdata.vdo");
  // Names like the temporaries' that are not: kept.
  const std::vector<std::string> others = {prefix + "xyz.tmp", prefix + "0123456789.tmp",
                                           ".other.vdo.0badcafe.tmp", "userdata.vdo.corrupt"};
  for (const std::string& name : others) ASSERT_TRUE(SaveFileAtomically(dir.File(name), "x"));
  // Each killed save removed the file of the one before: one is left however many died.
  EXPECT_EQ(Names(dir.path()).size(), 2 + others.size());

  // A save of the same file in progress, as another program may be making.
  AtomicFileWriter in_progress;
  ASSERT_TRUE(in_progress.Open(path));
  ASSERT_TRUE(in_progress.file().Write("later", 5));
  EXPECT_EQ(Names(dir.path()).size(), 2 + others.size()) << "its own file for the last killed one";

  ASSERT_TRUE(SaveFileAtomically(path, "newer"));
  EXPECT_EQ(Names(dir.path()).size(), 2 + others.size()) << "the save in progress keeps its file";
  ASSERT_TRUE(in_progress.Commit());
  EXPECT_EQ(Contents(path), "later");
  std::vector<std::string> expected = others;
  expected.push_back("userdata.vdo");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);
}

TEST(FileBytes, ReadsEmptyAndNonEmptyFiles) {
  TempDir dir;
  ASSERT_TRUE(SaveFileAtomically(dir.File("empty"), ""));
  ASSERT_TRUE(SaveFileAtomically(dir.File("full"), "chart bytes"));

  FileBytes empty;
  ASSERT_TRUE(empty.Open(dir.File("empty")));
  EXPECT_TRUE(empty.IsOpen());
  EXPECT_TRUE(empty.whole());
  EXPECT_EQ(0u, empty.size());
  EXPECT_NE(nullptr, empty.data());

  FileBytes full;
  ASSERT_TRUE(full.Open(dir.File("full")));
  ASSERT_EQ(11u, full.size());
  EXPECT_TRUE(full.whole());
  EXPECT_EQ("", ChangedWhileReadText(full));
  EXPECT_EQ(0, std::memcmp(full.data(), "chart bytes", 11));
  // The bytes stay when the file is replaced by a save, and when it is cut in place.
  ASSERT_TRUE(SaveFileAtomically(dir.File("full"), "other bytes"));
  EXPECT_EQ(0, std::memcmp(full.data(), "chart bytes", 11));
  ASSERT_EQ(0, ::truncate(dir.File("full").c_str(), 0));
  EXPECT_EQ(0, std::memcmp(full.data(), "chart bytes", 11));

  FileBytes moved = std::move(full);
  EXPECT_FALSE(full.IsOpen());
  EXPECT_EQ(11u, moved.size());

  FileBytes bad;
  EXPECT_FALSE(bad.Open(dir.File("missing")));
  EXPECT_FALSE(bad.Open(dir.path()));
  EXPECT_FALSE(bad.IsOpen());
}

// Release gives back the memory of the whole pages inside the range, whose bytes then read as
// zeros; the bytes of a page the range only reaches into stay, and so does the memory that
// holds them.
TEST(FileBytes, ReleaseKeepsThePartsOfPagesAtEitherEnd) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Six whole pages and part of a seventh, none of whose bytes is zero.
  std::string bytes(6 * page + 123, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  TempDir dir;
  ASSERT_TRUE(SaveFileAtomically(dir.File("pages"), bytes));
  struct Case {
    const char* what;
    size_t from, length;
    std::vector<size_t> released;  // the pages of the bytes given back, counted from 0
  };
  const Case cases[] = {
      {"from inside the first page across three", 100, 3 * page, {1, 2}},
      {"two pages exactly", page, 2 * page, {1, 2}},
      {"a page's length across a boundary", 10, page, {}},
      {"less than a page", 2 * page + 1, page - 2, {}},
      {"on to past the end", 4 * page + 7, 10 * page, {5}},
      {"everything", 0, bytes.size(), {0, 1, 2, 3, 4, 5}},
      {"past the end", bytes.size() + 10, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileBytes file;
    ASSERT_TRUE(file.Open(dir.File("pages")));
    ASSERT_EQ(file.size(), bytes.size());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(file.data()) % page, 0u)
        << "the bytes are held in memory of their own, from the start of a page";
    file.Release(c.from, c.length);
    for (size_t k = 0; k * page < bytes.size(); ++k) {
      const uint8_t* at = file.data() + k * page;
      const size_t count = std::min(page, bytes.size() - k * page);
      // Whether the page is in memory, asked before its bytes are read (a read of a page given
      // back brings a page of zeros).
      unsigned char resident = 0;
      ASSERT_EQ(0, ::mincore(const_cast<uint8_t*>(at), page, &resident)) << std::strerror(errno);
      const bool released =
          std::find(c.released.begin(), c.released.end(), k) != c.released.end();
      EXPECT_EQ(resident & 1, released ? 0 : 1) << "page " << k << "'s memory";
      if (released) {
        EXPECT_EQ(std::count(at, at + count, 0), static_cast<ptrdiff_t>(count))
            << "page " << k << " reads as zeros";
      } else {
        EXPECT_EQ(0, std::memcmp(at, bytes.data() + k * page, count)) << "page " << k << " kept";
      }
    }
  }
}

// A file changed between two blocks of the read: what was read is kept, the rest is the end,
// and whole() tells. A file replaced by a rename is read whole as it was opened.
TEST(FileBytes, FileChangedWhileReadKeepsWhatWasRead) {
  constexpr size_t kBlock = size_t{1} << 20;
  std::string bytes(3 * kBlock + 5000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('A' + i % 26);
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    size_t read;  // bytes read
    bool whole;
  };
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, bytes.size(), true},
      {"cut inside the second block",
       [](const std::string& path) { ASSERT_EQ(0, ::truncate(path.c_str(), kBlock + 10)); },
       kBlock + 10, false},
      {"emptied", [](const std::string& path) { ASSERT_EQ(0, ::truncate(path.c_str(), 0)); },
       kBlock, false},
      {"rewritten in place, longer",
       [&](const std::string& path) {
         File f;
         ASSERT_TRUE(f.Open(path, File::Mode::CreateTruncate));
         ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
         ASSERT_TRUE(f.Write("more", 4));
       },
       bytes.size(), false},
      {"replaced by a rename",
       [](const std::string& path) { ASSERT_TRUE(SaveFileAtomically(path, "another file")); },
       bytes.size(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("changing.bin");
    ASSERT_TRUE(SaveFileAtomically(path, bytes));
    bool changed = false;
    FileBytes::SetBlockHookForTests([&](uint64_t) {
      if (!std::exchange(changed, true)) c.change(path);
    });
    FileBytes file;
    const bool opened = file.Open(path);
    FileBytes::SetBlockHookForTests({});
    ASSERT_TRUE(opened);
    EXPECT_EQ(c.read, file.size());
    EXPECT_EQ(c.whole, file.whole());
    EXPECT_EQ(bytes.size(), file.size_at_open());
    EXPECT_EQ(0, std::memcmp(file.data(), bytes.data(), std::min(file.size(), kBlock)));
    if (c.whole) {
      EXPECT_EQ(0, std::memcmp(file.data(), bytes.data(), bytes.size()));
    } else {
      EXPECT_EQ("the file changed while it was read: " + std::to_string(c.read) + " of its " +
                    std::to_string(bytes.size()) + " bytes were read",
                ChangedWhileReadText(file));
    }
  }
}

// Opened unread, a file is read a block at a time as asked; what was read stays in place, and
// once nothing more can be read whole() tells whether that was the file as it was opened.
TEST(FileBytes, ReadOnDemandStopsWhereTheFileWasCut) {
  constexpr size_t kBlock = size_t{1} << 20;
  std::string bytes(2 * kBlock + 77, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 19);
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    TempDir dir;
    const std::string path = dir.File("unread.bin");
    ASSERT_TRUE(SaveFileAtomically(path, bytes));
    FileBytes file;
    ASSERT_TRUE(file.OpenUnread(path));
    EXPECT_EQ(0u, file.size());
    EXPECT_EQ(bytes.size(), file.size_at_open());
    ASSERT_TRUE(file.ReadMore());
    const uint8_t* first = file.data();
    EXPECT_EQ(kBlock, file.size());
    if (cut) { ASSERT_EQ(0, ::truncate(path.c_str(), 100)); }
    while (file.ReadMore()) {
    }
    EXPECT_FALSE(file.ReadMore());
    EXPECT_EQ(first, file.data());
    EXPECT_EQ(cut ? kBlock : bytes.size(), file.size());
    EXPECT_EQ(!cut, file.whole());
    EXPECT_EQ(0, std::memcmp(file.data(), bytes.data(), file.size()));
  }
  FileBytes missing;
  EXPECT_FALSE(missing.OpenUnread("/nonexistent/folder/file.bin"));
  EXPECT_FALSE(missing.ReadMore());
}

// A block read that fails is told apart from the file's end: the bytes end where the reading
// failed and read_error() holds its errno, while a file cut short reads to its cut with none.
// A file read whole at once fails to open; so does a whole-file read.
TEST(FileBytes, AFailedReadIsNotTakenForTheEnd) {
  constexpr size_t kBlock = size_t{1} << 20;
  const std::string bytes(2 * kBlock + 77, 'r');
  struct Case {
    const char* name;
    std::optional<FileFault> fault;
    bool cut;
    size_t read;  // bytes ReadMore reads
    int error;    // read_error() at the end
  };
  const Case cases[] = {
      {"whole", std::nullopt, false, bytes.size(), 0},
      {"cut after the first block", std::nullopt, true, kBlock, 0},
      {"second read fails", FileFault{FileCall::kRead, 2, false, EIO, "unread.bin"}, false, kBlock,
       EIO},
      {"first read fails", FileFault{FileCall::kRead, 1, false, EACCES, "unread.bin"}, false, 0,
       EACCES},
      {"reads of another file fail", FileFault{FileCall::kRead, 1, true, EIO, "other.bin"}, false,
       bytes.size(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("unread.bin");
    ASSERT_TRUE(SaveFileAtomically(path, bytes));
    if (c.fault) InjectFileFault(*c.fault);
    FileBytes file;
    ASSERT_TRUE(file.OpenUnread(path));
    while (file.ReadMore()) {
      if (c.cut) {
        ASSERT_EQ(0, ::truncate(path.c_str(), 100));
      }
    }
    EXPECT_EQ(c.read, file.size());
    EXPECT_EQ(c.error, file.read_error());
    EXPECT_EQ(c.read == bytes.size(), file.whole());
    EXPECT_EQ(0, std::memcmp(file.data(), bytes.data(), file.size()));

    // Read at once, the file opens with what it holds now, or fails with the read's errno.
    const size_t now = c.cut ? 100 : bytes.size();
    if (c.fault) InjectFileFault(*c.fault);
    FileBytes at_once;
    const bool opened = at_once.Open(path);
    const int open_error = errno;
    if (c.fault) InjectFileFault(*c.fault);
    std::string read;
    const bool read_whole = ReadWholeFile(path, read);
    const int read_error = errno;
    ClearFileFaults();
    EXPECT_EQ(opened, c.error == 0);
    EXPECT_EQ(read_whole, c.error == 0);
    if (c.error == 0) {
      EXPECT_EQ(now, at_once.size());
      EXPECT_EQ(std::string(now, 'r'), read);
    } else {
      EXPECT_EQ(c.error, open_error);
      EXPECT_EQ(c.error, read_error);
    }
  }
}

TEST(File, OffsetsBeyondFourGiB) {
  TempDir dir;
  const uint64_t k5GiB = 5ull << 30, k6GiB = 6ull << 30;
  File f;
  ASSERT_TRUE(f.Open(dir.File("sparse"), File::Mode::CreateTruncate));
  ASSERT_TRUE(f.Truncate(k6GiB));  // sparse: takes no disk space
  EXPECT_EQ(static_cast<int64_t>(k6GiB), f.Size());
  ASSERT_TRUE(f.PWrite("far", 3, k5GiB));
  char buf[4] = {};
  EXPECT_EQ(3, f.PRead(buf, 3, k5GiB));
  EXPECT_STREQ("far", buf);
  EXPECT_EQ(0, f.PRead(buf, 3, k6GiB));  // at the end
  ASSERT_TRUE(f.Seek(static_cast<int64_t>(k5GiB) - 1, SEEK_SET));
  char four[4];
  ASSERT_TRUE(f.ReadExact(four, 4));
  EXPECT_EQ(0, std::memcmp(four, "\0far", 4));
  EXPECT_EQ(static_cast<int64_t>(k5GiB) + 3, f.Tell());
  f.Close();
  EXPECT_EQ(k6GiB, FileSize(dir.File("sparse")));
}

TEST(File, ModesReadsAndWrites) {
  TempDir dir;
  const std::string path = dir.File("f");
  File f;
  EXPECT_FALSE(f.Open(path, File::Mode::Read));  // missing
  EXPECT_FALSE(f.Open(path, File::Mode::ReadWrite));
  ASSERT_TRUE(f.Open(path, File::Mode::CreateTruncate));
  ASSERT_TRUE(f.Write("hello", 5));
  ASSERT_TRUE(f.Open(path, File::Mode::Append));  // reopening closes the first
  ASSERT_TRUE(f.Seek(0, SEEK_SET));
  ASSERT_TRUE(f.Write(" world", 6));  // appended whatever the position
  ASSERT_TRUE(f.Open(path, File::Mode::CreateReadWrite));
  EXPECT_EQ(11, f.Size());  // not truncated
  char buf[16];
  EXPECT_EQ(11, f.Read(buf, sizeof buf));  // short read at the end
  EXPECT_EQ("hello world", std::string(buf, 11));
  ASSERT_TRUE(f.Seek(6, SEEK_SET));
  EXPECT_FALSE(f.ReadExact(buf, 6));  // only 5 left
  File moved = std::move(f);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  ASSERT_TRUE(moved.Open(path, File::Mode::CreateTruncate));
  EXPECT_EQ(0, moved.Size());
}

TEST(Folders, ListWalkAndStopEarly) {
  TempDir dir;
  const std::string root = dir.path();
  ASSERT_TRUE(MakeFolders(root + "/a/b"));
  ASSERT_TRUE(MakeFolders(root + "/a/b"));  // already there
  ASSERT_TRUE(SaveFileAtomically(root + "/a/b/c.txt", "ccc"));
  ASSERT_TRUE(SaveFileAtomically(root + "/a/d.txt", "dd"));
  ASSERT_TRUE(SaveFileAtomically(root + "/e.txt", "e"));
  ASSERT_EQ(0, ::symlink("..", (root + "/a/b/up").c_str()));  // a loop back to a/

  std::vector<DirEntry> entries;
  ASSERT_TRUE(ListFolder(root + "/a", entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("b", entries[0].name);
  EXPECT_TRUE(entries[0].is_dir);
  EXPECT_EQ("d.txt", entries[1].name);
  EXPECT_FALSE(entries[1].is_dir);
  EXPECT_EQ(2u, entries[1].size);
  EXPECT_FALSE(ListFolder(root + "/none", entries));

  auto walk = [&](bool recursive, int stop_after) {
    std::vector<std::string> seen;
    WalkFolder(root, recursive, [&](const std::string& path, const DirEntry& e) {
      EXPECT_EQ(e.name, path.substr(path.rfind('/') + 1));
      seen.push_back(path.substr(root.size() + 1));
      return static_cast<int>(seen.size()) != stop_after;
    });
    return seen;
  };
  // The link loop is listed but not entered: a/ has been entered already.
  EXPECT_EQ((std::vector<std::string>{"a", "a/b", "a/b/c.txt", "a/b/up", "a/d.txt", "e.txt"}),
            walk(true, -1));
  EXPECT_EQ((std::vector<std::string>{"a", "e.txt"}), walk(false, -1));
  EXPECT_EQ((std::vector<std::string>{"a", "a/b", "a/b/c.txt"}), walk(true, 3));
}

TEST(Folders, FindFileNoCase) {
  TempDir dir;
  for (const char* name : {"Chart.QCT", "chart.qct", "\xC3\x84rger.txt", "other"}) {
    ASSERT_TRUE(SaveFileAtomically(dir.File(name), ""));
  }
  struct Case {
    const char* asked;
    std::optional<std::string> found;
  } cases[] = {
      {"chart.qct", "chart.qct"},               // exact match wins
      {"CHART.QCT", "Chart.QCT"},               // else the first in name order
      {"\xC3\xA4RGER.TXT", "\xC3\x84rger.txt"},  // accented capitals fold too
      {"OTHER", "other"},
      {"missing", std::nullopt},
      {"", std::nullopt},
      {"../other", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.found, FindFileNoCase(dir.path(), c.asked)) << c.asked;
  EXPECT_EQ(std::nullopt, FindFileNoCase(dir.File("none"), "other"));
}

TEST(Folders, NamesEqualNoCase) {
  EXPECT_TRUE(NamesEqualNoCase("Settings", "sETTINGS"));
  EXPECT_TRUE(NamesEqualNoCase("\xC3\x80-\xC3\x9E", "\xC3\xA0-\xC3\xBE"));  // À-Þ vs à-þ
  EXPECT_FALSE(NamesEqualNoCase("\xC3\x97", "\xC3\xB7"));  // × and ÷ are not a case pair
  EXPECT_FALSE(NamesEqualNoCase("@", "`"));              // 0x40 and 0x60 are not letters
  EXPECT_FALSE(NamesEqualNoCase("\x80", "\xA0"));  // not after the lead byte 0xC3
  EXPECT_FALSE(NamesEqualNoCase("ab", "abc"));
}

TEST(Folders, IdentityFreeSpaceAndQueries) {
  TempDir dir;
  const std::string a = dir.File("a"), b = dir.File("b"), link = dir.File("hard");
  ASSERT_TRUE(SaveFileAtomically(a, "x"));
  ASSERT_TRUE(SaveFileAtomically(b, "x"));
  ASSERT_EQ(0, ::link(a.c_str(), link.c_str()));
  ASSERT_TRUE(IdentifyFile(a));
  EXPECT_EQ(IdentifyFile(a), IdentifyFile(link));
  EXPECT_NE(IdentifyFile(a), IdentifyFile(b));
  EXPECT_EQ(std::nullopt, IdentifyFile(dir.File("none")));

  auto free = FreeSpace(dir.path());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(std::nullopt, FreeSpace(dir.File("none")));

  EXPECT_TRUE(FileExists(a));
  EXPECT_TRUE(FileExists(dir.path()));
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(IsDirectory(a));
  EXPECT_EQ(1u, FileSize(a));
  EXPECT_EQ(std::nullopt, FileSize(dir.path()));
  EXPECT_TRUE(FileModifiedTime(a));
  EXPECT_TRUE(RenameFile(b, a));  // replaces
  EXPECT_FALSE(FileExists(b));
  EXPECT_TRUE(RemoveFile(a));
  EXPECT_FALSE(RemoveFile(a));
  EXPECT_FALSE(MakeFolders(link + "/sub"));  // a file stands in the way
}

// The fault seam fails the chosen call of a save as the system would: the save reports the
// errno, the old file is whole and no temporary is left. A fault on another path, or one whose
// turn has not come, leaves the save alone.
TEST(InjectedFault, FailsTheChosenCallOfASave) {
  TempDir dir;
  const std::string path = dir.File("user.vdo");
  ASSERT_TRUE(SaveFileAtomically(path, "old contents"));
  struct Case {
    FileFault fault;
    bool saves;
  };
  const Case cases[] = {
      {{FileCall::kOpen, 1, false, ENOSPC, "user.vdo"}, false},
      {{FileCall::kWrite, 1, false, EIO, "user.vdo"}, false},
      {{FileCall::kSync, 1, false, EIO, ""}, false},
      {{FileCall::kRename, 1, false, EXDEV, "user.vdo"}, false},
      {{FileCall::kWrite, 2, true, EACCES, "user.vdo"}, false},  // the second of two writes
      {{FileCall::kWrite, 3, false, ENOSPC, "user.vdo"}, true},   // only two writes come
      {{FileCall::kWrite, 1, true, ENOSPC, "other.vdo"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault.call) * 1000 + c.fault.nth * 10 + c.fault.error);
    InjectFileFault(c.fault);
    bool saved = false;
    int error = 0;
    {
      AtomicFileWriter writer;
      saved = writer.Open(path) && writer.file().Write("new ", 4) &&
              writer.file().Write("contents", 8) && writer.Commit();
      error = errno;
    }
    ClearFileFaults();
    EXPECT_EQ(saved, c.saves);
    if (!c.saves) {
      EXPECT_EQ(error, c.fault.error);
    }
    EXPECT_EQ(Contents(path), c.saves ? "new contents" : "old contents");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"user.vdo"});
    if (c.saves) { ASSERT_TRUE(SaveFileAtomically(path, "old contents")); }
  }
}

// Calls of the chosen kind made one after the other, on the path the fault names and on
// another in turn: only the nth matching call fails, or, when the fault persists, that one and
// every matching call after it. Calls on other paths neither fail nor count, unless the fault
// names no path; calls of other kinds never do.
TEST(InjectedFault, FailsTheNthMatchingCallOnceOrFromThenOn) {
  TempDir dir;
  const std::string watched = dir.File("user.vdo"), other = dir.File("other.vdo");
  ASSERT_TRUE(SaveFileAtomically(watched, "0123456789"));
  ASSERT_TRUE(SaveFileAtomically(other, "0123456789"));
  struct Case {
    FileFault fault;
    // The calls in order, user.vdo's first, then other.vdo's, and so on: '.' went through,
    // 'x' failed with the fault's errno.
    const char* outcomes;
  };
  const Case cases[] = {
      {{FileCall::kWrite, 1, false, ENOSPC, "user.vdo"}, "x........."},
      {{FileCall::kWrite, 3, false, ENOSPC, "user.vdo"}, "....x....."},
      {{FileCall::kWrite, 3, true, ENOSPC, "user.vdo"}, "....x.x.x."},
      {{FileCall::kWrite, 1, true, EIO, "user.vdo"}, "x.x.x.x.x."},
      {{FileCall::kWrite, 6, true, EIO, "user.vdo"}, ".........."},  // only five come
      {{FileCall::kWrite, 3, false, EIO, ""}, "..x......."},          // every path counts
      {{FileCall::kWrite, 3, true, EIO, ""}, "..xxxxxxxx"},
      {{FileCall::kRead, 2, false, EIO, "user.vdo"}, "..x......."},
      {{FileCall::kRead, 2, true, EACCES, "user.vdo"}, "..x.x.x.x."},
      {{FileCall::kSync, 4, false, EIO, "user.vdo"}, "......x..."},
      {{FileCall::kOpen, 2, false, EACCES, "user.vdo"}, "..x......."},
      {{FileCall::kOpen, 2, true, EACCES, "user.vdo"}, "..x.x.x.x."},
      {{FileCall::kRename, 1, false, EXDEV, "user.vdo"}, ".........."},  // no rename made
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.fault.call)) + " " +
                 std::to_string(c.fault.nth) + (c.fault.persistent ? "+" : "") + " " +
                 c.fault.path_part);
    InjectFileFault(c.fault);
    File files[2];
    if (c.fault.call != FileCall::kOpen) {
      ASSERT_TRUE(files[0].Open(watched, File::Mode::ReadWrite));
      ASSERT_TRUE(files[1].Open(other, File::Mode::ReadWrite));
    }
    std::string outcomes;
    for (int i = 0; i < 10; ++i) {
      File& file = files[i % 2];
      char byte = 'a';
      errno = 0;
      bool done = true;
      switch (c.fault.call) {
        case FileCall::kWrite: done = file.Write(&byte, 1); break;
        case FileCall::kRead: done = file.Read(&byte, 1) == 1; break;
        case FileCall::kSync: done = file.Sync(); break;
        case FileCall::kOpen:
          done = file.Open(i % 2 == 0 ? watched : other, File::Mode::Read);
          break;
        case FileCall::kRename: done = file.Write(&byte, 1) && file.Sync(); break;
      }
      outcomes += done ? '.' : 'x';
      if (!done) {
        EXPECT_EQ(errno, c.fault.error) << "call " << i;
      }
    }
    ClearFileFaults();
    EXPECT_EQ(outcomes, c.outcomes);
  }
}

TEST(InjectedFault, ParsesTheEnvironmentForm) {
  struct Case {
    const char* text;
    bool valid;
    FileCall call;
    int nth;
    bool persistent;
    int error;
    const char* path_part;
  };
  const Case cases[] = {
      {"write:1+:ENOSPC:user.vdo", true, FileCall::kWrite, 1, true, ENOSPC, "user.vdo"},
      {"rename:2:EXDEV", true, FileCall::kRename, 2, false, EXDEV, ""},
      {"open:1:EACCES:/a:b/c", true, FileCall::kOpen, 1, false, EACCES, "/a:b/c"},
      {"sync:3:EIO:", true, FileCall::kSync, 3, false, EIO, ""},
      {"read:2:EIO:track.gpx", true, FileCall::kRead, 2, false, EIO, "track.gpx"},
      {"close:1:EIO", false, {}, 0, false, 0, ""},
      {"write:0:EIO", false, {}, 0, false, 0, ""},
      {"write:x:EIO", false, {}, 0, false, 0, ""},
      {"write:1:ENOENT", false, {}, 0, false, 0, ""},
      {"write:1", false, {}, 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<FileFault> fault = ParseFileFault(c.text);
    ASSERT_EQ(fault.has_value(), c.valid);
    if (!fault) continue;
    EXPECT_EQ(fault->call, c.call);
    EXPECT_EQ(fault->nth, c.nth);
    EXPECT_EQ(fault->persistent, c.persistent);
    EXPECT_EQ(fault->error, c.error);
    EXPECT_EQ(fault->path_part, c.path_part);
  }
}

// A save replaces only a regular file: a folder, a named pipe, a device, or a link to one
// stays what it was, and the reason says so. A link to a regular file is saved through.
TEST(AtomicSave, TargetsThatAreNotRegularFilesAreRefused) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
  ASSERT_TRUE(SaveFileAtomically(dir.File("plain"), "plain"));
  const std::pair<const char*, const char*> links[] = {
      {"to-pipe", "pipe"}, {"to-folder", "folder"}, {"to-plain", "plain"}};
  for (const auto& [name, to] : links)
    ASSERT_EQ(::symlink(dir.File(to).c_str(), dir.File(name).c_str()), 0);
  // A device node of our own, as the null device (making one needs root, as CI runs); never
  // the system's, which a faulty save would replace.
  const bool device = ::mknod(dir.File("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  ASSERT_EQ(::symlink(dir.File(device ? "device" : "pipe").c_str(), dir.File("to-device").c_str()),
            0);
  struct Case {
    const char* name;
    bool saves;
  };
  const Case cases[] = {{"folder", false},    {"pipe", false},     {"to-pipe", false},
                        {"to-folder", false}, {"to-device", false}, {"to-plain", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    EXPECT_EQ(SaveFileAtomically(path, "new"), c.saves);
    if (c.saves) {
      EXPECT_EQ(Contents(dir.File("plain")), "new");
    } else {
      EXPECT_NE(SaveFailureReason(path, errno).find(std::string(c.name).find("folder") !=
                                                            std::string::npos
                                                        ? "folder"
                                                        : "not a regular file"),
                std::string::npos)
          << SaveFailureReason(path, errno);
    }
  }
  struct stat st;
  ASSERT_EQ(::stat(dir.File("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (device) {
    ASSERT_EQ(::stat(dir.File("device").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_TRUE(IsDirectory(dir.File("folder")));
  EXPECT_EQ(SaveFailureReason(dir.File("plain"), ENOSPC), std::strerror(ENOSPC));
  std::vector<std::string> left = {"folder", "pipe", "plain", "to-device", "to-folder",
                                   "to-pipe", "to-plain"};
  if (device) left.insert(left.begin(), "device");
  EXPECT_EQ(Names(dir.path()), left);
}

// Over a file-size limit the save fails (EFBIG) and the process lives on: it never dies of
// SIGXFSZ half-way through a save. The child sets no signal handling of its own.
TEST(AtomicSave, FileSizeLimitFailsTheSaveWithoutEndingTheProcess) {
  TempDir dir;
  const std::string path = dir.File("keep.dat");
  ASSERT_TRUE(SaveFileAtomically(path, "old contents"));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool small = SaveFileAtomically(dir.File("small.dat"), "fits");
    errno = 0;
    const bool large = SaveFileAtomically(path, std::string(100000, 'x'));
    _exit(small && !large && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Contents(path), "old contents");
  EXPECT_EQ(Contents(dir.File("small.dat")), "fits");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"keep.dat", "small.dat"}));
}

}  // namespace
}  // namespace vd::os
