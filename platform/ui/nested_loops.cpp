#include "platform/ui/nested_loops.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/dialog_window.h"

namespace vd::ui {
namespace {

// While ending, the waits are asked again this often (a dialog shown meanwhile, a progress
// window whose work had not looked yet)...
constexpr int kEndRepeatMs = 100;
// ... and a dialog of the toolkit's own kind still up after this many requests is ended
// outright: its Cancel is refused or waits for something that does not come.
constexpr int kRequestsBeforeForcing = 20;

struct Deferred {
  QPointer<QObject> context;
  std::function<void()> work;
};

struct State {
  std::vector<NestedLoop*> loops;  // innermost last
  bool ending = false;
  int end_requests = 0;
  std::vector<std::function<void()>> closes;
  std::vector<Deferred> deferred;
  bool flush_posted = false;
  QPointer<QTimer> repeat;
};

State& TheState() {
  static State state;
  return state;
}

// The modal window or menu on top, as its Cancel (Escape) would end it; forced, a dialog of the
// program's own kind ends as when the application quits under it.
void EndTopWindow(bool force) {
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  if (auto* own = dynamic_cast<DialogWindow*>(modal)) {
    if (force)
      own->End(0);
    else
      own->reject();
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->done(QDialog::Rejected);
  } else {
    modal->close();
  }
}

void EndAll() {
  State& state = TheState();
  ++state.end_requests;
  EndTopWindow(state.end_requests > kRequestsBeforeForcing);
  // Ending one may end (and so remove) others.
  const std::vector<NestedLoop*> loops = state.loops;
  for (NestedLoop* loop : loops)
    if (std::find(state.loops.begin(), state.loops.end(), loop) != state.loops.end()) loop->End();
}

void Flush();

void PostFlush() {
  State& state = TheState();
  if (state.flush_posted || !QCoreApplication::instance()) return;
  state.flush_posted = true;
  QTimer::singleShot(0, QCoreApplication::instance(), Flush);
}

void Flush() {
  State& state = TheState();
  state.flush_posted = false;
  if (!state.loops.empty()) return;  // a wait begun since: its end posts again
  if (state.ending) {
    state.ending = false;
    state.end_requests = 0;
    if (state.repeat) state.repeat->stop();
    std::vector<std::function<void()>> closes = std::move(state.closes);
    state.closes.clear();
    for (const auto& close : closes) close();
  }
  // One at a time: work may begin a wait of its own, after which the rest waits again.
  while (!state.deferred.empty() && state.loops.empty() && !state.ending) {
    Deferred next = std::move(state.deferred.front());
    state.deferred.erase(state.deferred.begin());
    if (next.context) next.work();
  }
}

}  // namespace

NestedLoop::NestedLoop(std::function<void()> end) : end_(std::move(end)) {
  TheState().loops.push_back(this);
}

NestedLoop::~NestedLoop() {
  State& state = TheState();
  std::erase(state.loops, this);
  if (state.loops.empty() && (state.ending || !state.deferred.empty())) PostFlush();
}

void NestedLoop::End() {
  if (end_) end_();
}

bool InNestedLoop() { return !TheState().loops.empty(); }

bool EndingNestedLoops() { return TheState().ending; }

void EndNestedLoopsThen(std::function<void()> close) {
  State& state = TheState();
  if (state.loops.empty() && !state.ending) {
    close();
    return;
  }
  state.closes.push_back(std::move(close));
  if (state.loops.empty()) return;  // ended already, the close is on its way
  if (!state.ending) {
    state.ending = true;
    state.end_requests = 0;
    if (!state.repeat) {
      state.repeat = new QTimer(QCoreApplication::instance());
      QObject::connect(state.repeat, &QTimer::timeout, [] {
        if (TheState().ending && !TheState().loops.empty()) EndAll();
      });
    }
    state.repeat->start(kEndRepeatMs);
  }
  EndAll();
}

void RunOutsideNestedLoops(QObject* context, std::function<void()> work) {
  State& state = TheState();
  state.deferred.push_back({context, std::move(work)});
  if (state.loops.empty()) PostFlush();
}

}  // namespace vd::ui
