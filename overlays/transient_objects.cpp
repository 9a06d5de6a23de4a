#include "overlays/transient_objects.h"

#include <unordered_set>

namespace {

// By creation serial, which no later object reuses. Few objects are ever transient, so they
// are kept beside the objects rather than as a field of each.
std::unordered_set<uint64_t>& Marked() {
  static std::unordered_set<uint64_t> marked;
  return marked;
}

}  // namespace

void MarkTransient(const COstrelObject& object) { Marked().insert(object.serial()); }

bool IsTransient(const COstrelObject& object) {
  return !Marked().empty() && Marked().contains(object.serial());
}

void ForgetTransient(const COstrelObject& object) {
  if (!Marked().empty()) Marked().erase(object.serial());
}
