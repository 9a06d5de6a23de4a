// AIS targets drawn by the programs' painter on an in-memory image: the triangle along the
// heading (upright and shorter without one), and nothing without a painter; the speed vector
// of a target that told its speed and course, and none for one that did not.
#include <gtest/gtest.h>

#include "gps/instruments/ais_target_manager.h"
#include "overlays/model/overlay_gps_position.h"
#include "overlays/model/tests/moving_target_test_support.h"
#include "overlays/model/ui/overlay_drawing.h"
#include "platform/ui/image.h"
#include "platform/ui/surface.h"

namespace {

constexpr vd::ui::Argb kWhite = 0xFFFFFFFF;

uint32_t Rgb(vd::ui::Argb pixel) { return pixel & 0xFFFFFF; }

CScreenPoints At(float x, float y) {
  CScreenPoints points;
  points.Append({x, y});
  points.valid = true;
  points.ComputeBounds();
  return points;
}

// The image after drawing the target at (50, 50).
vd::ui::Image Drawn(CAISTarget& target) {
  vd::ui::Image image(100, 100, kWhite);
  vd::ui::Surface surface(image);
  target.Draw(surface, CScreenTransform{0, 0.0f, 0.0f}, At(50, 50));
  return image;
}

TEST(AisTargetDraw, TriangleAlongTheHeadingOrUpright) {
  COverlayPainter::Install(&COverlaySurfacePainter::Global());
  CAISTarget target(235012345);
  target.colour = 0xFF00A000;
  target.kind_text = "Class A";

  // Heading east: the tip 19.6 units east of the position, the base 8.4 west.
  target.heading = 90;
  vd::ui::Image east = Drawn(target);
  EXPECT_EQ(Rgb(east.Pixel(66, 50)), 0x00A000u);
  EXPECT_EQ(Rgb(east.Pixel(50, 40)), 0xFFFFFFu);
  EXPECT_EQ(Rgb(east.Pixel(72, 50)), 0xFFFFFFu) << "beyond the tip";
  EXPECT_TRUE(target.HitTest(52, 51, {}));

  // No heading: an upright triangle, tip 9.9 units north.
  target.heading = CAISTarget::kNoHeading;
  vd::ui::Image upright = Drawn(target);
  EXPECT_EQ(Rgb(upright.Pixel(50, 44)), 0x00A000u);
  EXPECT_EQ(Rgb(upright.Pixel(50, 38)), 0xFFFFFFu);
  EXPECT_EQ(Rgb(upright.Pixel(66, 50)), 0xFFFFFFu);

  // Without a painter nothing is drawn, but the target still answers taps where it was.
  COverlayPainter::Install(nullptr);
  vd::ui::Image none = Drawn(target);
  EXPECT_EQ(Rgb(none.Pixel(50, 48)), 0xFFFFFFu);
  EXPECT_TRUE(target.HitTest(50, 50, {}));
}

// Two class A targets from their reports, heading east at (50, 50) on a chart of a pixel a
// metre: one at 12 knots, whose vector (a tenth of a minute: 37 m) reaches past its triangle's
// tip to x = 87; one whose speed is "not available", which shows its triangle only.
TEST(AisTargetDraw, VectorOnlyWithSpeedAndCourseTold) {
  COverlayPainter::Install(&COverlaySurfacePainter::Global());
  COverlayGPSPosition::Persistant& own = COverlayGPSPosition::Settings();
  const float saved_scale = own.vector_scale;
  own.vector_scale = 0.1f;
  CAISTargetManager& manager = CAISTargetManager::Instance();
  manager.Clear();
  const ChartViewGeoref chart = vd::test::MetreChart();
  CLocalProjection plane;
  plane.SetOrigin(vd::test::kTargetLat, vd::test::kTargetLon);
  const struct {
    uint32_t mmsi;
    double knots;  // 102.3: "not available"
    bool vector;
  } rows[] = {{235012001, 12.0, true}, {235012002, 102.3, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mmsi);
    CNEMA_AIS::VDM vdm(&CNEMA_AIS::VDM::Type);
    vdm.message.type = 1;
    vdm.message.mmsi = row.mmsi;
    vdm.message.nav_status = 0;
    vdm.message.latitude = vd::test::kTargetLat - 50.0 / plane.north_factor();
    vdm.message.longitude = vd::test::kTargetLon + 50.0 / plane.east_factor();
    vdm.message.speed_knots = row.knots;
    vdm.message.course = 90.0;
    vdm.message.heading = 90;
    Listener<CNEMA_AIS::VDM>::Fire(vdm);
    CAISTarget* target = manager.Find(row.mmsi);
    ASSERT_NE(target, nullptr);
    CScreenPoints points;
    target->Project(points, chart);
    ASSERT_FALSE(points.points.empty());
    vd::ui::Image image(120, 100, kWhite);
    vd::ui::Surface surface(image);
    target->Draw(surface, CScreenTransform{0, 0.0f, 0.0f}, points);
    EXPECT_EQ(Rgb(image.Pixel(60, 50)), 0x00DC00u) << "the triangle, in the status colour";
    EXPECT_EQ(Rgb(image.Pixel(80, 50)), row.vector ? 0x00DC00u : 0xFFFFFFu) << "the vector";
    EXPECT_EQ(Rgb(image.Pixel(95, 50)), 0xFFFFFFu) << "beyond the vector";
  }
  manager.Clear();
  own.vector_scale = saved_scale;
  COverlayPainter::Install(nullptr);
}

}  // namespace
