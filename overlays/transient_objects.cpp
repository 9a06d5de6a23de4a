#include "overlays/transient_objects.h"

#include <mutex>
#include <unordered_set>

namespace {

// By creation serial, which no later object reuses. Few objects are ever transient, so they
// are kept beside the objects rather than as a field of each. Every object's end looks here,
// on whichever thread it ends.
struct Marked {
  std::mutex mutex;
  std::unordered_set<uint64_t> serials;
};

Marked& TheMarked() {
  static Marked marked;
  return marked;
}

}  // namespace

void MarkTransient(const COstrelObject& object) {
  Marked& marked = TheMarked();
  const std::lock_guard lock(marked.mutex);
  marked.serials.insert(object.serial());
}

bool IsTransient(const COstrelObject& object) {
  Marked& marked = TheMarked();
  const std::lock_guard lock(marked.mutex);
  return marked.serials.contains(object.serial());
}

void ForgetTransient(const COstrelObject& object) {
  Marked& marked = TheMarked();
  const std::lock_guard lock(marked.mutex);
  marked.serials.erase(object.serial());
}
