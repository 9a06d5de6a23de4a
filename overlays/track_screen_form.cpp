#include "overlays/track_screen_form.h"

#include <algorithm>
#include <cmath>


namespace {

// The box of each run of points, the end point shared with the next run.
std::vector<vd::ui::Rect> RunBoxes(std::span<const vd::ui::Point> points) {
  std::vector<vd::ui::Rect> boxes;
  const size_t n = points.size();
  if (n == 0) return boxes;
  for (size_t first = 0;; first += CTrackScreenForm::kRunPoints) {
    const size_t last = std::min(first + CTrackScreenForm::kRunPoints, n - 1);
    vd::ui::Rect box{points[first].x, points[first].y, points[first].x, points[first].y};
    for (size_t i = first + 1; i <= last; ++i) {
      box.left = std::min(box.left, points[i].x);
      box.top = std::min(box.top, points[i].y);
      box.right = std::max(box.right, points[i].x);
      box.bottom = std::max(box.bottom, points[i].y);
    }
    boxes.push_back(box);
    if (last == n - 1) break;
  }
  return boxes;
}

// Squared distance from p to the segment ab.
double SegmentDistanceSquared(vd::ui::Point p, vd::ui::Point a, vd::ui::Point b) {
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const double px = static_cast<double>(p.x) - a.x, py = static_cast<double>(p.y) - a.y;
  const double length_sq = dx * dx + dy * dy;
  double t = length_sq > 0 ? (px * dx + py * dy) / length_sq : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = px - t * dx, ey = py - t * dy;
  return ex * ex + ey * ey;
}

// Keeps the points of `points` that a line within `tolerance_squared` of every point needs:
// a point within the tolerance of the last one kept goes first (a recording's noise), then
// the rest is simplified by splitting at the point farthest from the segment between two kept
// ones (its distance to the segment, so that a line that turns back further than the
// tolerance keeps its turn). The split works on pieces of at most kPiece points, so that its
// cost stays near linear whatever the line.
std::vector<vd::ui::Point> Thinned(std::span<const vd::ui::Point> points,
                                   double tolerance_squared) {
  std::vector<vd::ui::Point> near;
  near.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    if (!near.empty() && i + 1 < points.size()) {
      const double dx = static_cast<double>(points[i].x) - near.back().x;
      const double dy = static_cast<double>(points[i].y) - near.back().y;
      if (dx * dx + dy * dy <= tolerance_squared) continue;
    }
    near.push_back(points[i]);
  }
  if (near.size() <= 2) return near;
  constexpr size_t kPiece = 4096;
  std::vector<char> keep(near.size(), 0);
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t first = 0; first + 1 < near.size(); first += kPiece) {
    const size_t last = std::min(first + kPiece, near.size() - 1);
    keep[first] = keep[last] = 1;
    spans.push_back({first, last});
    while (!spans.empty()) {
      const auto [a, b] = spans.back();
      spans.pop_back();
      double farthest = tolerance_squared;
      size_t at = 0;
      for (size_t i = a + 1; i < b; ++i) {
        const double d = SegmentDistanceSquared(near[i], near[a], near[b]);
        if (d > farthest) {
          farthest = d;
          at = i;
        }
      }
      if (at == 0) continue;
      keep[at] = 1;
      spans.push_back({a, at});
      spans.push_back({at, b});
    }
  }
  std::vector<vd::ui::Point> kept;
  for (size_t i = 0; i < near.size(); ++i) {
    if (keep[i]) kept.push_back(near[i]);
  }
  return kept;
}

}  // namespace

CTrackScreenForm::CTrackScreenForm(const Source& source, std::vector<vd::ui::Point> points,
                                   size_t own, float tolerance_squared,
                                   std::vector<vd::ui::Point> fine)
    : source_(source),
      points_(std::move(points)),
      own_(std::min(own, points_.size())),
      tolerance_squared_(tolerance_squared),
      fine_(std::move(fine)) {}

double CTrackScreenForm::FixesPerPixel() {
  if (fixes_per_pixel_ >= 0) return fixes_per_pixel_;
  // Fixes over the ground made good across each stride of them, so that the noise of a dense
  // recording does not pass for distance.
  constexpr size_t kStride = 16;
  double made_good = 0;
  size_t fixes = 0;
  for (size_t i = 0; i + kStride < fine_.size(); i += kStride) {
    made_good += std::hypot(double(fine_[i + kStride].x) - fine_[i].x,
                            double(fine_[i + kStride].y) - fine_[i].y);
    fixes += kStride;
  }
  made_good /= 1 << kFineBits;  // chart pixels
  fixes_per_pixel_ = made_good > 0 ? fixes / made_good : 0.0;
  return fixes_per_pixel_;
}

const CTrackScreenForm::Line& CTrackScreenForm::LineAt(int level) {
  level = std::clamp(level, kMinLevel, kMaxLevel);
  if (level < 0 && fine_.empty()) level = 0;
  std::unique_ptr<Line>& slot = levels_[size_t(level - kMinLevel)];
  if (slot) return *slot;
  if (level < 0) {
    // Half a client pixel, in sixteenths of a chart pixel (2^(level + 4) of them to a client
    // pixel), where the fixes lie a pixel or more apart on the screen. A recording denser
    // than the screen's pixels wanders by its noise from fix to fix: a line that followed it
    // to half a pixel would draw every fix, so it keeps to three pixels there. Each line
    // straight from the positions, so that a view makes only the line it shows.
    const double per_client_pixel = std::ldexp(FixesPerPixel(), level);
    const double tolerance =
        (per_client_pixel > kDenseFixesPerPixel ? kDenseTolerance : kTolerance) *
        std::ldexp(1.0, level + kFineBits);
    auto line = std::make_unique<Line>();
    line->points = Thinned(fine_, tolerance * tolerance);
    line->boxes = RunBoxes(line->points);
    line->fine = true;
    slot = std::move(line);
    return *slot;
  }
  // From the line of the level below, which holds no more points than the record.
  const std::span<const vd::ui::Point> below =
      level == 0 ? std::span<const vd::ui::Point>(points_).first(own_) : LineAt(level - 1).points;
  const double tolerance_squared =
      double{tolerance_squared_} * static_cast<double>(int64_t{1} << (2 * level));
  auto line = std::make_unique<Line>();
  line->points = Thinned(below, tolerance_squared);
  line->boxes = RunBoxes(line->points);
  slot = std::move(line);
  return *slot;
}
