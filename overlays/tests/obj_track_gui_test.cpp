// Tracks on screen: the prepared record (simplified line, time ticks), the drawn line on an
// in-memory image and the hit test over the track's own points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "charts/old_quick_chart.h"
#include "core/persistent_value.h"
#include "overlays/mapped_object.h"
#include "overlays/obj_track.h"
#include "overlays/track_screen_form.h"
#include "platform/ui/graphics.h"
#include "platform/ui/image.h"
#include "platform/ui/surface.h"
#include "tests/chart_fixture.h"
#include "tests/temp_dir.h"

namespace obj_track_test {

constexpr vd::ui::Argb kBackground = 0xFF808080;

class IdentityView : public CMappedView {
 public:
  vd::ui::Point ChartToClient(vd::ui::Point c) const override { return c; }
  float ScaleFactor() const override { return 1.0f; }
  void SetPositionMarker(double, double) override {}
};

// A view zoomed out by a shift, its origin at chart pixel (0, 0).
class ShiftedView : public CMappedView {
 public:
  explicit ShiftedView(int shift) : shift_(shift) {}
  vd::ui::Point ChartToClient(vd::ui::Point c) const override {
    return {c.x >> shift_, c.y >> shift_};
  }
  float ScaleFactor() const override { return 1.0f; }
  void SetPositionMarker(double, double) override {}

 private:
  int shift_;
};

// A view magnified 2^m times, its origin at chart pixel (0, 0), that places positions between
// chart pixels.
class MagnifiedView : public CMappedView {
 public:
  explicit MagnifiedView(int m) : m_(m) {}
  vd::ui::Point ChartToClient(vd::ui::Point c) const override { return {c.x << m_, c.y << m_}; }
  vd::ui::Point ChartToClient(vd::ui::Point c, vd::ui::Point sixteenths) const override {
    return {((c.x * 16 + sixteenths.x) << m_) >> 4, ((c.y * 16 + sixteenths.y) << m_) >> 4};
  }
  float ScaleFactor() const override { return 1.0f; }
  void SetPositionMarker(double, double) override {}

 private:
  int m_;
};

// The distance from p to the nearest segment of the line.
double DistanceToLine(vd::ui::Point p, std::span<const vd::ui::Point> line) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const double ax = line[i].x, ay = line[i].y;
    const double dx = line[i + 1].x - ax, dy = line[i + 1].y - ay;
    const double length_sq = dx * dx + dy * dy;
    double t = length_sq > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / length_sq : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - (ax + t * dx), p.y - (ay + t * dy)));
  }
  if (line.size() == 1) best = std::hypot(p.x - line[0].x, p.y - line[0].y);
  return best;
}

class TrackDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    vd::SetProfileLocation(vd::kDefaultProfileKey, dir.path());
    vd::test::ChartFixture fixture;  // pixel (0, 0) at 50N 5W, 1/3600 degree per pixel
    ASSERT_TRUE(vd::test::WriteChartFixture(dir.File("chart.qct"), fixture));
    chart = OpenOldQuickChart(dir.File("chart.qct"), false);
    ASSERT_NE(chart, nullptr);
    track = new CObjTrack;
    track->AddRef();
    record = std::make_unique<CMappedObject>(&view);
    record->SetObject(track, chart.get());
  }
  void TearDown() override {
    record.reset();
    track->Release();
  }

  // A recording's wander from (300, 300): `points` points `step` chart pixels apart, with
  // `noise` pixels of noise; returns the length of its path in chart pixels.
  double AddWalk(int points, double step, double noise) {
    std::mt19937 rng(3);
    std::normal_distribution<double> turn(0.0, 0.02), jitter(0.0, noise);
    double x = 300, y = 300, heading = 0.5, length = 0;
    for (int i = 0; i < points; ++i) {
      heading += turn(rng);
      x += step * std::cos(heading);
      y += step * std::sin(heading);
      length += step;
      AddAt(x + jitter(rng), y + jitter(rng), 1000 + i);
    }
    return length;
  }
  CTrackScreenForm* Form(const CMappedObject& mapped) {
    return dynamic_cast<CTrackScreenForm*>(mapped.data.get());
  }

  // Adds a point at the chart pixel.
  void AddAt(double x, double y, int32_t time = 0) {
    track->AddPoint(50.0 - y / 3600.0, -5.0 + x / 3600.0, time, 0, 0, 0);
  }
  void Prepare() { track->PrepareView(*record, chart.get(), band); }
  vd::ui::Image DrawImage() {
    vd::ui::Image image(200, 200, kBackground);
    vd::ui::Surface surface(image);
    vd::ui::Graphics graphics(surface);
    track->Draw(surface, graphics, *record, false);
    return image;
  }

  vd::test::TempDir dir;
  std::unique_ptr<COldQuickChart> chart;
  IdentityView view;
  CRubberBand band{&view};
  CObjTrack* track = nullptr;
  std::unique_ptr<CMappedObject> record;
};

