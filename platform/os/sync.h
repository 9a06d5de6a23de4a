#pragma once
// Thread signalling: events, counting semaphores and cooperative stop requests. Every wait takes
// a time-out in milliseconds (negative = no limit, 0 = just test) and may also end early when a
// stop is requested through a StopToken. And a mutex whose lock may be waited for with a
// time-out, which the thread checker sees.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace vd::os {

using StopSource = std::stop_source;
using StopToken = std::stop_token;

// Pauses a worker for timeout_ms or until stop is requested; true when stop was requested.
bool WaitForStop(const StopToken& stop, int timeout_ms);

class Event {
 public:
  // A manual-reset event stays set until Reset and releases every waiter; an auto-reset event
  // releases one waiter and resets itself.
  Event(bool manual_reset, bool initially_set);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was set; false on time-out or stop.
  bool Wait(int timeout_ms = -1);
  bool Wait(const StopToken& stop, int timeout_ms = -1);

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  const bool manual_reset_;
  bool set_;
};

class Semaphore {
 public:
  // initial is kept within 0 .. maximum, and maximum is at least 1.
  Semaphore(int initial, int maximum);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds count; false and nothing added when count < 1 or the total would exceed the maximum.
  bool Release(int count = 1);
  // Takes one; false on time-out or stop.
  bool Wait(int timeout_ms = -1);
  bool Wait(const StopToken& stop, int timeout_ms = -1);

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  const int maximum_;
  int count_;
};

// A mutex that may be waited for with a time-out (std::unique_lock(mutex, wait) tries for that
// long). Unlike std::timed_mutex, whose timed wait the thread checker cannot follow (it then
// takes the data the mutex guards for shared without a lock, and the unlock for a misuse), it is
// made of a plain mutex and a condition variable, and tells the checker of its own lock and
// unlock: the data it guards is checked, and so is an unlock by a thread that does not hold it.
class TimedMutex {
 public:
  TimedMutex();
  ~TimedMutex();
  TimedMutex(const TimedMutex&) = delete;
  TimedMutex& operator=(const TimedMutex&) = delete;

  void lock() { Take(std::nullopt); }
  bool try_lock() { return Take(std::chrono::steady_clock::time_point()); }  // long past
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    return Take(std::chrono::steady_clock::now() +
                std::chrono::ceil<std::chrono::steady_clock::duration>(wait));
  }
  bool try_lock_until(std::chrono::steady_clock::time_point deadline) { return Take(deadline); }
  void unlock();

 private:
  // Waits until the mutex is free or the deadline (none = no limit) has passed; true when
  // taken.
  bool Take(std::optional<std::chrono::steady_clock::time_point> deadline);

  std::mutex state_mutex_;
  std::condition_variable freed_;
  bool held_ = false;  // guarded by state_mutex_
};

}  // namespace vd::os
