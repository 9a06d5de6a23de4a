#pragma once
// A track's screen form in the pixels of one chart, shared by the screen records of every view
// of that chart and kept by the track while its points and the chart stay as they were: a view
// that is zoomed or remapped takes it again instead of converting every point anew.
//
// It holds what a record's chart points are (the line, simplified in chart pixels, then the
// time ticks' pairs) and, made on first use, the line thinned for each zoom shift z >= 0: one
// client pixel covers 2^z chart pixels there, so the line for z is thinned with a tolerance of
// 2^z times the record's, the same tolerance in client pixels. Thinning drops the points that
// lie within the tolerance of the last point kept (a recording's noise, which the record's
// simplification keeps: its points turn back and forth), then keeps what a line within the
// tolerance of every point needs. A view that
// magnifies (z < 0) draws a line made from the track's own positions in sixteenths of a chart
// pixel, not from the record's whole pixels, thinned to half a client pixel (three where the
// fixes lie closer together than the screen's pixels, a recording's noise): what it draws lies
// where the positions are, between the chart's pixels too. Each line is cut into runs of points with their
// boxes, and a paint converts and draws only the runs that meet what it shows: the cost of a
// paint follows the pixels it covers, not the points of the track.
//
// User-interface thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "overlays/mapped_object.h"
#include "platform/ui/geometry.h"

class CTrackScreenForm : public CMappedObject::Data {
 public:
  // Points of a run; neighbouring runs share their end point.
  static constexpr size_t kRunPoints = 32;
  // Zoom shifts above this draw the line of this one.
  static constexpr int kMaxLevel = 12;
  // Zoom shifts below this draw the line of this one; lines below 0 are in sixteenths of a
  // chart pixel.
  static constexpr int kMinLevel = -4;
  static constexpr int kFineBits = 4;

  // What the form was made from: the chart, the track's points (their revision) and tick
  // interval, and where the chart put the track's first and last points then (so that a chart
  // changed in place, or another one at the same address, is noticed).
  struct Source {
    const void* chart = nullptr;
    uint64_t revision = 0;
    int32_t tick_interval = 0;
    vd::ui::Point first;
    vd::ui::Point last;
    friend bool operator==(const Source&, const Source&) = default;
  };

  // `points`: the record's chart points, of which the first `own` are the line;
  // tolerance_squared: the squared chart-pixel tolerance they were simplified with.
  // `fine`: the track's positions in sixteenths of a chart pixel, for the lines of the zooms
  // that magnify (the line of zoom 0 stands in for them when it is empty).
  CTrackScreenForm(const Source& source, std::vector<vd::ui::Point> points, size_t own,
                   float tolerance_squared, std::vector<vd::ui::Point> fine = {});

  const Source& source() const { return source_; }
  std::span<const vd::ui::Point> points() const { return points_; }
  size_t own() const { return own_; }

  // The pieces of the line for a view whose chart-to-client mapping is `to_client` that meet
  // `visible` (client pixels), in client pixels, one after another in `out`; `starts` gets
  // where each piece begins. The line is the one thinned for the view's scale; the lines of
  // the zooms that magnify go through fine_to_client(pixel, sixteenths). True when one piece
  // holds the whole line.
  template <class ToClient, class FineToClient>
  bool VisiblePieces(const ToClient& to_client, const FineToClient& fine_to_client,
                     const vd::ui::Rect& visible, std::vector<vd::ui::Point>& out,
                     std::vector<size_t>& starts);
  // As above for a mapping that drops fractions of a chart pixel.
  template <class ToClient>
  bool VisiblePieces(const ToClient& to_client, const vd::ui::Rect& visible,
                     std::vector<vd::ui::Point>& out, std::vector<size_t>& starts) {
    return VisiblePieces(
        to_client, [&](vd::ui::Point pixel, vd::ui::Point) { return to_client(pixel); },
        visible, out, starts);
  }

