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

// One hand-over, marked by an address of its own: what a thread did before ReleaseMark counts
// as done before what another does after AcquireMark on the same mark.
inline void ReleaseMark([[maybe_unused]] void* mark) {
#ifdef VD_THREAD_CHECKER
  __tsan_release(mark);
#endif
}
inline void AcquireMark([[maybe_unused]] void* mark) {
#ifdef VD_THREAD_CHECKER
  __tsan_acquire(mark);
#endif
}

// Held while a thread makes what it hands to the toolkit (an event it posts, the toolkit's copy
// of a call it queues): what it writes meanwhile is the toolkit's to hand over, and a thread the
// toolkit hands it to reads and frees it without a race.
class ToolkitWrites {
 public:
#ifdef VD_THREAD_CHECKER
  ToolkitWrites() { AnnotateIgnoreWritesBegin(__FILE__, __LINE__); }
  ~ToolkitWrites() { AnnotateIgnoreWritesEnd(__FILE__, __LINE__); }
#else
  // Not trivial, so that a scope holding one is no unused variable.
  ToolkitWrites() {}
  ~ToolkitWrites() {}
#endif
  ToolkitWrites(const ToolkitWrites&) = delete;
  ToolkitWrites& operator=(const ToolkitWrites&) = delete;
};

}  // namespace vd::os
