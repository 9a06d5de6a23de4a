// Saves of several files together: all or none are replaced, and a commit cut short after its
// journal is finished by the next Recover.
#include "platform/os/atomic_file_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace {

using vd::os::AtomicFileSet;

class AtomicFileSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    targets = {dir.File("a.shp"), dir.File("a.shx"), dir.File("a.dbf")};
    for (const std::string& target : targets) Put(target, "old");
  }
  void Put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
  }
  std::string Get(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(vd::os::ReadWholeFile(path, bytes)) << path;
    return bytes;
  }
  std::vector<std::string> Names() {
    std::vector<vd::os::DirEntry> entries;
    EXPECT_TRUE(vd::os::ListFolder(dir.path(), entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
  std::vector<std::string> Contents() {
    std::vector<std::string> contents;
    for (const std::string& target : targets) contents.push_back(Get(target));
    return contents;
  }

  vd::test::TempDir dir;
  std::vector<std::string> targets;
  const std::vector<std::string> kOnlyTheSet{"a.dbf", "a.shp", "a.shx"};
};

TEST_F(AtomicFileSetTest, CommitReplacesEveryFileAndDiscardNone) {
  {
    AtomicFileSet set(targets);
    ASSERT_TRUE(set.Open());
    for (size_t i = 0; i < targets.size(); ++i) Put(set.TempPath(i), "new " + std::to_string(i));
    EXPECT_EQ(Contents(), (std::vector<std::string>{"old", "old", "old"}));
    ASSERT_TRUE(set.Commit());
  }
  EXPECT_EQ(Contents(), (std::vector<std::string>{"new 0", "new 1", "new 2"}));
  EXPECT_EQ(Names(), kOnlyTheSet);
  {
    AtomicFileSet set(targets);
    ASSERT_TRUE(set.Open());
    Put(set.TempPath(0), "dropped");
  }
  EXPECT_EQ(Contents(), (std::vector<std::string>{"new 0", "new 1", "new 2"}));
  EXPECT_EQ(Names(), kOnlyTheSet);

  AtomicFileSet elsewhere({dir.File("a.shp"), dir.File("sub/a.shx")});
  EXPECT_FALSE(elsewhere.Open());
  EXPECT_EQ(Names(), kOnlyTheSet);
}

// The state a process leaves when it dies after writing the journal and doing some of the
// renames: the journal, the temporaries not yet renamed, and stale temporaries of a save that
// never got as far.
TEST_F(AtomicFileSetTest, RecoverFinishesACommitCutShortAndClearsStaleTemporaries) {
  const std::vector<std::string> temps = {".a.shp.0000000a.part", ".a.shx.0000000b.part",
                                          ".a.dbf.0000000c.part"};
  std::string journal("VDSET1\0", 7);
  for (size_t i = 0; i < temps.size(); ++i) {
    journal += temps[i] + '\0' + targets[i].substr(targets[i].rfind('/') + 1) + '\0';
  }
  for (size_t renamed = 0; renamed <= temps.size(); ++renamed) {
    SCOPED_TRACE(renamed);
    for (size_t i = 0; i < temps.size(); ++i) {
      Put(i < renamed ? targets[i] : dir.File(temps[i]), "new " + std::to_string(i));
      if (i >= renamed) Put(targets[i], "old");
    }
    Put(AtomicFileSet::JournalPath(targets[0]), journal);
    Put(dir.File(".a.dbf.12345678.part"), "stale");
    Put(dir.File("..a.dbf.12345678.part.9abcdef0.tmp"), "stale, written through a temporary");
    Put(dir.File(".a.dbf.not-ours.part"), "someone else's");
    EXPECT_TRUE(AtomicFileSet::Recover(targets));
    EXPECT_EQ(Contents(), (std::vector<std::string>{"new 0", "new 1", "new 2"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{".a.dbf.not-ours.part", "a.dbf", "a.shp",
                                                 "a.shx"}));
    ASSERT_TRUE(vd::os::RemoveFile(dir.File(".a.dbf.not-ours.part")));
  }

  // A journal whose names lead out of the folder or to other files is not followed.
  Put(dir.File("other"), "other");
  std::string hostile("VDSET1\0", 7);
  hostile += std::string("../a.shp.00000001.part") + '\0' + "a.shp" + '\0';
  hostile += std::string(".a.shx.00000002.part") + '\0' + "../a.shx" + '\0';
  hostile += std::string("other") + '\0' + "a.dbf" + '\0';
  Put(AtomicFileSet::JournalPath(targets[0]), hostile);
  EXPECT_TRUE(AtomicFileSet::Recover(targets));
  EXPECT_EQ(Contents(), (std::vector<std::string>{"new 0", "new 1", "new 2"}));
  EXPECT_EQ(Get(dir.File("other")), "other");
}

// What a reader that opens the set by its first file finds at each step of a commit: the old
// set, the new one, or no set; never the first file of one save with the others of another.
std::vector<std::string>* g_set_states = nullptr;
std::vector<std::string> g_set_targets;

void RecordSetState(int) {
  std::string state;
  if (!vd::os::FileExists(g_set_targets[0])) {
    state = "none";
  } else {
    for (const std::string& target : g_set_targets) {
      std::string bytes;
      vd::os::ReadWholeFile(target, bytes);
      state += bytes.substr(0, 3) + " ";
    }
  }
  g_set_states->push_back(state);
}

TEST_F(AtomicFileSetTest, ReadersFindOneWholeSetOrNoneAtEveryStepOfTheCommit) {
  std::vector<std::string> states;
  g_set_states = &states;
  g_set_targets = targets;
  AtomicFileSet::SetCommitStepHook(RecordSetState);
  {
    AtomicFileSet set(targets);
    ASSERT_TRUE(set.Open());
    for (size_t i = 0; i < targets.size(); ++i) Put(set.TempPath(i), "new");
    EXPECT_TRUE(set.Commit());
  }
  AtomicFileSet::SetCommitStepHook(nullptr);
  // Before the journal, before each of the three renames, before the journal goes.
  ASSERT_EQ(states.size(), 5u);
  EXPECT_EQ(states.front(), "old old old ");
  for (size_t i = 1; i + 1 < states.size(); ++i) EXPECT_EQ(states[i], "none") << i;
  EXPECT_EQ(states.back(), "new new new ");

  // Recover, cut short in turn, keeps the same order: the first file comes back last.
  std::string journal("VDSET1\0", 7);
  const std::vector<std::string> temps = {".a.shp.0000000a.part", ".a.shx.0000000b.part",
                                          ".a.dbf.0000000c.part"};
  for (size_t i = 0; i < temps.size(); ++i) {
    Put(dir.File(temps[i]), "newer");
    journal += temps[i] + '\0' + targets[i].substr(targets[i].rfind('/') + 1) + '\0';
  }
  ASSERT_TRUE(vd::os::RemoveFile(targets[0]));
  Put(AtomicFileSet::JournalPath(targets[0]), journal);
  EXPECT_TRUE(AtomicFileSet::Recover(targets));
  EXPECT_EQ(Contents(), (std::vector<std::string>{"newer", "newer", "newer"}));
}

// Only regular files are replaced: a folder or a named pipe under a target's name (or a link
// to one) stays what it was, and no temporary is left; a link to a regular file is fine.
TEST_F(AtomicFileSetTest, TargetsThatAreNotRegularFilesAreRefused) {
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
  Put(dir.File("plain"), "plain");
  ASSERT_EQ(::symlink(dir.File("pipe").c_str(), dir.File("a.dbf.link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("plain").c_str(), dir.File("b.dbf").c_str()), 0);
  struct Case {
    std::string third;
    bool opens;
  };
  const Case cases[] = {{dir.File("folder"), false},
                        {dir.File("pipe"), false},
                        {dir.File("a.dbf.link"), false},
                        {dir.File("b.dbf"), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.third);
    AtomicFileSet set({targets[0], targets[1], c.third});
    EXPECT_EQ(set.Open(), c.opens);
    if (c.opens) {
      for (size_t i = 0; i < 3; ++i) Put(set.TempPath(i), "whole");
      EXPECT_TRUE(set.Commit());
      EXPECT_EQ(Get(c.third), "whole");
    }
  }
  EXPECT_TRUE(vd::os::IsDirectory(dir.File("folder")));
  struct stat st;
  ASSERT_EQ(::stat(dir.File("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
