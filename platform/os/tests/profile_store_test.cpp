/*
 * Tests a store that keeps string, 32-bit integer and binary values under a section and a name, in
 * one file per backslash-separated key beneath a root folder. Each test builds a fresh temporary
 * root, writes through one ProfileStore object and reads back, often through a second object that
 * sees only the file. The file-level tests show names matching without regard to case, deletes,
 * the mapping of keys to paths, damaged files moved aside, and other editors' line ends. Forked
 * processes check that a writer killed mid-save and two writers at once leave the file whole.
 */
#include "platform/os/profile_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace vd::os {
namespace {

using test::TempDir;

// Maps under the root to Software/Vardune/Vardune Navigator.profile, as the key-path test expects.
constexpr const char* kKey = "Software\\Vardune\\Vardune Navigator";

// Copies the view's bytes up to its length, so embedded NULs and bytes above 0x7F are kept.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Waits for a child process and tells whether it exited with status 0.
bool ChildSucceeded(pid_t pid) {
  int status = 0;
  // A child ended by a signal is not WIFEXITED and so counts as a failure, like a non-zero exit.
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<DirEntry> entries;
  // The result of ListFolder is ignored: on failure the list is empty and the caller's comparison
  // fails.
  ListFolder(folder, entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

TEST(ProfileStore, RoundTripsEveryKindOfValue) {
  TempDir dir;
  std::string all_bytes;
  // Every byte value 0 to 255 once, NUL included, so both strings and binaries must carry each
  // one.
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  const std::string names[] = {"plain", "with space", "a=b", "[x]", "%41", "",
                               "\xC3\xA9t\xC3\xA9 \xE2\x9B\xB5", "line\nbreak", "#hash"};
  const std::string strings[] = {"", "text", std::string("nul\0inside", 10), "two\nlines\r\n",
                                 "= [s] %zz # ", all_bytes, "  padded  "};
  const int32_t ints[] = {0, -1, 42, INT32_MIN, INT32_MAX};
  {
    ProfileStore store(kKey, dir.path());
    for (size_t i = 0; i < std::size(names); ++i) {
      // Even indices use the name itself as the section (for example "a=b", "%41", "#hash"); odd
      // ones put "with space", "[x]", "" and "line\nbreak" as names in "settings".
      const std::string section = i % 2 ? "settings" : names[i];
      // The s, i and b suffixes give each entry three distinct names. With nine names and seven
      // strings, i = 7 and 8 reuse strings 0 and 1.
      ASSERT_TRUE(store.SetString(section, names[i] + "s", strings[i % std::size(strings)]));
      ASSERT_TRUE(store.SetInt(section, names[i] + "i", ints[i % std::size(ints)]));
      // substr(i) leaves 256 - i bytes: 256 for i = 0, 248 for i = 8.
      ASSERT_TRUE(store.SetBinary(section, names[i] + "b", Bytes(all_bytes.substr(i))));
      EXPECT_EQ("", store.LastError());
    }
  }
  // A second store object reads everything back from the file alone.
  ProfileStore store(kKey, dir.path());
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string section = i % 2 ? "settings" : names[i];
    EXPECT_EQ(strings[i % std::size(strings)], store.GetString(section, names[i] + "s")) << i;
    EXPECT_EQ(ints[i % std::size(ints)], store.GetInt(section, names[i] + "i")) << i;
    EXPECT_EQ(Bytes(all_bytes.substr(i)), store.GetBinary(section, names[i] + "b")) << i;
    // A value of another kind is not converted.
    EXPECT_EQ(std::nullopt, store.GetInt(section, names[i] + "s"));
    EXPECT_EQ(std::nullopt, store.GetString(section, names[i] + "b"));
  }
  EXPECT_EQ(std::nullopt, store.GetString("settings", "absent"));
  EXPECT_EQ(std::nullopt, store.GetString("absent", "plains"));

  // Line based: no raw control byte but the line feeds.
  std::string text;
  ASSERT_TRUE(ReadWholeFile(store.file_path(), text));
  // Any byte below 0x20 other than LF fails, so CR, NUL and tab, in values and in names, must be
  // written escaped.
  for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST(ProfileStore, NamesIgnoreCaseAndKeepFirstSpelling) {
  TempDir dir;
  ProfileStore store(kKey, dir.path());
  ASSERT_TRUE(store.SetInt("Settings", "Zoom", 1));
  ASSERT_TRUE(store.SetInt("SETTINGS", "zOOM", 2));
  ASSERT_TRUE(store.SetString("settings", "\xC3\x84rger", "x"));
  EXPECT_EQ(2, store.GetInt("settings", "ZOOM"));
  EXPECT_EQ("x", store.GetString("SETTINGS", "\xC3\xA4RGER"));
  ASSERT_TRUE(store.SetString("settings", "zoom", "now text"));  // the kind may change
  EXPECT_EQ(std::nullopt, store.GetInt("settings", "zoom"));
  // The first spelling, "Settings", stays, even though later writes used "SETTINGS" and
  // "settings".
  EXPECT_EQ((std::vector<std::string>{"Settings"}), store.Sections());
  // The match ignores case for the non-ASCII first letter too.
  EXPECT_EQ((std::vector<std::string>{"Zoom", "\xC3\x84rger"}), store.Names("settings"));
}

TEST(ProfileStore, SectionsDeletesAndTheKeyItself) {
  TempDir dir;
  ProfileStore store("Software\\Vardune", dir.path());
  ASSERT_TRUE(store.SetString("", "temp_folder", "/tmp/Vardune"));
  ASSERT_TRUE(store.SetString("a", "", "the default value"));
  ASSERT_TRUE(store.SetInt("b", "x", 1));
  ASSERT_TRUE(store.SetInt("a", "x", 1));
  ASSERT_TRUE(store.SetInt("a", "y", 2));
  // The nameless section holds values but is not listed among the sections.
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), store.Sections());  // file order; "" not listed
  EXPECT_EQ("the default value", store.GetString("A", ""));
  EXPECT_EQ((std::vector<std::string>{"temp_folder"}), store.Names(""));

  EXPECT_TRUE(store.DeleteValue("A", "X"));
  // Deleting an absent value still reports success.
  EXPECT_TRUE(store.DeleteValue("a", "x"));  // already gone: still true
  // The empty name comes first because it was written before "y".
  EXPECT_EQ((std::vector<std::string>{"", "y"}), store.Names("a"));
  EXPECT_TRUE(store.DeleteSection("B"));
  EXPECT_EQ((std::vector<std::string>{"a"}), store.Sections());
  // Removes the nameless section's values while section "a" and its values stay.
  EXPECT_TRUE(store.DeleteSection(""));
  EXPECT_EQ(std::nullopt, store.GetString("", "temp_folder"));
  EXPECT_EQ(2, store.GetInt("a", "y"));
}

TEST(ProfileStore, KeyPathsMapToFilesInsideTheRoot) {
  TempDir dir;
  ProfileStore parent("Software\\Vardune", dir.path());
  ProfileStore child(kKey, dir.path() + "/");
  ProfileStore sneaky("Software\\..\\..\\a/b\\.hidden", dir.path());
  ASSERT_TRUE(parent.SetInt("", "v", 1));
  ASSERT_TRUE(child.SetInt("settings", "v", 2));
  ASSERT_TRUE(sneaky.SetInt("settings", "v", 3));
  // A trailing '/' on the root and, two lines down, a trailing backslash on the key do not change
  // the file.
  EXPECT_EQ(dir.File("Software/Vardune.profile"), parent.file_path());
  EXPECT_EQ(dir.File("Software/Vardune/Vardune Navigator.profile"), child.file_path());
  // Dots and the '/' inside a key component are escaped, so ".." and ".hidden" become plain folder
  // names inside the root.
  EXPECT_EQ(dir.File("Software/%2E%2E/%2E%2E/a%2Fb/%2Ehidden.profile"), sneaky.file_path());
  EXPECT_EQ(1, ProfileStore("Software\\Vardune\\", dir.path()).GetInt("", "v"));
  EXPECT_EQ(3, sneaky.GetInt("settings", "v"));
  EXPECT_EQ(std::nullopt, child.GetInt("", "v"));  // keys do not share values

  // Two backslashes and no component name no file, so writes fail and leave an error.
  ProfileStore empty("\\\\", dir.path());
  EXPECT_FALSE(empty.SetInt("", "v", 1));
  EXPECT_NE("", empty.LastError());
}

TEST(ProfileStore, DamagedFileIsSetAsideNotEmptied) {
  TempDir dir;
  ProfileStore store(kKey, dir.path());
  ASSERT_TRUE(store.SetInt("settings", "kept", 7));
  const std::string path = store.file_path();
  const std::string damaged[] = {
      "garbage\n",                                  // no header
      "# vardune-profile 1\ns a=%zz\n",             // bad escape
      "# vardune-profile 1\ni a=12x\n",             // not a number
      "# vardune-profile 1\ni a=4294967296\n",      // out of range
      "# vardune-profile 1\nb a=abc\n",             // odd hex
      "# vardune-profile 1\n[settings\n",           // open section
      "# vardune-profile 1\nq a=1\n",               // unknown kind
      "",                                           // empty
  };
  for (size_t i = 0; i < std::size(damaged); ++i) {
    ASSERT_TRUE(SaveFileAtomically(path, damaged[i]));
    // The first damaged file becomes ".corrupt"; the next ones take ".corrupt." plus i + 1
    // (".corrupt.2" up to ".corrupt.8"), since earlier ones still exist.
    const std::string aside = path + (i == 0 ? ".corrupt" : ".corrupt." + std::to_string(i + 1));
    // Reading the damaged file loses the old value and names the set-aside file in the error. The
    // file's bytes are kept unchanged, and the original path is gone.
    EXPECT_EQ(std::nullopt, store.GetInt("settings", "kept")) << i;
    EXPECT_NE(std::string::npos, store.LastError().find(".corrupt")) << i << store.LastError();
    std::string kept;
    ASSERT_TRUE(ReadWholeFile(aside, kept)) << aside;
    EXPECT_EQ(damaged[i], kept);
    EXPECT_FALSE(FileExists(path));
    // The store goes on, empty.
    ASSERT_TRUE(store.SetInt("settings", "new", 1));
    // A successful write clears the earlier error.
    EXPECT_EQ("", store.LastError());
    EXPECT_EQ(1, store.GetInt("settings", "new"));
  }
  // A damaged file met by a writer is set aside too, never overwritten unseen.
  ASSERT_TRUE(SaveFileAtomically(path, "garbage again\n"));
  ASSERT_TRUE(store.SetInt("settings", "after", 1));
  // The write succeeds but still reports the damage. The set-aside file is the ninth,
  // ".corrupt.9".
  EXPECT_NE(std::string::npos, store.LastError().find("damaged"));
  EXPECT_TRUE(FileExists(path + ".corrupt." + std::to_string(std::size(damaged) + 1)));
  // Values written before the damage, such as "new", are gone: only the writer's own value is in
  // the section.
  EXPECT_EQ((std::vector<std::string>{"after"}), store.Names("settings"));
}

// A profile an editor of another system saved (carriage returns before or instead of the line
// feeds, a byte-order mark) reads whole: every value as the store wrote it, nothing set aside.
// A damaged file with such line ends is still told.
TEST(ProfileStore, LineEndsAndAByteOrderMarkOfOtherEditorsReadWhole) {
  TempDir dir;
  std::string path;
  {
    ProfileStore store(kKey, dir.path());
    path = store.file_path();
    for (int i = 0; i < 25; ++i) {
      // Values run from -50 (i = 0) to 118 (i = 24), so negative numbers are included.
      ASSERT_TRUE(store.SetInt("settings", "n" + std::to_string(i), i * 7 - 50));
    }
    // Values that themselves hold CR, LF and the byte-order mark bytes must come back unchanged,
    // whatever is done to the file's line ends.
    ASSERT_TRUE(store.SetString("settings", "two lines", "a\r\nb\rc\n"));
    ASSERT_TRUE(store.SetBinary("other", "bytes", Bytes("\r\n\xEF\xBB\xBF")));
  }
  std::string written;
  ASSERT_TRUE(ReadWholeFile(path, written));
  // Replaces each LF of the written file with line_end and puts start in front. The file has no
  // raw CR (see the first test), so only line ends change.
  const auto replaced = [&](const std::string& line_end, const std::string& start) {
    std::string text = start;
    for (char c : written) text += c == '\n' ? line_end : std::string(1, c);
    return text;
  };
  const struct {
    const char* what;
    std::string text;
  } saved[] = {
      {"as written", written},
      {"CRLF", replaced("\r\n", "")},
      {"CR alone", replaced("\r", "")},
      {"byte-order mark and CRLF", replaced("\r\n", "\xEF\xBB\xBF")},
      {"CRLF and blank lines", replaced("\r\n\r\n", "")},
  };
  for (const auto& s : saved) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(SaveFileAtomically(path, s.text));
    ProfileStore store(kKey, dir.path());
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(store.GetInt("settings", "n" + std::to_string(i)), i * 7 - 50) << i;
    }
    EXPECT_EQ(store.GetString("settings", "two lines"), "a\r\nb\rc\n");
    EXPECT_EQ(store.GetBinary("other", "bytes"), Bytes("\r\n\xEF\xBB\xBF"));
    EXPECT_EQ(store.LastError(), "");
    EXPECT_FALSE(FileExists(path + ".corrupt"));
  }
  ASSERT_TRUE(SaveFileAtomically(path, "# vardune-profile 1\r\ni a=12x\r\n"));
  ProfileStore store(kKey, dir.path());
  EXPECT_EQ(store.GetInt("", "a"), std::nullopt);
  // Even with CRLF line ends the error points at the second line.
  EXPECT_NE(store.LastError().find("line 2: unreadable value"), std::string::npos)
      << store.LastError();
}