TEST_F(TrackDrawTest, DrawsLineWithOutline) {
  track->tick_interval = 0;
  AddAt(20.5, 100.5);
  AddAt(180.5, 100.5);
  Prepare();
  ASSERT_EQ(record->point_count(), 2);
  EXPECT_EQ(record->kind, CMappedObject::kPolyline);
  const vd::ui::Image image = DrawImage();
  // Thickness 1: a 2-pixel red line inside a 4-pixel white outline.
  EXPECT_EQ(image.Pixel(100, 100), 0xFFFF0000u);
  bool outline = false;
  for (int y = 96; y <= 104; ++y) outline |= image.Pixel(100, y) == 0xFFFFFFFFu;
  EXPECT_TRUE(outline);
  EXPECT_EQ(image.Pixel(100, 90), kBackground);
  EXPECT_EQ(image.Pixel(10, 100), kBackground);
}

TEST_F(TrackDrawTest, ScreenLineIsSimplifiedBeyondTheTolerance) {
  track->tick_interval = 0;
  // 161 points along one row with a wobble of one pixel every other point: within the
  // tolerance, so only the ends remain.
  for (int x = 20; x <= 180; ++x) AddAt(x + 0.5, 100.5 + (x % 2 ? 0.9 : 0.0));
  Prepare();
  EXPECT_LT(record->point_count(), 10);
  const vd::ui::Image image = DrawImage();
  EXPECT_EQ(image.Pixel(100, 100), 0xFFFF0000u);

  // A zigzag of 10 pixels is kept point for point.
  track->mutable_points().clear();
  for (int i = 0; i <= 16; ++i) AddAt(20.5 + 10 * i, 100.5 + (i % 2 ? 10 : 0));
  Prepare();
  EXPECT_EQ(record->point_count(), 17);
}

TEST_F(TrackDrawTest, TimeTicksFollowTheOwnPointsAndAreNotHit) {
  track->tick_interval = 300;
  AddAt(20.5, 100.5, 1000);
  AddAt(180.5, 100.5, 2200);
  Prepare();
  // Ticks at 1200, 1500, 1800 and 2100 s: four pairs after the two points.
  ASSERT_EQ(record->point_count(), 2 + 8);
  const auto points = record->chart_points();
  EXPECT_NEAR(points[2].x, 20 + 160 * 200 / 1200, 1);
  EXPECT_EQ(points[2].y, 100);
  EXPECT_GT(points[3].x, 180);  // the direction point lies beyond the leg's end
  EXPECT_TRUE(track->HitTest({100, 101}, *record, 0));
  EXPECT_FALSE(track->HitTest({points[3].x, 100}, *record, 0));
  EXPECT_EQ(record->point_count(), 10);  // put back after the test

  const vd::ui::Image image = DrawImage();
  // An arrowhead at the first tick reaches 5 pixels behind it, above and below the line.
  const int u = points[2].x;
  EXPECT_EQ(image.Pixel(u - 4, 96), 0xFFFF0000u);
  EXPECT_EQ(image.Pixel(u - 4, 104), 0xFFFF0000u);
}

TEST_F(TrackDrawTest, TranslucentTrackDrawsBlendedWithoutOutline) {
  track->tick_interval = 0;
  track->transparency = 2;  // alpha 128
  AddAt(20.5, 100.5);
  AddAt(180.5, 100.5);
  Prepare();
  const vd::ui::Image image = DrawImage();
  const vd::ui::Argb centre = image.Pixel(100, 100);
  EXPECT_NEAR(vd::ui::ArgbRed(centre), (255 + 128) / 2, 3);
  EXPECT_NEAR(vd::ui::ArgbGreen(centre), 128 / 2, 3);
  for (int y = 96; y <= 104; ++y) EXPECT_NE(image.Pixel(100, y), 0xFFFFFFFFu) << y;
}

