#pragma once
// What the thread checker (the build with the thread sanitizer) must be told: hand-overs between
// threads that pass through code it cannot see, such as the toolkit's event queue, whose own
// synchronisation lies in its uninstrumented libraries. In other builds these do nothing.
#if defined(__SANITIZE_THREAD__)
#define VD_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VD_THREAD_CHECKER 1
#endif
#endif

#ifdef VD_THREAD_CHECKER
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace vd::os {

namespace checker_detail {
// The checker's mark of the queued hand-overs.
inline char queued_hand_over;
}  // namespace checker_detail

// Held by a thread while it queues work for another thread's event loop: what the thread did
// before counts as done before that work runs (TakeOverQueued), and what it writes while it
// holds it (the event, the queued call with its copy of the work) is the toolkit's to hand
// over.
class QueuedHandOver {
 public:
#ifdef VD_THREAD_CHECKER
  QueuedHandOver() {
    __tsan_release(&checker_detail::queued_hand_over);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
  }
  ~QueuedHandOver() { AnnotateIgnoreWritesEnd(__FILE__, __LINE__); }
#else
  // Not trivial, so that a scope holding one is no unused variable.
  QueuedHandOver() {}
  ~QueuedHandOver() {}
#endif
  QueuedHandOver(const QueuedHandOver&) = delete;
  QueuedHandOver& operator=(const QueuedHandOver&) = delete;
};

// The receiving thread, before it reads anything of the queued work.
inline void TakeOverQueued() {
#ifdef VD_THREAD_CHECKER
  __tsan_acquire(&checker_detail::queued_hand_over);
#endif
}

}  // namespace vd::os
