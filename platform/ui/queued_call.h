#pragma once
// Work that a thread hands to the thread of a toolkit object (the user-interface thread): it runs
// from that thread's event loop, after what is queued there already. The thread checker is told
// of the hand-over, which goes through the toolkit's own synchronisation where it cannot see it:
// what the queuing thread did before counts as done before the call.
#include <functional>

class QObject;

namespace vd::ui {

// Any thread. The call is dropped when context is destroyed before it runs.
void QueueCall(QObject* context, std::function<void()> call);

}  // namespace vd::ui
