// Test label: threads
#include "platform/os/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace vd::os {
namespace {

// Polls check until it holds, for at most 30 s.
bool Eventually(const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Gone means reaped: kill() still reaches a zombie.
bool ProcessGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(Spawn, WaitsForExitCodes) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {"/bin/true", {}, 0},
      {"/bin/false", {}, 1},
      {"true", {}, 0},  // found through PATH
      {"test", {"a b", "=", "a b"}, 0},
      {"test", {"7", "-gt", "9"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const SpawnResult result = Spawn(c.program, c.args, true);
    EXPECT_TRUE(result.started) << result.error;
    EXPECT_GT(result.pid, 0);
    EXPECT_EQ(result.exit_code, c.exit_code);
  }
}

TEST(Spawn, ReportsWhatCannotStart) {
  for (const char* program : {"/nonexistent/program", "vd-no-such-program", ""}) {
    SCOPED_TRACE(program);
    const SpawnResult result = Spawn(program, {}, true);
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.error, "");
  }
}

// Each argument arrives as one argv entry, byte for byte: a shell would split, expand or run it.
TEST(Spawn, PassesArgumentsLiterally) {
  test::TempDir dir;
  const std::string odd_names[] = {"two words", "semi;colon && $(echo x) `y` $HOME", "*?[a]|<>'\"\\", "-dash"};
  std::vector<std::string> args = {"--"};
  for (const std::string& name : odd_names) args.push_back(dir.File(name));
  const SpawnResult result = Spawn("touch", args, true);
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.exit_code, 0);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(ListFolder(dir.path(), entries));
  ASSERT_EQ(entries.size(), std::size(odd_names));
  for (const std::string& name : odd_names) EXPECT_TRUE(FileExists(dir.File(name))) << name;
}

TEST(Spawn, ReapsChildrenNotWaitedFor) {
  std::vector<int> pids;
  for (int i = 0; i < 3; ++i) {
    const SpawnResult result = Spawn("/bin/true", {}, false);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exit_code, -1);
    pids.push_back(result.pid);
  }
  for (int pid : pids) EXPECT_TRUE(Eventually([pid] { return ProcessGone(pid); })) << pid;
}

// A stand-in "xdg-open" (touch, found first in PATH) shows what the desktop would be handed.
TEST(OpenDocument, HandsThePathToXdgOpen) {
  test::TempDir dir;
  ASSERT_EQ(::symlink("/usr/bin/touch", dir.File("xdg-open").c_str()), 0);
  const auto saved_path = GetEnv("PATH");
  ASSERT_TRUE(SetEnv("PATH", dir.path()));
  const std::string document = dir.File("chart notes & more.txt");
  const bool opened = OpenDocument(document);
  ASSERT_TRUE(saved_path ? SetEnv("PATH", *saved_path) : UnsetEnv("PATH"));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(Eventually([&] { return FileExists(document); }));

  ASSERT_TRUE(SetEnv("PATH", dir.File("empty")));
  EXPECT_FALSE(OpenDocument(document));
  ASSERT_TRUE(saved_path ? SetEnv("PATH", *saved_path) : UnsetEnv("PATH"));
}

// A child not waited for is still heard of once it ends: how it ended, on the reaper's thread.
TEST(SpawnWatched, TellsHowTheChildEnded) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int exit_code;  // -1: ended by a signal
  };
  const Case cases[] = {
      {"/bin/true", {}, 0},
      {"/bin/false", {}, 1},
      {"/bin/sh", {"-c", "exit 3"}, 3},
      {"/bin/sh", {"-c", "kill -KILL $$"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (c.args.empty() ? std::string() : " " + c.args.back()));
    std::mutex mutex;
    std::vector<int> heard;
    const SpawnResult result = SpawnWatched(c.program, c.args, [&](int exit_code) {
      std::lock_guard lock(mutex);
      heard.push_back(exit_code);
    });
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard lock(mutex);
      return !heard.empty();
    }));
    EXPECT_TRUE(Eventually([&] { return ProcessGone(result.pid); }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, std::vector<int>{c.exit_code});
  }
  // A program that does not start is told by the result, not by a call.
  bool called = false;
  EXPECT_FALSE(SpawnWatched("/no/such/program", {}, [&](int) { called = true; }).started);
  EXPECT_FALSE(called);
}

