/*
 * Turns a moving target into screen points, its position first and then, optionally, the end of
 * its speed vector. Draw records the pixel of that first point, which HitTest then checks against,
 * and hands the drawing to the installed painter. HitTest can only succeed after a Draw that had a
 * position. The display scale is one value in the file, shared by every target.
 */
#include "overlays/model/overlay_moving_target.h"

#include <cmath>
#include <vector>

#include "geodesy/chart_view_georef.h"
#include "geodesy/local_projection.h"
#include "overlays/model/overlay_gps_position.h"
#include "overlays/model/overlay_painter.h"

namespace {

// Shared by every moving target. SetDisplayScale writes it and HitTest multiplies kHitRadius by
// it.
float display_scale = 1.0f;


}  // namespace

COverlayMovingTarget::COverlayMovingTarget(int32_t kind)
    : COverlayObject(kind, kDrawKeyMovingTarget),
      colour(COverlayGPSPosition::Settings().gc_color2) {}

void COverlayMovingTarget::SetDisplayScale(float scale) { display_scale = scale; }
float COverlayMovingTarget::DisplayScale() { return display_scale; }

bool COverlayMovingTarget::HasPosition() const {
  // The "no position" value lies outside every real latitude.
  if (std::fabs(latitude) > 90.0 || std::fabs(longitude) > 360.0) return false;
  return latitude != 0.0 || longitude != 0.0;
}

void COverlayMovingTarget::Project(CScreenPoints& points, const ChartViewGeoref& georef) {
  points.Clear();
  if (!HasPosition()) return;
  float x;
  float y;
  // When the position cannot be placed on screen, points stays empty and is not marked valid.
  if (!georef.LatLonToScreen(latitude, longitude, x, y)) return;
  points.Append({x, y});
  points.valid = true;
  const double speed = motion.GetSpeed();
  if (motion.source_kind != CDataSpeedDirection::kNone && show_vector &&
      speed > kMinVectorSpeed) {
    // For example, 6 knots with vector_scale 10 and vector_factor 1 gives 6 x 10 x 30.8667, about
    // 1852 metres.
    const double metres = speed * COverlayGPSPosition::Settings().vector_scale *
                          kMetresPerMinutePerKnot * vector_factor;
    // A local plane at the position converts the vector's metres into degrees of latitude and
    // longitude, scaled by the direction's north and east parts.
    CLocalProjection plane;
    plane.SetOrigin(latitude, longitude);
    const double end_lat = latitude + metres * motion.direction.north / plane.north_factor();
    const double end_lon = longitude + metres * motion.direction.east / plane.east_factor();
    // The end is added only when it lands on screen, so points holds one or two entries.
    if (georef.LatLonToScreen(end_lat, end_lon, x, y)) points.Append({x, y});
  }
  points.ComputeBounds();
}


bool COverlayMovingTarget::NoteDrawnPosition(const CScreenTransform& view,
                                             const CScreenPoints& points) {
  // Cleared first, so a Draw without a position leaves HitTest returning false.
  drawn_at_.reset();
  if (points.points.empty()) return false;
  drawn_at_ = view.ToScreenPixel(points.points[0]);
  return true;
}

void COverlayMovingTarget::Draw(vd::ui::Surface& dc, const CScreenTransform& view,
                                const CScreenPoints& points) {
  if (!NoteDrawnPosition(view, points)) return;
  DrawVector(dc, view, points);
}

void COverlayMovingTarget::DrawVector(vd::ui::Surface& dc, const CScreenTransform& view,
                                      const CScreenPoints& points) const {
  if (COverlayPainter* painter = COverlayPainter::Get()) {
    painter->DrawMovingTarget(*this, dc, view, points);
  }
}

bool COverlayMovingTarget::HitTest(float x, float y, const GeoPoint& /*position*/) {
  if (!drawn_at_) return false;
  // The test is a square box, not a circle: each axis must be within the radius. With scale 2 that
  // means 16 pixels either way.
  const float radius = kHitRadius * display_scale;
  return std::fabs(x - static_cast<float>(drawn_at_->x)) <= radius &&
         std::fabs(y - static_cast<float>(drawn_at_->y)) <= radius;
}
