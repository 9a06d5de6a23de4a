// The chart view's side of the 3D viewer: starting it on a point, a route or a track, and
// rendering chart areas into the textures it asks for.
#include <cmath>
#include <string>
#include <vector>

#include "charts/old_quick_chart.h"
#include "app/app_common.h"
#include "corvex/dds_file.h"
#include "corvex/lumex_handover.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "overlays/obj_route.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/folders.h"
#include "platform/ui/image.h"
#include "platform/ui/message_box.h"

// Falls back to the system temp and program folders when there is no app instance or its folder is
// empty; a failed launch shows the launcher's own message in an error box.
void COstrelView::LaunchTerrainViewer(const std::vector<CLatLon>& points) {
  const CAppCommon* app = CAppCommon::Instance();
  const std::string temp =
      app && !app->temp_folder.empty() ? app->temp_folder : vd::os::TempFolder();
  const std::string program =
      app && !app->program_folder.empty() ? app->program_folder : vd::os::ProgramFolder();
  const CLumexLaunchResult result = LaunchLumex(GetChartPath(), points, temp, program);
  if (!result.started) {
    vd::ui::RunMessageBox(window_.DialogOwner(), result.message, "Corvex",
                          vd::ui::kMbOk | vd::ui::kMbIconError);
  }
}

void COstrelView::On3DWorld() {
  double lat = 0, lon = 0;
  if (!HasGeoreferencedChart() || !GetCentreLatLon(lat, lon)) return;
  LaunchTerrainViewer({CLatLon(lat, lon)});
}

void COstrelView::OnRouteFlyThrough() {
  COstrelObject* current = CurrentObject();
  if (!current || !current->IsKindOf(CObjRoute::kClass)) return;
  std::vector<CLatLon> points;
  // Waypoints are gathered in the route's order, so the flight follows the route as drawn.
  for (const CObjWaypoint* mark : static_cast<CObjRoute*>(current)->points()) {
    points.push_back(mark->position);
  }
  FlyThrough(*current, points);
}

void COstrelView::OnTrackFlyThrough() {
  COstrelObject* current = CurrentObject();
  if (!current || !current->IsKindOf(CObjTrack::kClass)) return;
  std::vector<CLatLon> points;
  for (const CTrackpoint& point : static_cast<CObjTrack*>(current)->points()) {
    points.push_back(point.position);
  }
  FlyThrough(*current, points);
}

void COstrelView::FlyThrough(COstrelObject& object, const std::vector<CLatLon>& points) {
  // The object is recorded on the document only when it is a COstrelDoc; the viewer is launched
  // either way.
  if (auto* doc = dynamic_cast<COstrelDoc*>(&document_)) doc->set_fly_through_object(&object);
  LaunchTerrainViewer(points);
}

bool COstrelView::RenderAreaToDDS(const std::string& path, int zoom_shift, int x, int y,
                                  int width, int height) {
  // Never magnified: a smaller area at shift 0 instead.
  if (zoom_shift < 0) {
    // Each negative step halves the area: a shift of -2 with a 512 by 256 area renders 128 by 64
    // at shift 0, and an area halved down to zero returns false below.
    return RenderAreaToDDS(path, 0, x, y, width >> -zoom_shift, height >> -zoom_shift);
  }
  if (!chart_ || width <= 0 || height <= 0) return false;
  // No tile job may read the chart while it renders.
  FlushTiles();
  // Opaque black fills any pixel the chart render leaves untouched.
  vd::ui::Image image(width, height, 0xFF000000);
  chart_->RenderArea(image.Row(0), width, {0, 0, width, height}, zoom_shift, x, y);
  // The transform scales chart pixels by 2^-shift from the area's corner: shift 2 maps 4 chart
  // pixels to 1 image pixel, with overlay magnify fixed at 1.
  DrawOverlaysOnImage(image, {std::ldexp(1.0, -zoom_shift), {x, y}}, 1);
  // The result is the write's own success.
  return WriteDdsFile(path, width, height, image.Row(0), width);
}
