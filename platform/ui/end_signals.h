#pragma once
// The program ended from outside (log-out, shut-down, kill, Ctrl+C in its terminal: SIGTERM,
// SIGHUP, SIGINT) closes as when the user closes it, so that what it holds is saved first.
#include <functional>

class QObject;

namespace vd::ui {

// Catches the signals from now on; a signal that comes before OnEndSignals waits until then.
// False when they could not be caught (they then end the program at once).
bool CatchEndSignals();

// Whether one of the signals came since CatchEndSignals: the program is to end, and asks no
// more questions (nobody may be there to answer them).
bool EndSignalReceived();

// From the event loop, once per signal (signals that come together count once): close runs
// outside any dialog or progress window then up, which are ended first (nested_loops.h).
// context owns the watch.
void OnEndSignals(QObject* context, std::function<void()> close);

// From a thread of its own, at once for each signal (also while the user-interface thread is
// busy): for a wait of that thread that must give up before the close can run (a request to
// another program that does not answer, say). Set once, after CatchEndSignals; false when it
// could not be set. The thread is ended and joined when the program ends.
bool OnEndSignalsAtOnce(std::function<void()> give_up);

// Tests: forgets the signals received so far, and lets the signals end the process again as
// before CatchEndSignals.
void ForgetEndSignalsForTests();

}  // namespace vd::ui
