// Test label: threads
// The end signals reach the watch of OnEndSignalsAtOnce on its own thread, once per signal.
#include "platform/ui/end_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

// What the watch's thread hands over; it lives as long as the watch, the program.
struct GivenUp {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  void Add() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  bool Reaches(int wanted) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return count >= wanted; });
  }
};

GivenUp& Given() {
  static GivenUp given;
  return given;
}

TEST(EndSignals, EachSignalReachesTheWatchOnItsOwnThread) {
  ASSERT_TRUE(vd::ui::CatchEndSignals());
  EXPECT_FALSE(vd::ui::EndSignalReceived());
  ASSERT_TRUE(vd::ui::OnEndSignalsAtOnce([] { Given().Add(); }));
  EXPECT_FALSE(vd::ui::OnEndSignalsAtOnce([] {})) << "set once";
  int sent = 0;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    ASSERT_EQ(0, std::raise(signal));
    EXPECT_TRUE(Given().Reaches(++sent));
  }
  EXPECT_TRUE(vd::ui::EndSignalReceived());
  std::lock_guard lock(Given().mutex);
  EXPECT_EQ(sent, Given().count) << "once per signal";
}

// The watch's thread, as the system knows it; set by the thread itself.
std::atomic<pid_t> g_watch_tid{0};

bool WatchThreadGone() {
  return !std::filesystem::exists("/proc/self/task/" + std::to_string(g_watch_tid.load()));
}

// At exit, once the objects of the program are gone: the watch's thread is gone too (a joined
// thread may take a moment to leave the system's list).
void ExitWhenTheWatchIsGone() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!WatchThreadGone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  if (!WatchThreadGone()) std::_Exit(3);
}

// In a child process: the watch's thread is ended and joined when the program ends.
TEST(EndSignalsDeathTest, TheWatchEndsWithTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Registered before the watch exists, so it runs after the watch is gone.
        std::atexit(ExitWhenTheWatchIsGone);
        if (!vd::ui::CatchEndSignals() ||
            !vd::ui::OnEndSignalsAtOnce([] { g_watch_tid = gettid(); })) {
          std::_Exit(2);
        }
        std::raise(SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (g_watch_tid.load() == 0 && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::yield();
        }
        std::exit(g_watch_tid.load() != 0 && !WatchThreadGone() ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
