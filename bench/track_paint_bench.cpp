// The chart view painting a 1920 x 1080 window with a track of 2,000,000 points on it, at three
// zoom shifts: 2 (the whole track in the window), 0 and -2 (a part of it, magnified), against
// the same paint with the track hidden (goal: at most 3 x at every zoom). The tiles are cached
// before the paints are timed, so both sides draw the chart from the cache.
//
// Also: a zoom step with the track on the chart (the view maps its objects again and paints),
// against the same step with the track hidden.
//
// The track wanders over some 8000 x 5000 chart pixels, 0.01 chart pixel a point with a fifth
// of a pixel of noise, as a long recording at one point a second looks on a chart of a small
// scale.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>
#include <string>

#include "bench/chart_bench_files.h"
#include "bench/chart_view_host.h"
#include "bench/timing_reporter.h"
#include "overlays/obj_track.h"

namespace {

using vd::bench::ViewUnderTest;

constexpr int kTrackPoints = 2'000'000;
constexpr int kChartTilesAcross = 128;  // of 64 pixels: 8192
constexpr int kChartTilesDown = 80;     // 5120
constexpr int kZooms[] = {2, 0, -2};

// The bench chart's georeference: one chart pixel is one second of arc from 50 N, 3 W.
double LatOf(double y) { return 50.0 - y / 3600.0; }
double LonOf(double x) { return -3.0 + x / 3600.0; }

// The track, and the chart pixel of its middle point in `middle`.
CObjTrack* MakeTrack(vd::ui::Point& middle) {
  auto* track = new CObjTrack;
  track->AddRef();
  std::mt19937 rng(7);
  std::normal_distribution<double> turn(0.0, 0.002);
  std::normal_distribution<double> noise(0.0, 0.2);
  double x = 600, y = 600, heading = 0.3;
  constexpr double kStep = 0.01;
  for (int i = 0; i < kTrackPoints; ++i) {
    heading += turn(rng);
    x += kStep * std::cos(heading);
    y += kStep * std::sin(heading);
    // Turned back inwards near the chart's edges.
    if (x < 400 || x > 7800) heading = M_PI - heading;
    if (y < 400 || y > 4700) heading = -heading;
    if (i == kTrackPoints / 2) middle = {static_cast<int>(x), static_cast<int>(y)};
    track->AddPoint(LatOf(y + noise(rng)), LonOf(x + noise(rng)), 1'600'000'000 + i, 100.0f, 0,
                    0);
  }
  track->RecomputeTotals();
  return track;
}

class TrackScene {
 public:
  TrackScene() {
    path_ = folder_.path() + "/track.qct";
    if (!chart_bench::WriteBenchChart(path_, kChartTilesAcross, kChartTilesDown, 4096)) return;
    view_ = std::make_unique<ViewUnderTest>(path_);
    if (!view_->opened()) return;
    track_ = MakeTrack(middle_);
    view_->host().objects.push_back(track_);
    ok_ = true;
  }
  ~TrackScene() {
    view_.reset();
    if (track_) track_->Release();
  }

  bool ok() const { return ok_; }
  // The window centred on the track's middle point at zoom z, every tile there decoded and
  // painted.
  void ZoomTo(int z) {
    view_->view().CentreOn(middle_.x, middle_.y, z);
    view_->Paint();
    view_->PaintTilesAsTheyCome();
  }
  void ShowTrack(bool shown) { track_->visible = shown; }
  void Paint() { view_->Paint(); }
  // Points of the track's line that a paint of the whole window draws.
  size_t DrawnPoints() {
    CMappedObject* mapped = view_->view().mapped_objects().Find(track_);
    auto* form = mapped ? dynamic_cast<CTrackScreenForm*>(mapped->data.get()) : nullptr;
    std::vector<vd::ui::Point> out;
    std::vector<size_t> starts;
    COstrelView& v = view_->view();
    const vd::ui::Rect window{0, 0, vd::bench::kViewWidth, vd::bench::kViewHeight};
    const auto to_client = [&](vd::ui::Point p) { return v.ChartToClient(p); };
    if (form) form->VisiblePieces(to_client, window, out, starts);
    return out.size();
  }
  // Points of the track's line drawn at zoom z.
  size_t LinePoints(int z) {
    CMappedObject* mapped = view_->view().mapped_objects().Find(track_);
    auto* form = mapped ? dynamic_cast<CTrackScreenForm*>(mapped->data.get()) : nullptr;
    return form ? form->LineAt(z).points.size() : 0;
  }

 private:
  vd::bench::ScratchFolder folder_;
  std::string path_;
  std::unique_ptr<ViewUnderTest> view_;
  CObjTrack* track_ = nullptr;
  vd::ui::Point middle_;
  bool ok_ = false;
};

TrackScene& Scene() {
  static TrackScene scene;
  return scene;
}

// state.range(0): the zoom shift; state.range(1): 1 with the track shown.
void BM_PaintView(benchmark::State& state) {
  TrackScene& scene = Scene();
  if (!scene.ok()) {
    state.SkipWithError("no chart or track");
    return;
  }
  scene.ShowTrack(state.range(1) != 0);
  scene.ZoomTo(static_cast<int>(state.range(0)));
  scene.Paint();  // the track's line for this zoom is made at its first paint
  for (auto _ : state) scene.Paint();
  const int z = static_cast<int>(state.range(0));
  state.counters["line_points"] = static_cast<double>(scene.LinePoints(z));
  state.counters["drawn_points"] = static_cast<double>(scene.DrawnPoints());
}

// A zoom step from 1 to 0 and its paint; state.range(0): 1 with the track shown.
void BM_ZoomStep(benchmark::State& state) {
  TrackScene& scene = Scene();
  if (!scene.ok()) {
    state.SkipWithError("no chart or track");
    return;
  }
  scene.ShowTrack(state.range(0) != 0);
  scene.ZoomTo(1);
  scene.ZoomTo(0);
  int z = 0;
  for (auto _ : state) {
    z = 1 - z;
    scene.ZoomTo(z);
  }
}

void PaintArgs(benchmark::internal::Benchmark* b) {
  for (int z : kZooms) {
    for (int shown : {0, 1}) b->Args({z, shown});
  }
}

BENCHMARK(BM_PaintView)->Apply(PaintArgs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  vd::bench::TimingReporter reporter;
  vd::bench::RunBenchmarks(argc, argv, reporter);
  for (int z : kZooms) {
    const std::string zoom = std::to_string(z);
    const double without = reporter.Time("BM_PaintView", zoom + "/0");
    const double with = reporter.Time("BM_PaintView", zoom + "/1");
    if (without > 0 && with > 0) {
      std::printf("paint at zoom %d with a %d-point track = %.2f x without it (target <= 3.0)\n",
                  z, kTrackPoints, with / without);
    }
  }
  const double step = reporter.Time("BM_ZoomStep", "0");
  const double step_track = reporter.Time("BM_ZoomStep", "1");
  if (step > 0 && step_track > 0) {
    std::printf("zoom step with the track = %.2f x without it\n", step_track / step);
  }
  return 0;
}
