#pragma once
// Test support for the GPS inputs: reader clocks whose waits return at once or whose time
// moves only when the test moves it, a window that collects the notices an input posts, and
// NMEA sentences with their checksums.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/gps_position_info.h"
#include "gps/gps_notice.h"
#include "gps/gps_reader_clock.h"
#include "platform/os/message_queue.h"

namespace vd::test {

// Waits advance a counter instead of passing time. The reader's short wait after a read that
// delivered nothing is counted, so a test can tell when the reader is polling an open port.
class InstantClock : public GpsReaderClock {
 public:
  static constexpr int kIdlePollMs = 50;

  uint64_t NowMs() override { return now_ms_.load(); }
  int64_t NowSeconds1970() override { return wall_seconds_.load(); }
  bool Sleep(int ms, const std::stop_token& stop) override {
    if (stop.stop_requested()) return false;
    now_ms_ += static_cast<uint64_t>(ms);
    if (ms == kIdlePollMs) {
      std::lock_guard lock(mutex_);
      ++idle_polls_;
      polled_.notify_all();
    }
    return true;
  }

  void set_wall_seconds(int64_t t) { wall_seconds_ = t; }
  // True once the reader has found nothing to read on its open port.
  bool WaitForIdlePoll(int timeout_ms = 60000) {
    std::unique_lock lock(mutex_);
    return polled_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [this] { return idle_polls_ > 0; });
  }

 private:
  std::atomic<uint64_t> now_ms_{0};
  std::atomic<int64_t> wall_seconds_{1711843200};  // 2024-03-31 00:00:00 UTC
  std::mutex mutex_;
  std::condition_variable polled_;
  int idle_polls_ = 0;
};

// The reader's time moves only when the test moves it (Advance), so a time-out comes when a
// silence has lasted long enough on this clock, however busy the machine is. Waits pass a
// moment of real time and are counted: once the reader has waited twice after a point, it has
// read what was sent before it and looked at the clock as it stood (see ReaderCaughtUp).
class SteppedClock : public GpsReaderClock {
 public:
  uint64_t NowMs() override { return now_ms_.load(); }
  // The receivers of these tests send the time of now.
  int64_t NowSeconds1970() override { return std::time(nullptr); }
  bool Sleep(int ms, const std::stop_token& stop) override {
    if (stop.stop_requested()) return false;
    {
      std::lock_guard lock(mutex_);
      ++waits_of_[ms];
    }
    ++waits_;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return !stop.stop_requested();
  }
  void Advance(int ms) { now_ms_ += static_cast<uint64_t>(ms); }
  uint64_t waits() const { return waits_.load(); }
  // The waits of that length (a reader starts with a wait of its own length, say).
  uint64_t waits_of(int ms) const {
    std::lock_guard lock(mutex_);
    const auto it = waits_of_.find(ms);
    return it == waits_of_.end() ? 0 : it->second;
  }

 private:
  std::atomic<uint64_t> now_ms_{1'000'000};
  std::atomic<uint64_t> waits_{0};
  mutable std::mutex mutex_;
  std::map<int, uint64_t> waits_of_;
};

struct ReceivedNotice {
  uintptr_t code;
  GPS_position_info record;
};

// A window on the test's thread that keeps every GPS notice posted to it. Destroy the inputs
// that post to it first.
class NoticeWindow {
 public:
  NoticeWindow()
      : window_([this](const vd::os::Message& m) -> intptr_t {
          if (const auto* record = GpsNoticeRecord(m)) notices_.push_back({m.wparam, *record});
          return 0;
        }) {}

  vd::os::MessageWindow& window() { return window_; }
  const std::vector<ReceivedNotice>& notices() const { return notices_; }

  // Handles messages until done() holds; false when it does not within timeout_ms.
  bool DispatchUntil(const std::function<bool()>& done, int timeout_ms = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      window_.WaitAndDispatch(100);
    }
    return true;
  }
  bool DispatchUntilCode(uintptr_t code, int timeout_ms = 60000) {
    return DispatchUntil([&] { return Count(code) > 0; }, timeout_ms);
  }
  size_t Count(uintptr_t code) const {
    size_t n = 0;
    for (const ReceivedNotice& r : notices_) n += r.code == code;
    return n;
  }

 private:
  std::vector<ReceivedNotice> notices_;
  vd::os::MessageWindow window_;
};

// Handles notices until the reader on the clock has waited twice from now, so that it has read
// what was sent before and looked at the clock as it stands, or until the input failed.
inline bool ReaderCaughtUp(NoticeWindow& window, const SteppedClock& clock) {
  const uint64_t from = clock.waits();
  return window.DispatchUntil(
      [&] { return clock.waits() >= from + 2 || window.Count(kGpsNoticeFailure) > 0; });
}

// "$" + body + "*hh" with the right checksum.
inline std::string Sentence(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  static constexpr char kHex[] = "0123456789ABCDEF";
  return "$" + body + "*" + kHex[sum >> 4] + kHex[sum & 15];
}

}  // namespace vd::test
