/*
 * Turns the steady clock into milliseconds for intervals, and the system clock into seconds since
 * 1970, or since 1601 by adding the fixed gap.
 */
#include "platform/os/clock.h"

#include <chrono>

namespace vd::os {

uint64_t TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t NowSeconds1970() {
  using namespace std::chrono;
  // floor rounds times before 1970 downward, where a plain cast would round toward zero.
  return floor<seconds>(system_clock::now()).time_since_epoch().count();
}

double NowSecondsAndFraction1970() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

int64_t NowSeconds1601() { return NowSeconds1970() + kSeconds1601To1970; }

}  // namespace vd::os