TEST_F(TrackDrawTest, ScreenFormIsSharedUntilThePointsChange) {
  track->tick_interval = 0;
  AddAt(20.5, 100.5);
  AddAt(100.5, 150.5);
  AddAt(180.5, 100.5);
  Prepare();
  // Another view's record of the same chart takes the same form: no point is converted again.
  CMappedObject other(&view);
  other.SetObject(track, chart.get());
  track->PrepareView(other, chart.get(), band);
  ASSERT_NE(Form(*record), nullptr);
  EXPECT_EQ(Form(other), Form(*record));

  // Every change of the points makes a new one, whichever way it comes.
  const auto changed = [&](const char* what, const std::function<void()>& change) {
    const std::shared_ptr<CMappedObject::Data> before = record->data;  // not reused meanwhile
    change();
    Prepare();
    EXPECT_NE(record->data, before) << what;
    std::vector<vd::ui::Point> expected;
    for (const CTrackpoint& p : track->points()) {
      ScreenPoint pixel;
      chart->LatLonToPixel(p.position.lat, p.position.lon, pixel);
      expected.push_back({pixel.x, pixel.y});
    }
    const auto drawn = record->chart_points();
    EXPECT_EQ(std::vector<vd::ui::Point>(drawn.begin(), drawn.end()), expected) << what;
  };
  changed("a point added", [&] { AddAt(150.5, 30.5); });
  changed("a point moved in place", [&] {
    track->mutable_points()[1].position.lat -= 20.0 / 3600;
  });
  changed("a point removed", [&] { track->DeletePointNear(track->points()[1].position); });
  // A track read again (an undo) from its own record.
  CObjTrack copy;
  copy.AddPoint(50.0 - 10.0 / 3600, -5.0 + 10.0 / 3600, 0, 0, 0, 0);
  copy.AddPoint(50.0 - 190.0 / 3600, -5.0 + 190.0 / 3600, 0, 0, 0, 0);
  changed("the points read from an archive", [&] {
    track->mutable_points() = copy.points();
  });
}

TEST_F(TrackDrawTest, ZoomedOutLineKeepsToTheToleranceWithPointsForItsLengthOnScreen) {
  track->tick_interval = 0;
  // 60,000 points a twentieth of a pixel apart with a third of a pixel of noise: the drawn
  // lines keep what their length on screen needs, not what the points are.
  const double length = AddWalk(60'000, 0.05, 0.3);
  Prepare();
  CTrackScreenForm* form = Form(*record);
  ASSERT_NE(form, nullptr);
  const std::span<const vd::ui::Point> own = form->points().first(form->own());
  for (int shift : {0, 1, 3, 5}) {
    const ShiftedView zoomed(shift);
    const auto to_client = [&](vd::ui::Point p) { return zoomed.ChartToClient(p); };
    ASSERT_EQ(TrackLevelOf(to_client), shift);
    const std::vector<vd::ui::Point>& line = form->LineAt(shift).points;
    // Points for the line's length in client pixels, at the tolerance's spacing or wider.
    const double on_screen = length / (1 << shift);
    EXPECT_LE(static_cast<double>(line.size()), on_screen / 1.5 + 2) << shift;
    // Every point of the record within twice the tolerance of each level up to this one.
    const double tolerance = 2 * std::sqrt(CObjTrack::kSimplifyTolerance) * (2 << shift);
    double worst = 0;
    for (size_t i = 0; i < own.size(); i += 7) worst = std::max(worst, DistanceToLine(own[i], line));
    EXPECT_LE(worst, tolerance) << shift;
    EXPECT_EQ(line.front(), own.front());
    EXPECT_EQ(line.back(), own.back());
  }
  // A view that magnifies draws a line of its own, made finer.
  const auto magnified = [](vd::ui::Point p) { return vd::ui::Point{p.x * 4, p.y * 4}; };
  EXPECT_EQ(TrackLevelOf(magnified), -2);
  EXPECT_TRUE(form->LineAt(-2).fine);
}

TEST_F(TrackDrawTest, APaintDrawsEveryLegThatMeetsTheWindowAndLittleElse) {
  track->tick_interval = 0;
  AddWalk(40'000, 0.2, 0.3);
  Prepare();
  CTrackScreenForm* form = Form(*record);
  ASSERT_NE(form, nullptr);
  const ShiftedView zoomed(1);
  const auto to_client = [&](vd::ui::Point p) { return zoomed.ChartToClient(p); };
  const std::vector<vd::ui::Point>& line = form->LineAt(1).points;
  const vd::ui::Rect window{150, 150, 350, 300};
  std::vector<vd::ui::Point> pieces;
  std::vector<size_t> starts;
  EXPECT_FALSE(form->VisiblePieces(to_client, window, pieces, starts));
  starts.push_back(pieces.size());
  // The legs drawn, as pairs of client points.
  std::vector<std::pair<vd::ui::Point, vd::ui::Point>> drawn;
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    for (size_t i = starts[k]; i + 1 < starts[k + 1]; ++i) drawn.push_back({pieces[i], pieces[i + 1]});
  }
  size_t meeting = 0;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const vd::ui::Point a = to_client(line[i]), b = to_client(line[i + 1]);
    const bool meets = std::max(a.x, b.x) >= window.left && std::min(a.x, b.x) < window.right &&
                       std::max(a.y, b.y) >= window.top && std::min(a.y, b.y) < window.bottom;
    if (!meets) continue;
    ++meeting;
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(a, b)), drawn.end())
        << "leg " << i << " meets the window";
  }
  ASSERT_GT(meeting, 0u);
  // Whole runs are drawn: at most a run's legs beyond each end of every piece.
  EXPECT_LE(drawn.size(), meeting + 2 * (starts.size() - 1) * CTrackScreenForm::kRunPoints);
  EXPECT_LT(drawn.size(), line.size() / 2) << "most of the line lies outside the window";

  // All of it in a window that holds it all.
  EXPECT_TRUE(form->VisiblePieces(to_client, {-100000, -100000, 100000, 100000}, pieces, starts));
  EXPECT_EQ(pieces.size(), line.size());
}