// A writer killed at any moment leaves the old or the new file whole.
TEST(ProfileStoreProcesses, KilledWriterNeverTearsTheFile) {
  TempDir dir;
  // Different lengths and letters make any mix of the two values show as neither a nor b.
  const std::string a(300000, 'a'), b(200000, 'b');
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 20; ++round) {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      ProfileStore store(kKey, dir.path());
      for (unsigned i = 0;; ++i) {
        // Alternates a and b forever; a failed save ends the child with status 1, which closes the
        // pipe and fails the parent's read.
        if (!store.SetString("settings", "big", i % 2 ? b : a)) _exit(1);
        if (::write(ready[1], "w", 1) != 1) _exit(1);  // one byte per finished save
      }
    }
    ::close(ready[1]);
    // Let it finish a random number of saves, then kill it somewhere in the next one.
    const int saves = std::uniform_int_distribution<int>(1, 6)(random);
    for (int i = 0; i < saves; ++i) {
      char c;
      ASSERT_EQ(1, ::read(ready[0], &c, 1)) << "writer failed";
    }
    // A random count of up to two million decrements puts the kill at a varying point in the next
    // save. volatile keeps the loop from being removed.
    for (volatile int spin = std::uniform_int_distribution<int>(0, 2000000)(random); spin > 0;) {
      spin = spin - 1;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ::close(ready[0]);

    ProfileStore store(kKey, dir.path());
    auto value = store.GetString("settings", "big");
    ASSERT_TRUE(value) << store.LastError();
    // A kill that lands in any save must still leave one whole earlier value.
    EXPECT_TRUE(*value == a || *value == b) << "torn value of " << value->size() << " bytes";
    EXPECT_EQ("", store.LastError());
  }
  // The next save clears temporary files that killed writers left.
  ProfileStore store(kKey, dir.path());
  ASSERT_TRUE(store.SetInt("settings", "done", 1));
  // Only the lock file and the profile remain after that save.
  EXPECT_EQ((std::vector<std::string>{"Vardune Navigator.lock", "Vardune Navigator.profile"}),
            FilesIn(dir.File("Software/Vardune")));
}

