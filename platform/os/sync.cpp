#include "platform/os/sync.h"

#include <algorithm>
#include <chrono>

#include "platform/os/thread_checker.h"

namespace vd::os {
namespace {

// Waits on cv until ready() holds, the time-out passes or stop is requested; returns ready().
template <class Ready>
bool WaitUntilReady(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                    const StopToken& stop, int timeout_ms, Ready ready) {
  if (timeout_ms < 0) return cv.wait(lock, stop, ready);
  return cv.wait_for(lock, stop, std::chrono::milliseconds(timeout_ms), ready);
}

}  // namespace

bool WaitForStop(const StopToken& stop, int timeout_ms) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  WaitUntilReady(never_notified, lock, stop, timeout_ms, [] { return false; });
  return stop.stop_requested();
}

Event::Event(bool manual_reset, bool initially_set) : manual_reset_(manual_reset), set_(initially_set) {}

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  // Every waiter re-checks under the lock, so for an auto-reset event exactly one takes it.
  changed_.notify_all();
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::Wait(int timeout_ms) { return Wait(StopToken(), timeout_ms); }

bool Event::Wait(const StopToken& stop, int timeout_ms) {
  std::unique_lock lock(mutex_);
  if (!WaitUntilReady(changed_, lock, stop, timeout_ms, [this] { return set_; })) return false;
  if (!manual_reset_) set_ = false;
  return true;
}

Semaphore::Semaphore(int initial, int maximum)
    : maximum_(std::max(maximum, 1)), count_(std::clamp(initial, 0, maximum_)) {}

bool Semaphore::Release(int count) {
  {
    std::lock_guard lock(mutex_);
    if (count < 1 || count > maximum_ - count_) return false;
    count_ += count;
  }
  changed_.notify_all();
  return true;
}

bool Semaphore::Wait(int timeout_ms) { return Wait(StopToken(), timeout_ms); }

bool Semaphore::Wait(const StopToken& stop, int timeout_ms) {
  std::unique_lock lock(mutex_);
  if (!WaitUntilReady(changed_, lock, stop, timeout_ms, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

#ifdef VD_THREAD_CHECKER
// The checker sees the lock and unlock of the mutex as such; the plain mutex and condition
// variable inside are left out of its view. The mutex is known to it by the address of its
// flag: the address of the whole is that of the plain mutex, which the checker knows already.
TimedMutex::TimedMutex() { __tsan_mutex_create(&held_, __tsan_mutex_not_static); }
TimedMutex::~TimedMutex() { __tsan_mutex_destroy(&held_, __tsan_mutex_not_static); }
#else
TimedMutex::TimedMutex() = default;
TimedMutex::~TimedMutex() = default;
#endif

bool TimedMutex::Take(std::optional<std::chrono::steady_clock::time_point> deadline) {
#ifdef VD_THREAD_CHECKER
  // A wait with a deadline may fail: the checker takes it for a try (it looks for lock-order
  // cycles among waits without one only).
  const unsigned flags = deadline ? __tsan_mutex_try_lock : 0;
  __tsan_mutex_pre_lock(&held_, flags);
#endif
  bool taken;
  {
    std::unique_lock lock(state_mutex_);
    const auto free = [this] { return !held_; };
    if (!deadline) {
      freed_.wait(lock, free);
      taken = true;
    } else {
      taken = freed_.wait_until(lock, *deadline, free);
    }
    if (taken) held_ = true;
  }
#ifdef VD_THREAD_CHECKER
  __tsan_mutex_post_lock(&held_, taken ? flags : flags | __tsan_mutex_try_lock_failed, 0);
#endif
  return taken;
}

void TimedMutex::unlock() {
#ifdef VD_THREAD_CHECKER
  __tsan_mutex_pre_unlock(&held_, 0);
#endif
  {
    // Notified under the lock: once it is free, a waiter may take it, release it and destroy it.
    std::lock_guard lock(state_mutex_);
    held_ = false;
    freed_.notify_one();
  }
#ifdef VD_THREAD_CHECKER
  __tsan_mutex_post_unlock(&held_, 0);
#endif
}

}  // namespace vd::os
