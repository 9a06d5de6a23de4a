// Test label: threads
#include "platform/os/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_dir.h"

namespace vd::os {
namespace {

constexpr const char* kName = "Vardune-API-mutex";

// Runs body on another thread and returns what it returned.
bool OnOtherThread(const std::function<bool()>& body) {
  bool result = false;
  std::thread thread([&] { result = body(); });
  thread.join();
  return result;
}

TEST(NamedMutex, RecursiveForItsThreadExclusiveForOthers) {
  test::TempDir dir;
  NamedMutex mutex(kName, dir.path());
  ASSERT_TRUE(mutex.Lock(0));
  ASSERT_TRUE(mutex.Lock(0));
  // Another thread, even through its own object of the same name, must wait: a wait that runs
  // out says that another holds it.
  auto other_takes_it = [&] {
    NamedMutex other(kName, dir.path());
    if (!other.Lock(20)) {
      EXPECT_EQ(EWOULDBLOCK, other.error());
      return false;
    }
    other.Unlock();
    return true;
  };
  EXPECT_FALSE(OnOtherThread(other_takes_it));
  mutex.Unlock();
  EXPECT_FALSE(OnOtherThread(other_takes_it));
  EXPECT_FALSE(OnOtherThread([&] {
    mutex.Unlock();  // not the holder: ignored
    return false;
  }));
  mutex.Unlock();
  EXPECT_TRUE(OnOtherThread(other_takes_it));
}

TEST(NamedMutex, DestructorReleasesWhatItHolds) {
  test::TempDir dir;
  {
    NamedMutex mutex(kName, dir.path());
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.Lock());
  }
  EXPECT_TRUE(OnOtherThread([&] { return NamedMutex(kName, dir.path()).Lock(0); }));
}

TEST(NamedMutex, InvalidNameNeverLocks) {
  test::TempDir dir;
  EXPECT_FALSE(NamedMutex("../escape", dir.path()).Lock(0));
  EXPECT_FALSE(NamedMutex("", dir.path()).Lock(0));
  EXPECT_FALSE(NamedMutex(kName, dir.File("missing-folder")).Lock(0));
}

// Threads of one process, each through its own object, take the mutex in turn however they wait
// (without limit, with a time-out, with a stop that is never requested), also again while they
// hold it: one at a time, and what it guards is handed over whole (the thread checker sees the
// hand-over).
TEST(NamedMutex, ThreadsTakeItInTurnHoweverTheyWait) {
  constexpr int kThreads = 4, kRounds = 300;
  test::TempDir dir;
  std::stop_source never;
  int inside = 0, most_inside = 0;
  int64_t count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      NamedMutex mutex(kName, dir.path());
      for (int i = 0; i < kRounds; ++i) {
        const bool locked = t % 2 == 0 ? mutex.Lock(60000) : mutex.Lock(-1, never.get_token());
        ASSERT_TRUE(locked) << mutex.error();
        const bool again = i % 3 == 0 ? mutex.Lock() : mutex.Lock(0);
        ASSERT_TRUE(again) << mutex.error();
        most_inside = std::max(most_inside, ++inside);
        ++count;
        --inside;
        mutex.Unlock();
        mutex.Unlock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(1, most_inside);
  EXPECT_EQ(kThreads * kRounds, count);
  EXPECT_TRUE(NamedMutex(kName, dir.path()).Lock(0));
}

// Both ends of a pipe, closed on destruction.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void Put(char c) { EXPECT_EQ(::write(fds[1], &c, 1), 1); }
  char Get() {
    char c = 0;
    return ::read(fds[0], &c, 1) == 1 ? c : 0;
  }
  int fds[2];
};

// A forked child holds the mutex until told to release it; the parent's waits, with a time-out
// and without a limit, end when it does.
TEST(NamedMutex, ExcludesAnotherProcess) {
  for (int timeout_ms : {60000, -1}) {
    SCOPED_TRACE(timeout_ms);
    test::TempDir dir;
    Pipe to_child, to_parent;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      NamedMutex mutex(kName, dir.path());
      if (!mutex.Lock()) ::_exit(1);
      to_parent.Put('L');
      if (to_child.Get() != 'R') ::_exit(2);
      mutex.Unlock();
      to_parent.Put('U');
      ::_exit(to_child.Get() == 'E' ? 0 : 3);  // stays alive: the release is Unlock's doing
    }
    NamedMutex mutex(kName, dir.path());
    ASSERT_EQ(to_parent.Get(), 'L');
    EXPECT_FALSE(mutex.Lock(50));
    EXPECT_FALSE(mutex.Lock(0));
    to_child.Put('R');
    EXPECT_TRUE(mutex.Lock(timeout_ms));
    EXPECT_EQ(to_parent.Get(), 'U');
    mutex.Unlock();
    to_child.Put('E');
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// A wait for the mutex gives up once its stop is requested (the program ends), whether another
// thread of this process or another process holds it, with a time-out or without a limit. Should
// the wait go on all the same, the holder lets go after a generous time.
TEST(NamedMutex, AWaitGivesUpWhenStopIsRequested) {
  for (const bool other_process : {false, true}) {
    for (const int timeout_ms : {3'600'000, -1}) {
      SCOPED_TRACE(std::string(other_process ? "another process" : "another thread") +
                   " holds it, time-out " + std::to_string(timeout_ms));
      test::TempDir dir;
      Pipe to_holder, from_holder;
      const auto hold = [&] {
        NamedMutex mutex(kName, dir.path());
        if (!mutex.Lock()) return false;
        from_holder.Put('L');
        to_holder.Get();
        mutex.Unlock();
        return true;
      };
      std::thread holder_thread;
      pid_t holder_process = -1;
      if (other_process) {
        holder_process = ::fork();
        ASSERT_GE(holder_process, 0);
        if (holder_process == 0) ::_exit(hold() ? 0 : 1);
      } else {
        holder_thread = std::thread(hold);
      }
      ASSERT_EQ(from_holder.Get(), 'L');
      std::stop_source stop;
      // The reason of the failure, 0 when it took the mutex.
      auto waiter = std::async(std::launch::async, [&] {
        NamedMutex mutex(kName, dir.path());
        return mutex.Lock(timeout_ms, stop.get_token()) ? 0 : mutex.error();
      });
      EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
      stop.request_stop();
      EXPECT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready)
          << "the wait goes on";
      to_holder.Put('R');
      EXPECT_EQ(ECANCELED, waiter.get());
      if (other_process) {
        int status = 0;
        ASSERT_EQ(::waitpid(holder_process, &status, 0), holder_process);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      } else {
        holder_thread.join();
      }
      // The mutex is free again for a wait that is not stopped.
      NamedMutex mutex(kName, dir.path());
      EXPECT_TRUE(mutex.Lock(0));
    }
  }
}

}  // namespace
}  // namespace vd::os
