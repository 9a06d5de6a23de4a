// A named pipe (or another file that is not a regular one) given to the program as a chart or as
// its configuration document: the program says which file it refuses and goes on, never
// waiting for something to be written into the pipe. Should it wait all the same, a writer
// opens the pipe after a generous time, so that the test ends and says so.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "corvex/ui/tests/program_chart_window.h"
#include "platform/os/files.h"

namespace {

using vd::test::CorvexHome;
using vd::test::Program;

// A named pipe at path for its lifetime; `waited` tells whether the program had to be let go.
class NamedPipe {
 public:
  explicit NamedPipe(std::string path) : path_(std::move(path)) {
    vd::os::RemoveFile(path_);
    made_ = mkfifo(path_.c_str(), 0600) == 0;
    releaser_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (done_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) return;
      // Still there: whoever opened it for reading gets its end of file.
      waited = true;
      for (int i = 0; i < 600 && !done_; ++i) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        done_cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
      }
    });
  }
  ~NamedPipe() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    releaser_.join();
    vd::os::RemoveFile(path_);
  }
  bool made() const { return made_; }
  std::atomic<bool> waited = false;

 private:
  std::string path_;
  bool made_ = false;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread releaser_;
};

// What the program said of the file; "" when it said nothing of it.
std::string SaidOf(const std::vector<std::string>& asked, const std::string& path) {
  for (const std::string& text : asked)
    if (text.find(path) != std::string::npos) return text;
  return "";
}

TEST(NamedPipe, AsAChartItIsRefusedWithItsName) {
  // Named on the command line, and reopened as the last chart of the run before.
  for (const bool last_chart : {false, true}) {
    SCOPED_TRACE(last_chart ? "last chart" : "command line");
    CorvexHome home;
    const std::string chart = vd::test::WritePlainChart(home);
    if (last_chart) {
      vd::test::ScriptedAnswers answers;
      vd::ui::ScopedResponder responder(&answers);
      Program first({"--no-splash", chart});
      ASSERT_TRUE(first.started());
      ASSERT_TRUE(first.Quit());
    }
    NamedPipe pipe(chart);
    ASSERT_TRUE(pipe.made());
    vd::test::ScriptedAnswers answers;
    vd::ui::ScopedResponder responder(&answers);
    Program program(last_chart ? std::vector<std::string>{"--no-splash"}
                               : std::vector<std::string>{"--no-splash", chart});
    ASSERT_TRUE(program.started());
    vd::test::DrainEvents();
    EXPECT_FALSE(pipe.waited) << "the program waited for the pipe";
    const std::string said = SaidOf(answers.asked, chart);
    EXPECT_NE(said.find("not a regular file"), std::string::npos)
        << testing::PrintToString(answers.asked);
    EXPECT_TRUE(program.Quit());
  }
}

TEST(NamedPipe, AsTheConfigurationDocumentItIsRefusedWithItsNameAndLeftAlone) {
  CorvexHome home;
  const std::string config = home.File("pipe.vdn");
  NamedPipe pipe(config);
  ASSERT_TRUE(pipe.made());
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  Program program({"--no-splash", config});
  ASSERT_TRUE(program.started());
  vd::test::DrainEvents();
  EXPECT_FALSE(pipe.waited) << "the program waited for the pipe";
  const std::string said = SaidOf(answers.asked, config);
  EXPECT_NE(said.find("It is not a regular file."), std::string::npos)
      << testing::PrintToString(answers.asked);
  EXPECT_NE(program.document(), nullptr) << "the program goes on with a new document";
  struct stat st {};
  EXPECT_TRUE(::stat(config.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe stays";
  EXPECT_FALSE(vd::os::FileExists(config + ".corrupt"));
  EXPECT_TRUE(program.Quit());
}

}  // namespace
