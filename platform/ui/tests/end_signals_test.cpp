// Test label: threads
// The end signals reach the watch of OnEndSignalsAtOnce on its own thread, once per signal.
#include "platform/ui/end_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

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

}  // namespace
