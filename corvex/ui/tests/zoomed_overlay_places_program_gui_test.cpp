// Where the running program draws its overlays over a chart with marks burned into its pixels
// at known positions: at every zoom step from the farthest to the closest a mark's ring is
// centred on its burned-in square, and at the closest zoom a wiggling track passes over every
// recorded position, read from the window's pixels, on a chart across the 180th meridian too.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "corvex/ui/tests/program_chart_window.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "tests/chart_fixture.h"

namespace {

using vd::test::CorvexHome;
using vd::test::Program;

// A chart of one colour with squares burned into it, north-up, one second of arc a pixel.
struct BurnedChart {
  const char* name;
  double north, west;
  static constexpr int kSide = 1024;
  static constexpr double kDegrees = 1.0 / 3600.0;
  static constexpr uint8_t kPlain = 64;    // red 191, green 128, blue 64
  static constexpr uint8_t kBurned = 127;  // red 128, green 254, blue 127
  // Half the side of a square: pixels centre - kHalf ... centre + kHalf, so that the square's
  // middle, the mark's position, lies in the middle of a pixel; four window pixels across at
  // the farthest zoom.
  static constexpr int kHalf = 64;

  double Lat(double y) const { return north - y * kDegrees; }
  double Lon(double x) const {
    const double lon = west + x * kDegrees;
    return lon > 180 ? lon - 360 : lon;  // as the user types it
  }
};

// The squares' centre pixels.
constexpr vd::ui::Point kSquares[] = {{200, 200}, {800, 760}};

std::string WriteBurnedChart(const CorvexHome& home, const BurnedChart& chart) {
  vd::test::ChartFixture fixture;
  fixture.width = fixture.height = BurnedChart::kSide / 64;
  fixture.image.assign(BurnedChart::kSide * BurnedChart::kSide, BurnedChart::kPlain);
  for (const vd::ui::Point& c : kSquares) {
    for (int y = c.y - BurnedChart::kHalf; y <= c.y + BurnedChart::kHalf; ++y) {
      for (int x = c.x - BurnedChart::kHalf; x <= c.x + BurnedChart::kHalf; ++x)
        fixture.image[size_t(y) * BurnedChart::kSide + size_t(x)] = BurnedChart::kBurned;
    }
  }
  fixture.georef = vd::test::ChartFixture::LinearGeoref(chart.north, chart.west, chart.kDegrees);
  const std::string path = home.File(std::string(chart.name) + ".qct");
  return vd::test::WriteChartFixture(path, fixture) ? path : "";
}

// How burned-in a colour is, from 0 (the chart's plain colour as the window shows it, or
// anything further from the burned-in one) to 1 (the burned-in colour as the window shows
// it): a zoom that reduces blends the squares' edges with what lies round them.
struct Burnedness {
  QColor plain, burned;
  double operator()(QColor c) const {
    const double bx = burned.red() - plain.red(), by = burned.green() - plain.green(),
                 bz = burned.blue() - plain.blue();
    const double cx = c.red() - plain.red(), cy = c.green() - plain.green(),
                 cz = c.blue() - plain.blue();
    const double length_sq = bx * bx + by * by + bz * bz;
    return length_sq > 0 ? std::clamp((cx * bx + cy * by + cz * bz) / length_sq, 0.0, 1.0) : 0.0;
  }
};

// The centre of the burned-in pixels within `radius` of `near`, weighted by how burned-in
// each is, in window pixels (a pixel's middle at +0.5); none without any.
std::optional<std::pair<double, double>> SquareCentre(const QImage& image,
                                                      const Burnedness& burnedness,
                                                      vd::ui::Point near, int radius) {
  double sum = 0, sx = 0, sy = 0;
  for (int y = std::max(near.y - radius, 0); y <= std::min(near.y + radius, image.height() - 1);
       ++y) {
    for (int x = std::max(near.x - radius, 0); x <= std::min(near.x + radius, image.width() - 1);
         ++x) {
      const double w = burnedness(image.pixelColor(x, y));
      sum += w;
      sx += w * (x + 0.5);
      sy += w * (y + 0.5);
    }
  }
  if (sum < 0.5) return std::nullopt;
  return std::pair{sx / sum, sy / sum};
}

// The track's red.
bool TrackRed(QColor c) { return c.red() > 220 && c.green() < 40 && c.blue() < 40; }

class OverlayPlaces : public testing::TestWithParam<BurnedChart> {
 protected:
  // The program started with the chart in a window of its own; null when it does not come.
  COstrelView* Start() {
    program = std::make_unique<Program>();
    const std::string path = WriteBurnedChart(home, GetParam());
    if (!program->started() || path.empty()) return nullptr;
    auto* view = dynamic_cast<COstrelView*>(program->document()->OpenChartInNewWindow(path));
    if (!view || !vd::test::ProcessEventsUntil(
                     [&] { return view->client_size().cx > 300 && view->chart(); }))
      return nullptr;
    vd::test::DrainEvents();  // the window takes its final size
    return view;
  }