  // The client point of a point of a line thinned for this mapping (see VisiblePieces).
  template <class ToClient, class FineToClient>
  static vd::ui::Point ClientPoint(bool fine, vd::ui::Point p, const ToClient& to_client,
                                   const FineToClient& fine_to_client) {
    if (!fine) return to_client(p);
    constexpr int kMask = (1 << kFineBits) - 1;
    return fine_to_client(vd::ui::Point{p.x >> kFineBits, p.y >> kFineBits},
                          vd::ui::Point{p.x & kMask, p.y & kMask});
  }

  // The line thinned for zoom shift `level` (kMinLevel to kMaxLevel) with its runs' boxes.
  struct Line {
    std::vector<vd::ui::Point> points;
    std::vector<vd::ui::Rect> boxes;  // right and bottom included
    bool fine = false;                // points and boxes in sixteenths of a chart pixel
  };
  const Line& LineAt(int level);

 private:
  Source source_;
  std::vector<vd::ui::Point> points_;
  size_t own_ = 0;
  // Client pixels a line of a zoom that magnifies keeps to; more fixes than kDenseFixesPerPixel
  // to a client pixel along the track make a recording dense.
  static constexpr double kTolerance = 0.5;
  static constexpr double kDenseTolerance = 3.0;
  static constexpr double kDenseFixesPerPixel = 2.0;
  // Fixes to a chart pixel of the track's way (made on first use; -1 before).
  double FixesPerPixel();

  float tolerance_squared_ = 0;
  std::vector<vd::ui::Point> fine_;
  double fixes_per_pixel_ = -1;
  std::array<std::unique_ptr<Line>, kMaxLevel - kMinLevel + 1> levels_;
};

// The zoom shift of a view from its mapping: the largest z with one client pixel covering at
// least 2^z chart pixels (z < 0 when the view magnifies), from kMinLevel to kMaxLevel.
template <class ToClient>
int TrackLevelOf(const ToClient& to_client) {
  constexpr int kSpan = 1 << 16;
  const vd::ui::Point a = to_client(vd::ui::Point{0, 0});
  const vd::ui::Point b = to_client(vd::ui::Point{kSpan, 0});
  const int64_t across = int64_t{b.x} - a.x;
  int level = 0;
  while (level < CTrackScreenForm::kMaxLevel && across > 0 && (across << (level + 1)) <= kSpan) {
    ++level;
  }
  while (level <= 0 && level > CTrackScreenForm::kMinLevel &&
         across >= (int64_t{kSpan} << (1 - level))) {
    --level;
  }
  return level;
}

template <class ToClient, class FineToClient>
bool CTrackScreenForm::VisiblePieces(const ToClient& to_client,
                                     const FineToClient& fine_to_client,
                                     const vd::ui::Rect& visible,
                                     std::vector<vd::ui::Point>& out,
                                     std::vector<size_t>& starts) {
  out.clear();
  starts.clear();
  const Line& line = LineAt(TrackLevelOf(to_client));
  const auto map = [&](vd::ui::Point p) {
    return ClientPoint(line.fine, p, to_client, fine_to_client);
  };
  const size_t n = line.points.size();
  bool open = false;
  for (size_t run = 0; run < line.boxes.size(); ++run) {
    const vd::ui::Rect& box = line.boxes[run];
    // The mapping keeps the order of coordinates, so the corners' images bound the run.
    const vd::ui::Point lo = map(vd::ui::Point{box.left, box.top});
    const vd::ui::Point hi = map(vd::ui::Point{box.right, box.bottom});
    const bool meets = lo.x < visible.right && hi.x >= visible.left && lo.y < visible.bottom &&
                       hi.y >= visible.top;
    if (!meets) {
      open = false;
      continue;
    }
    const size_t first = run * kRunPoints;
    const size_t last = std::min(first + kRunPoints, n - 1);
    size_t i = first;
    if (!open) {
      starts.push_back(out.size());
      open = true;
    } else {
      ++i;  // the point this run shares with the one before is there already
    }
    for (; i <= last; ++i) out.push_back(map(line.points[i]));
  }
  return starts.size() == 1 && out.size() == n;
}