// What a desktop helper prints goes nowhere: its chatter about every browser it tried is not
// for the terminal the program was started from. A program started to show its output still
// shows it.
TEST(SpawnWatched, DesktopHelpersPrintNothingIntoTheProgramsOutput) {
  test::TempDir dir;
  const std::string chatter = dir.File("chatter");
  ASSERT_TRUE(SaveFileAtomically(chatter, "#!/bin/sh\necho \"out: tried $1\"\n"
                                          "echo \"err: tried $1\" >&2\ntouch \"$1.done\"\n"
                                          "exit 3\n"));
  ASSERT_EQ(::chmod(chatter.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(chatter.c_str(), dir.File("xdg-open").c_str()), 0);
  const struct {
    const char* name;
    std::function<bool(const std::string& marker)> start;
    bool printed;
  } kCases[] = {
      {"the desktop's opener",
       [](const std::string& marker) { return OpenDocument(marker); }, false},
      {"the desktop's opener, watched",
       [](const std::string& marker) { return OpenDocument(marker, [](int) {}); }, false},
      {"a helper whose output is discarded",
       [&](const std::string& marker) {
         return SpawnWatched(chatter, {marker}, [](int) {}, ChildOutput::kDiscarded).started;
       },
       false},
      {"a program whose output is the program's",
       [&](const std::string& marker) {
         return SpawnWatched(chatter, {marker}, [](int) {}).started;
       },
       true},
  };
  const auto saved_path = GetEnv("PATH");
  ASSERT_TRUE(SetEnv("PATH", dir.path() + ":/usr/bin:/bin"));
  int number = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string marker = dir.File("case" + std::to_string(++number));
    const std::string captured = marker + ".output";
    // This program's output and error, into a file while the child starts.
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = ::dup(STDOUT_FILENO), saved_err = ::dup(STDERR_FILENO);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDOUT_FILENO);
    ::dup2(file, STDERR_FILENO);
    const bool started = c.start(marker);
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    ::close(saved_out);
    ::close(saved_err);
    ::close(file);
    ASSERT_TRUE(started);
    ASSERT_TRUE(Eventually([&] { return FileExists(marker + ".done"); }));
    std::string output;
    // The child's last words are written before its marker; the file is read afterwards.
    ASSERT_TRUE(Eventually([&] {
      ReadWholeFile(captured, output);
      return !c.printed || output.find("err:") != std::string::npos;
    }));
    if (c.printed) {
      EXPECT_NE(output.find("out: tried " + marker), std::string::npos) << output;
      EXPECT_NE(output.find("err: tried " + marker), std::string::npos) << output;
    } else {
      EXPECT_EQ(output, "");
    }
  }
  ASSERT_TRUE(saved_path ? SetEnv("PATH", *saved_path) : UnsetEnv("PATH"));
}

// The environment variables a test sets, put back as they were when it ends.
class ScopedEnvironment {
 public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) saved_[name] = GetEnv(name);
    value ? SetEnv(name, *value) : UnsetEnv(name);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) value ? SetEnv(name, *value) : UnsetEnv(name);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A desktop has a web browser when $BROWSER names one, a desktop entry in the applications
// folder of the user's data folder or of a system data folder (one folder deeper too) opens
// HTML pages, or the system's "x-www-browser" is there to run; an entry that is hidden, or
// names the type elsewhere than in its own group or as part of another type's name, is none.
TEST(DesktopHasWebBrowser, FindsABrowserWhereTheDesktopsOpenerLooks) {
  constexpr char kBrowserEntry[] =
      "[Desktop Entry]\nType=Application\nName=Browser\nExec=browser %u\n"
      "MimeType=application/xhtml+xml;text/html;x-scheme-handler/http;\n";
  const struct {
    const char* name;
    const char* file;  // in the test's folder ("" none)
    std::string text;
    std::optional<std::string> browser_variable;
    bool has;
  } kCases[] = {
      {"nothing", "", "", std::nullopt, false},
      {"an entry of the user's", "home/applications/browser.desktop", kBrowserEntry,
       std::nullopt, true},
      {"an entry of the system's", "system/applications/browser.desktop", kBrowserEntry,
       std::nullopt, true},
      {"an entry one folder deeper", "second/applications/kde4/browser.desktop", kBrowserEntry,
       std::nullopt, true},
      {"an entry with CR LF lines", "home/applications/browser.desktop",
       "[Desktop Entry]\r\nName=Browser\r\nMimeType=text/html\r\n", std::nullopt, true},
      {"the type alone, with no ';' after it", "home/applications/browser.desktop",
       "[Desktop Entry]\nMimeType=text/html\n", std::nullopt, true},
      {"an entry hidden away", "home/applications/browser.desktop",
       std::string(kBrowserEntry) + "Hidden=true\n", std::nullopt, false},
      {"an entry for other types", "home/applications/viewer.desktop",
       "[Desktop Entry]\nMimeType=text/plain;text/html-sandboxed;image/png;\n", std::nullopt,
       false},
      {"the type in an action's group", "home/applications/viewer.desktop",
       "[Desktop Entry]\nMimeType=text/plain;\n[Desktop Action new]\nMimeType=text/html;\n",
       std::nullopt, false},
      {"an entry that is no desktop entry", "home/applications/browser.txt", kBrowserEntry,
       std::nullopt, false},
      {"$BROWSER", "", "", "browser", true},
      {"$BROWSER empty", "", "", "", false},
      {"x-www-browser", "bin/x-www-browser", "#!/bin/sh\n", std::nullopt, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ScopedEnvironment environment;
    environment.Set("XDG_DATA_HOME", dir.File("home"));
    environment.Set("XDG_DATA_DIRS", dir.File("system") + ":" + dir.File("second"));
    environment.Set("PATH", dir.File("bin"));
    environment.Set("BROWSER", c.browser_variable);
    for (const char* folder : {"home/applications", "system/applications",
                               "second/applications/kde4", "bin"})
      ASSERT_TRUE(MakeFolders(dir.File(folder)));
    if (*c.file) {
      ASSERT_TRUE(SaveFileAtomically(dir.File(c.file), c.text));
      ASSERT_EQ(::chmod(dir.File(c.file).c_str(), 0755), 0);
    }
    EXPECT_EQ(DesktopHasWebBrowser(), c.has);
  }
}

}  // namespace
}  // namespace vd::os
