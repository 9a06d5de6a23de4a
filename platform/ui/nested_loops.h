#pragma once
// Work that waits inside another operation: a modal dialog, a message box, a menu or a progress
// window that handles events while its operation goes on (a nested event loop). Whatever runs
// meanwhile runs in the middle of that operation, whose objects are still in use below it.
//
// Each such wait holds a NestedLoop for as long as it lasts. Two things must not run inside one:
// - The end of the program. EndNestedLoopsThen ends every wait first (as its Cancel would) and
//   runs the close once the last of them has returned to its caller; waits begun meanwhile end
//   at once.
// - Work deferred to "when the window is free" (RunOutsideNestedLoops), which would otherwise
//   run inside the next operation's progress window.
#include <QObject>
#include <QPointer>
#include <functional>

namespace vd::ui {

class NestedLoop {
 public:
  // end asks the wait to finish as its Cancel does; without one the modal dialog, message box
  // or menu on top is cancelled.
  explicit NestedLoop(std::function<void()> end = {});
  ~NestedLoop();
  NestedLoop(const NestedLoop&) = delete;
  NestedLoop& operator=(const NestedLoop&) = delete;

  // Ask the wait to finish.
  void End();

 private:
  std::function<void()> end_;
};

// True while a NestedLoop lives.
bool InNestedLoop();
// True from an EndNestedLoopsThen until its close has run: a wait about to begin does not.
bool EndingNestedLoops();

// Runs close now when no wait is under way; otherwise ends every wait and runs close from the
// event loop once they have all returned. Closes asked for meanwhile run then too, in order.
void EndNestedLoopsThen(std::function<void()> close);

// Runs work from the event loop, at once when no wait is under way, else once the last wait has
// returned; never when context has gone by then.
void RunOutsideNestedLoops(QObject* context, std::function<void()> work);

}  // namespace vd::ui