TEST_F(TrackDrawTest, AStraightLegAcrossTheWindowWithBothEndsOutsideIsDrawn) {
  track->tick_interval = 0;
  // A window of chart pixels 100..200 each way; every leg crosses it or cuts one of its
  // corners, its ends far outside.
  const vd::ui::Rect window{100, 100, 200, 200};
  struct Case {
    const char* what;
    double x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"left to right", 20, 150, 280, 150},      {"top to bottom", 150, 20, 150, 280},
      {"right to left", 280, 130, 20, 170},      {"bottom to top", 170, 280, 130, 20},
      {"diagonal", 20, 20, 280, 280},            {"other diagonal", 280, 20, 20, 280},
      {"top left corner", 60, 140, 140, 60},     {"top right corner", 160, 60, 240, 140},
      {"bottom right corner", 240, 160, 160, 240}, {"bottom left corner", 140, 240, 60, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    track->mutable_points().clear();
    AddAt(c.x0, c.y0);
    AddAt(c.x1, c.y1);
    Prepare();
    CTrackScreenForm* form = Form(*record);
    ASSERT_NE(form, nullptr);
    for (int m : {0, 2}) {
      const MagnifiedView zoomed(m);
      const auto to_client = [&](vd::ui::Point p) { return zoomed.ChartToClient(p); };
      const auto fine = [&](vd::ui::Point p, vd::ui::Point f) { return zoomed.ChartToClient(p, f); };
      const vd::ui::Rect visible{window.left << m, window.top << m, window.right << m,
                                 window.bottom << m};
      std::vector<vd::ui::Point> pieces;
      std::vector<size_t> starts;
      form->VisiblePieces(to_client, fine, visible, pieces, starts);
      ASSERT_EQ(starts.size(), 1u) << m;
      ASSERT_EQ(pieces.size(), 2u) << m;
      EXPECT_NEAR(pieces[0].x, c.x0 * (1 << m), 1) << m;
      EXPECT_NEAR(pieces[1].y, c.y1 * (1 << m), 1) << m;
    }
    // The nearest miss: the same leg moved off the window is left out.
    track->mutable_points().clear();
    AddAt(c.x0 + 400, c.y0);
    AddAt(c.x1 + 400, c.y1);
    Prepare();
    std::vector<vd::ui::Point> pieces;
    std::vector<size_t> starts;
    const MagnifiedView plain(0);
    Form(*record)->VisiblePieces([&](vd::ui::Point p) { return plain.ChartToClient(p); }, window,
                                 pieces, starts);
    EXPECT_TRUE(pieces.empty());
  }
}

