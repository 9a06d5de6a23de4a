#pragma once
// The slices of work the user-interface thread does between two returns to its event loop
// (the program's own loop, a modal dialog's, the turns a progress window takes inside long
// work), each measured on the thread's own CPU clock: while a slice runs, the window answers
// no click or key. A machine busy with other work stretches a slice on the wall clock, not on
// the thread's CPU clock, so a bound on the slices tells of the program, not of the machine.
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

#include "tests/thread_cpu_time.h"

namespace vd::test {

class UiThreadSlices {
 public:
  using Ms = std::chrono::duration<double, std::milli>;

  // Made on the user-interface thread; watches from here.
  UiThreadSlices() {
    // A look at every turn of the loop that comes a millisecond or more after the last one:
    // a slice as measured holds at most that millisecond's other work besides itself, and an
    // idle loop is not kept spinning.
    look_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look_, &QTimer::timeout, [this] { Turned(); });
    look_.start(1);
    Restart();
  }

  // Forgets the slices so far: the next one starts now.
  void Restart() {
    last_ = ThreadCpuTime();
    longest_ = Ms::zero();
  }
  // The longest slice ended since Restart (a slice ends when the loop next turns).
  Ms longest() const { return longest_; }
  // Called as each slice ends, with its CPU time.
  std::function<void(Ms)> on_slice;

 private:
  void Turned() {
    const Ms now = ThreadCpuTime();
    const Ms slice = now - last_;
    last_ = now;
    longest_ = std::max(longest_, slice);
    if (on_slice) on_slice(slice);
  }

  QTimer look_;
  Ms last_{};
  Ms longest_{};
};

}  // namespace vd::test
