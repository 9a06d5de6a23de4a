// Fuzz target: overlay files (".vdo") and the user-data file, both through the readers the
// program opens them with. Byte 0 picks the reader; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_objects.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/quiet_responder.h"
#include "overlays/obj_current_position.h"
#include "overlays/obj_icons.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/ostrel_object.h"
#include "overlays/outline/old_chart_outline.h"
#include "overlays/overlay_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::Setup();
  vd::fuzz::AnswerQuietly();
  // Each record class registers its stored name from its own object file, which the linker
  // only brings in when something uses it: looking each one up by name does, and proves that
  // the reader knows every class a file may hold.
  for (const OverlayClass* cls :
       {&CObjWaypoint::kClass, &CObjRoute::kClass, &CObjTrack::kClass, &CObjText::kClass,
        &CObjCurrentPosition::kClass, &COldChartOutline::kClass, &CObjIcons::kClass}) {
    if (OverlayClass::Find(cls->name()) != cls) abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = vd::fuzz::WriteInput("input.vdo", data + 1, size - 1);
  ObjectList list;
  if (data[0] & 1) {
    LoadUserDataFile(path, list);
  } else {
    ReadOverlayFileObjects(path, list);
  }
  vd::fuzz::ReleaseObjects(list);
  return 0;
}