  CorvexHome home;
  std::unique_ptr<Program> program;
};

TEST_P(OverlayPlaces, MarksLieOnTheirBurnedInSquaresAtEveryZoom) {
  const BurnedChart& chart = GetParam();
  COstrelView* view = Start();
  ASSERT_NE(view, nullptr);
  COstrelDoc& doc = *program->document();
  std::vector<CObjWaypoint*> marks;
  for (const vd::ui::Point& c : kSquares) {
    CObjWaypoint* mark = doc.NewMark();
    // The middle of the square's middle pixel.
    mark->Set(chart.Lat(c.y + 0.5), chart.Lon(c.x + 0.5), "Burned", "", 10, 1);
    mark->label_mode = CObjWaypoint::kLabelSymbolOnly;
    mark->circle_mode = CObjWaypoint::kShowCircle;
    marks.push_back(mark);
  }
  constexpr int kRingRadius = 20;  // client pixels, at every zoom
  for (int zoom = COstrelView::kMaxZoom; zoom >= COstrelView::kMinZoom; --zoom) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    for (size_t k = 0; k < marks.size(); ++k) {
      SCOPED_TRACE("square " + std::to_string(k));
      const vd::ui::Point c = kSquares[k];
      view->CentreOn(c.x, c.y, zoom);
      const double metres_per_pixel = view->chart()->ScaleAtPixel(c.x, c.y) * 1852.0;
      for (CObjWaypoint* mark : marks) {
        mark->visible = false;
        mark->radius = static_cast<float>(kRingRadius * std::ldexp(metres_per_pixel, zoom));
        mark->NotifyChange(kChangeModified);
      }
      const QImage plain = vd::test::SettledPixels(*view);
      marks[k]->visible = true;
      marks[k]->NotifyChange(kChangeModified);
      const QImage drawn = vd::test::SettledPixels(*view);
      ASSERT_EQ(plain.size(), drawn.size());
      const auto ring = vd::test::BoxMiddle(drawn, vd::test::Ring);
      ASSERT_TRUE(ring.has_value()) << "no ring in the window";
      // The square about the ring, in the window without the mark; the colours as this zoom
      // shows them taken from the middle of the square and from beside it.
      const int half_square = std::max(BurnedChart::kHalf >> std::max(zoom, 0), 1) << std::max(-zoom, 0);
      const vd::ui::Point about{static_cast<int>(ring->first), static_cast<int>(ring->second)};
      const vd::ui::Point middle = view->ChartToClient(c);
      const Burnedness burnedness{plain.pixelColor(about.x + half_square + 8, about.y),
                                  plain.pixelColor(middle.x, middle.y)};
      const auto square = SquareCentre(plain, burnedness, about, half_square + 4);
      ASSERT_TRUE(square.has_value()) << "no burned-in square about the ring";
      EXPECT_NEAR(ring->first, square->first, 1.0);
      EXPECT_NEAR(ring->second, square->second, 1.0);
    }
  }
}

TEST_P(OverlayPlaces, AWigglingTrackPassesOverItsPositionsAtTheClosestZoom) {
  const BurnedChart& chart = GetParam();
  COstrelView* view = Start();
  ASSERT_NE(view, nullptr);
  COstrelDoc& doc = *program->document();
  CObjTrack* track = doc.NewTrack();
  track->tick_interval = 0;
  // Fixes a fifth of a pixel apart wiggling a pixel and a half either way across the chart's
  // middle: at the closest zoom each chart pixel is four client pixels.
  std::vector<std::pair<double, double>> fixes;
  for (int i = 0; i < 300; ++i) {
    const double x = 100 + 0.2 * i;
    const double y = 128 + 1.5 * std::sin(i / 3.0);
    fixes.push_back({x, y});
    track->AddPoint(chart.Lat(y), chart.Lon(x), 1'700'000'000 + i, 0.0f, 0, 0);
  }
  track->drawing_state = 0;
  track->RecomputeTotals();
  track->NotifyChange(kChangeModified);
  view->CentreOn(130, 128, COstrelView::kMinZoom);
  const QImage drawn = vd::test::SettledPixels(*view);
  const int scale = 1 << -COstrelView::kMinZoom;
  const vd::ui::Point origin = view->ClientToChart({0, 0});
  int checked = 0;
  for (const auto& [x, y] : fixes) {
    // The client pixel the position lies in, and the track's red within a pixel of it.
    const vd::ui::Point at{static_cast<int>(std::floor((x - origin.x) * scale)),
                           static_cast<int>(std::floor((y - origin.y) * scale))};
    if (at.x < 1 || at.y < 1 || at.x + 1 >= drawn.width() || at.y + 1 >= drawn.height()) continue;
    ++checked;
    bool red = false;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) red |= TrackRed(drawn.pixelColor(at.x + dx, at.y + dy));
    }
    EXPECT_TRUE(red) << "no track within a pixel of the fix at chart " << x << "," << y
                     << " (client " << at.x << "," << at.y << ")";
    if (!red) break;
  }
  EXPECT_GT(checked, 100);
}

INSTANTIATE_TEST_SUITE_P(Charts, OverlayPlaces,
                         testing::Values(BurnedChart{"channel", 50.0, -5.0},
                                         BurnedChart{"dateline", 60.75, 179.96}),
                         [](const testing::TestParamInfo<BurnedChart>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
