#pragma once
// The CPU time of the calling thread: the work it has done, which a machine busy with other
// work does not stretch as it stretches the wall clock. Tests bound the cost of a piece of work
// with it, never with the wall clock.
#include <time.h>

#include <chrono>

namespace vd::test {

inline std::chrono::duration<double, std::milli> ThreadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace vd::test