TEST_F(TrackDrawTest, AMagnifiedLineKeepsWithinAPixelOfEveryRecordedPosition) {
  track->tick_interval = 0;
  // Fixes a few tenths of a pixel apart with wiggles of about a pixel: at four times the
  // chart's scale the whole pixels and the record's thinning would cut the wiggles by more
  // than a client pixel.
  std::mt19937 rng(5);
  std::normal_distribution<double> jitter(0.0, 0.6);
  std::vector<std::pair<double, double>> recorded;
  for (int i = 0; i < 400; ++i) {
    const double x = 120 + 0.3 * i + jitter(rng);
    const double y = 150 + 3 * std::sin(i / 5.0) + jitter(rng);
    recorded.push_back({x, y});
    AddAt(x, y, 1000 + i);
  }
  Prepare();
  CTrackScreenForm* form = Form(*record);
  ASSERT_NE(form, nullptr);
  for (int m : {1, 2}) {
    const MagnifiedView zoomed(m);
    const auto to_client = [&](vd::ui::Point p) { return zoomed.ChartToClient(p); };
    const auto fine = [&](vd::ui::Point p, vd::ui::Point f) { return zoomed.ChartToClient(p, f); };
    std::vector<vd::ui::Point> pieces;
    std::vector<size_t> starts;
    EXPECT_TRUE(form->VisiblePieces(to_client, fine, {-100000, -100000, 100000, 100000}, pieces,
                                    starts));
    double worst = 0;
    for (const auto& [x, y] : recorded) {
      double cx = 0, cy = 0;
      chart->LatLonToPixelF(50.0 - y / 3600.0, -5.0 + x / 3600.0, cx, cy);
      // The client pixel the position lies in.
      const vd::ui::Point client{static_cast<int>(std::floor(std::ldexp(cx, m))),
                                 static_cast<int>(std::floor(std::ldexp(cy, m)))};
      worst = std::max(worst, DistanceToLine(client, pieces));
    }
    // Through the position's pixel or one beside it, diagonals included.
    EXPECT_LE(worst, std::sqrt(2.0)) << "magnified " << (1 << m) << " times";
    // Still thinned: fewer points than the recording.
    EXPECT_LT(pieces.size(), recorded.size()) << m;
  }
}

// A recording far denser than the screen's pixels (fixes a fiftieth of a pixel apart with a
// fifth of a pixel of noise, as one point a second on a chart of a small scale): the magnified
// line keeps within a few pixels of every fix without drawing each one.
TEST_F(TrackDrawTest, AMagnifiedDenseRecordingIsThinnedToAFewPixels) {
  track->tick_interval = 0;
  AddWalk(20'000, 0.02, 0.2);
  Prepare();
  CTrackScreenForm* form = Form(*record);
  ASSERT_NE(form, nullptr);
  const MagnifiedView zoomed(2);
  const auto to_client = [&](vd::ui::Point p) { return zoomed.ChartToClient(p); };
  const auto fine = [&](vd::ui::Point p, vd::ui::Point f) { return zoomed.ChartToClient(p, f); };
  std::vector<vd::ui::Point> pieces;
  std::vector<size_t> starts;
  form->VisiblePieces(to_client, fine, {-100000, -100000, 100000, 100000}, pieces, starts);
  EXPECT_LT(pieces.size(), track->points().size() / 20);
  double worst = 0;
  for (size_t i = 0; i < track->points().size(); i += 5) {
    const CTrackpoint& p = track->points()[i];
    double cx = 0, cy = 0;
    chart->LatLonToPixelF(p.position.lat, p.position.lon, cx, cy);
    const vd::ui::Point client{static_cast<int>(std::floor(cx * 4)),
                               static_cast<int>(std::floor(cy * 4))};
    worst = std::max(worst, DistanceToLine(client, pieces));
  }
  // Three pixels, and the whole pixels of the fix and of the line.
  EXPECT_LE(worst, 3.0 + 2.0);
}

}  // namespace