// Two processes writing the same key at once lose nothing.
TEST(ProfileStoreProcesses, ConcurrentWritersBothLand) {
  TempDir dir;
  constexpr int kPerWriter = 200;
  int go[2];
  ASSERT_EQ(0, ::pipe(go));
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = ::fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      ::close(go[1]);
      char c;
      // read returns 0 only at end of file, once every write end is closed. The parent closes its
      // end only after both forks, so both writers start together.
      if (::read(go[0], &c, 1) != 0) _exit(2);  // both start when the pipe closes
      ProfileStore store(kKey, dir.path());
      bool ok = true;
      for (int i = 0; i < kPerWriter; ++i) {
        // ok comes last, so every SetInt is still called after a failure.
        ok = store.SetInt("values", "w" + std::to_string(w) + "_" + std::to_string(i), i) && ok;
      }
      _exit(ok ? 0 : 1);
    }
  }
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_TRUE(ChildSucceeded(pids[0]));
  EXPECT_TRUE(ChildSucceeded(pids[1]));

  ProfileStore store(kKey, dir.path());
  // 400 distinct names: no write was lost to the other process's save.
  EXPECT_EQ(2u * kPerWriter, store.Names("values").size());
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < kPerWriter; ++i) {
      EXPECT_EQ(i, store.GetInt("values", "w" + std::to_string(w) + "_" + std::to_string(i)));
    }
  }
}

}  // namespace
}  // namespace vd::os
