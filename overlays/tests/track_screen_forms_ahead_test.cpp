// Test label: threads
// The screen forms of an import's tracks are made ahead on a thread of their own while the
// user-interface thread goes on answering; the views then take them as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "charts/old_quick_chart.h"
#include "core/persistent_value.h"
#include "overlays/mapped_object.h"
#include "overlays/obj_track.h"
#include "overlays/track_screen_form.h"
#include "tests/chart_fixture.h"
#include "tests/temp_dir.h"

namespace {

class IdentityView : public CMappedView {
 public:
  vd::ui::Point ChartToClient(vd::ui::Point c) const override { return c; }
  float ScaleFactor() const override { return 1.0f; }
  void SetPositionMarker(double, double) override {}
};

// A recorded wander from 50N 5W: a point a second, about a chart pixel apart.
void AddWalk(CObjTrack& track, int points, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> turn(0.0, 0.05);
  double x = 100, y = 100, heading = 0.3;
  for (int i = 0; i < points; ++i) {
    heading += turn(rng);
    x += std::cos(heading);
    y += std::sin(heading);
    track.AddPoint(50.0 - y / 3600.0, -5.0 + x / 3600.0, 1'600'000'000 + i, 0, 0, 0);
  }
}

// The points of the form a track gives a view of the chart.
std::vector<vd::ui::Point> FormPoints(CObjTrack& track, COldQuickChart& chart) {
  IdentityView view;
  CRubberBand band(&view);
  CMappedObject record(&view);
  record.SetObject(&track, &chart);
  track.PrepareView(record, &chart, band);
  const auto* form = dynamic_cast<const CTrackScreenForm*>(record.data.get());
  if (!form) return {};
  return {form->points().begin(), form->points().end()};
}

// Two large tracks of an import, two charts shown: the forms are made on the worker thread
// while this thread answers (and reads what it owns); whether the worker finished first or the
// answer stopped it, every track then shows the form it makes of its points itself.
TEST(TrackScreenFormsAhead, TheViewsGetTheFormsTheTracksMakeThemselves) {
  vd::test::TempDir dir;
  vd::SetProfileLocation(vd::kDefaultProfileKey, dir.path());
  std::vector<std::unique_ptr<COldQuickChart>> charts;
  for (const double degrees_per_pixel : {1.0 / 3600, 3.0 / 3600}) {
    vd::test::ChartFixture fixture;
    fixture.georef = vd::test::ChartFixture::LinearGeoref(50.0, -5.0, degrees_per_pixel);
    const std::string path = dir.File(std::to_string(charts.size()) + ".qct");
    ASSERT_TRUE(vd::test::WriteChartFixture(path, fixture));
    charts.push_back(OpenOldQuickChart(path, false));
    ASSERT_NE(nullptr, charts.back());
  }
  const std::vector<const COldQuickChart*> shown = {charts[0].get(), charts[1].get()};

  for (const bool stop_at_first_answer : {false, true}) {
    SCOPED_TRACE(stop_at_first_answer ? "stopped at the first answer" : "answered throughout");
    ObjectList tracks;
    for (unsigned seed : {1u, 2u}) {
      auto* track = new CObjTrack;
      track->AddRef();
      track->tick_interval = 60;
      AddWalk(*track, 150'000, seed);
      tracks.push_back(track);
    }
    int answers = 0;
    const bool made = MakeScreenFormsAhead(tracks, shown, [&] {
      ++answers;
      return !stop_at_first_answer;
    });
    EXPECT_EQ(made, !stop_at_first_answer || answers == 0) << answers << " answers";

    for (COstrelObject* object : tracks) {
      auto& track = static_cast<CObjTrack&>(*object);
      auto* same = new CObjTrack;
      same->AddRef();
      same->tick_interval = track.tick_interval;
      same->mutable_points() = track.points();
      for (const auto& chart : charts) {
        const std::vector<vd::ui::Point> own = FormPoints(*same, *chart);
        EXPECT_FALSE(own.empty());
        EXPECT_EQ(own, FormPoints(track, *chart));
      }
      same->Release();
      track.Release();
    }
  }
}

}  // namespace
