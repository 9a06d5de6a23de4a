// Test label: threads
// Work another thread queues for the user-interface thread runs there, in the order queued,
// and finds there what the queuing thread made before (the thread checker sees the hand-over).
#include "platform/ui/queued_call.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Turns the event loop until done() holds; false when it did not within a minute.
template <class Done>
bool TurnUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

TEST(QueueCall, WorkFromAnotherThreadRunsHereInOrderWithWhatItWasGiven) {
  constexpr size_t kCalls = 300;
  QObject context;
  const std::thread::id here = std::this_thread::get_id();
  // Touched by the calls only, on this thread.
  std::vector<std::string> received;
  bool all_here = true;
  std::thread worker([&] {
    for (size_t i = 0; i < kCalls; ++i) {
      // Made on the worker just before it is queued.
      auto text = std::make_shared<std::string>("call " + std::to_string(i));
      vd::ui::QueueCall(&context, [text, here, &received, &all_here] {
        all_here = all_here && std::this_thread::get_id() == here;
        received.push_back(*text);
      });
    }
  });
  // The calls run as they come, the worker still queueing (it is joined only afterwards).
  EXPECT_TRUE(TurnUntil([&] { return received.size() == kCalls; })) << received.size();
  worker.join();
  EXPECT_TRUE(all_here);
  for (size_t i = 0; i < received.size(); ++i) {
    ASSERT_EQ("call " + std::to_string(i), received[i]);
  }
}

TEST(QueueCall, ACallWhoseContextIsGoneFirstIsDropped) {
  bool dropped_ran = false;
  bool kept_ran = false;
  auto* gone = new QObject;
  QObject kept;
  std::thread([&] {
    vd::ui::QueueCall(gone, [&dropped_ran] { dropped_ran = true; });
    vd::ui::QueueCall(&kept, [&kept_ran] { kept_ran = true; });
  }).join();
  delete gone;
  EXPECT_TRUE(TurnUntil([&] { return kept_ran; }));
  EXPECT_FALSE(dropped_ran);
}

}  // namespace
