/*
 * Keeps the per-object screen records of a chart view. Each CMappedObject holds a counted
 * reference to one COstrelObject, its points in chart pixels with sixteenth-pixel fractions, and
 * the client points and bounds that Project derives from them. HitTest works on chart points,
 * except for boxes, which are tested in client space against the bounds of the last Project.
 * CMappedObjectMap orders records by a draw key built from the object's style and serial and keeps
 * a second map from object to key; after either part changes, Rekey must move the record.
 * CRubberBand draws inverted lines or a box from its anchors to the cursor and reports the area
 * this covers.
 */
#include "overlays/mapped_object.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "overlays/ostrel_object.h"
#include "platform/ui/surface.h"

namespace {

// Grown buffers get this many spare points, so that a line being drawn point by point does not
// reallocate each time.
constexpr int kSparePoints = 20;
// Buffers for fewer than 6 points are sized exactly; from 6 on they get the spare points, so 6
// gives room for 26.
constexpr int kSpareFrom = 6;
// Half the side of the rubber band's box, and the part of a box near its right edge that
// reports hit index 1 (the object's resize handle).
constexpr int kBandBoxHalf = 5;
constexpr int kBoxRightEdge = 5;

}  // namespace

// ---- CMappedObject ----

CMappedObject::CMappedObject(CMappedView* view) : view_(view) {}

// Going through SetObject releases the reference the record holds.
CMappedObject::~CMappedObject() { SetObject(nullptr, nullptr); }

void CMappedObject::SetObject(COstrelObject* object, COldQuickChart* chart) {
  // The chart is set even when the object is unchanged. The new object is referenced before the
  // old one is released, and the same object is neither referenced nor released again.
  chart_ = chart;
  if (object == object_) return;
  if (object) object->AddRef();
  COstrelObject* previous = std::exchange(object_, object);
  if (previous) previous->Release();
}

CMappedObject& CMappedObject::Insert(CMappedObjectMap& map,
                                     std::unique_ptr<CMappedObject> record) {
  return map.Insert(std::move(record));
}

CMappedObject* CMappedObject::FindForObject(const CMappedObjectMap& map,
                                            const COstrelObject* object) {
  return map.Find(object);
}

void CMappedObject::FreePoints() {
  // Swapping with empty vectors frees their storage, which clear() would keep.
  std::vector<vd::ui::Point>().swap(buffer_);
  std::vector<uint8_t>().swap(fractions_);
  point_count_ = 0;
  capacity_ = 0;
}

bool CMappedObject::SetPointCount(int n) {
  // A negative count frees the points and reports failure; 0 frees them and succeeds.
  if (n <= 0) {
    FreePoints();
    return n == 0;
  }
  if (capacity_ < n) {
    const int capacity = n >= kSpareFrom ? n + kSparePoints : n;
    try {
      // The buffer holds two points per slot of capacity. Growing doesn't copy old points, so
      // every point must be set again afterwards; on allocation failure the old points are freed
      // as well and the count becomes 0.
      std::vector<vd::ui::Point> fresh_buffer(2 * static_cast<size_t>(capacity));
      std::vector<uint8_t> fresh_fractions(static_cast<size_t>(capacity));
      buffer_.swap(fresh_buffer);
      fractions_.swap(fresh_fractions);
    } catch (const std::bad_alloc&) {
      FreePoints();
      return false;
    }
    capacity_ = capacity;
  } else {
    // Reusing the buffer clears the fractions of the first n points, but their pixel values remain
    // until set.
    std::fill_n(fractions_.begin(), n, uint8_t{0});
  }
  point_count_ = n;
  return true;
}

void CMappedObject::SetChartPosition(size_t i, double x, double y) {
  // An index at or past Count() is ignored.
  if (i >= Count()) return;
  // 10.3 gives 165 sixteenths, so pixel 10 with fraction 5. -0.1 gives -2 sixteenths, and the
  // arithmetic shift makes pixel -1 with fraction 14, so the pixel always rounds down. Non-finite
  // values become 0.
  const auto split = [](double v, int& pixel) {
    // Sixteenths, rounded; positions beyond the int range stay at its ends.
    const double sixteenths = std::isfinite(v) ? std::clamp(std::round(v * 16), -0x1p35, 0x1p35)
                                               : 0.0;
    const auto whole = static_cast<int64_t>(sixteenths);
    pixel = static_cast<int>(std::clamp<int64_t>(whole >> 4, INT32_MIN, INT32_MAX));
    return static_cast<uint8_t>(whole & 15);
  };
  vd::ui::Point& point = chart_points()[i];
  const uint8_t fx = split(x, point.x);
  const uint8_t fy = split(y, point.y);
  // The x fraction fills the low four bits and the y fraction the high four, which Project unpacks
  // the same way.
  fractions_[i] = static_cast<uint8_t>(fx | (fy << 4));
}

void CMappedObject::Project() {
  const std::span<const vd::ui::Point> chart = chart_points();
  const std::span<vd::ui::Point> client = client_points();
  // No points leaves empty bounds and projects nothing.
  if (chart.empty()) {
    bounds = {};
    return;
  }
  for (size_t i = 0; i < chart.size(); ++i) {
    const uint8_t f = fractions_[i];
    // Without a view, client points equal chart points and the fractions are ignored.
    if (!view_) {
      client[i] = chart[i];
    } else if (f == 0) {
      client[i] = view_->ChartToClient(chart[i]);
    } else {
      client[i] = view_->ChartToClient(chart[i], {f & 15, f >> 4});
    }
  }
  vd::ui::Rect box{client[0].x, client[0].y, client[0].x, client[0].y};
  for (const vd::ui::Point& p : client) {
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  // Points far off the view sit at the ends of the int range: the margins stay within it.
  const auto widen = [](int edge, int64_t by) {
    return static_cast<int>(std::clamp<int64_t>(edge + by, INT32_MIN, INT32_MAX));
  };
  // Margins widen the box outward on each side: left 10 with margin 3 gives 7, while a left at
  // INT32_MIN stays there instead of wrapping.
  bounds = {widen(box.left, -int64_t{margins.left}), widen(box.top, -int64_t{margins.top}),
            widen(box.right, margins.right), widen(box.bottom, margins.bottom)};
}

bool CMappedObject::HitTest(vd::ui::Point chart_point, int zoom_step) {
  // Reset first, so every miss, an invisible object's included, leaves -1.
  hit_index = -1;
  if (!object_ || !object_->visible) return false;
  const double scale = view_ ? view_->ScaleFactor() : 1.0;
  return HitGeometry(chart_point, object_->ShiftByZoom(zoom_step) * scale);
}

bool CMappedObject::HitGeometry(vd::ui::Point cursor, double tolerance) {
  const std::span<const vd::ui::Point> points = chart_points();
  // Doubles: chart pixels reach millions, and their squares and cross products overflow
  // 32-bit and 64-bit integers.
  const double tolerance_sq = tolerance * tolerance;
  switch (kind) {
    case kPoints:
      for (size_t i = 0; i < points.size(); ++i) {
        const double dx = double(cursor.x) - points[i].x;
        const double dy = double(cursor.y) - points[i].y;
        // Points are tried in order and the first within the tolerance circle wins, which need not
        // be the nearest.
        if (dx * dx + dy * dy <= tolerance_sq) {
          hit_index = static_cast<int32_t>(i);
          return true;
        }
      }
      return false;
    case kPolyline:
      for (size_t i = 0; i + 1 < points.size(); ++i) {
        const double dx = double(points[i + 1].x) - points[i].x;
        const double dy = double(points[i + 1].y) - points[i].y;
        const double length_sq = dx * dx + dy * dy;
        // Segments shorter than one pixel are skipped, so repeated points are never hit as a
        // segment.
        if (length_sq < 1) continue;
        const double vx = double(cursor.x) - points[i].x;
        const double vy = double(cursor.y) - points[i].y;
        const double along = vx * dx + vy * dy;
        // The cursor's projection must fall within the segment (along/length_sq between 0 and 1);
        // a cursor beyond either end misses even when it is near the line's extension.
        if (along < 0 || along > length_sq) continue;
        const double cross = vx * dy - vy * dx;
        // cross² / length² is the squared distance from the line, compared here without dividing.
        // For segment (0,0)-(10,0) and cursor (5,3), cross is -30, and 900 ≤ tolerance² × 100
        // holds for tolerance 3 or more.
        if (cross * cross <= tolerance_sq * length_sq) {
          hit_index = static_cast<int32_t>(i);
          return true;
        }
      }
      return false;
    case kBox: {
      // A box is tested in client space against the last Project's bounds, and the tolerance plays
      // no part.
      const vd::ui::Point p = view_ ? view_->ChartToClient(cursor) : cursor;
      if (p.x < bounds.left || p.x > bounds.right || p.y < bounds.top || p.y > bounds.bottom) {
        return false;
      }
      // With bounds right at 100, x from 96 to 100 gives index 1 and anything less gives 0.
      hit_index = p.x > bounds.right - kBoxRightEdge ? 1 : 0;
      return true;
    }
    default:
      return false;
  }
}

// ---- CMappedObjectMap ----

CMappedObjectMap::DrawKey CMappedObjectMap::KeyOf(const COstrelObject& object) {
  // The style's top byte comes first in the key, so records sort by that byte and then by serial.
  return {static_cast<uint8_t>(static_cast<uint32_t>(object.style) >> 24), object.serial()};
}

CMappedObject& CMappedObjectMap::Insert(std::unique_ptr<CMappedObject> record) {
  const COstrelObject* object = record->object();
  if (!object) throw std::invalid_argument("a screen record without an object has no draw key");
  Remove(object);  // an earlier record of the object goes
  const DrawKey key = KeyOf(*object);
  // Find and Remove use this stored key rather than one recomputed from the object, so they still
  // work after the object's style changes.
  keys_[object] = key;
  return *(records_[key] = std::move(record));
}

CMappedObject* CMappedObjectMap::Find(const COstrelObject* object) const {
  const auto k = keys_.find(object);
  return k == keys_.end() ? nullptr : records_.at(k->second).get();
}

// Ownership of the removed record passes to the caller; null when the object has none.
std::unique_ptr<CMappedObject> CMappedObjectMap::Remove(const COstrelObject* object) {
  const auto k = keys_.find(object);
  if (k == keys_.end()) return nullptr;
  const auto r = records_.find(k->second);
  std::unique_ptr<CMappedObject> record = std::move(r->second);
  records_.erase(r);
  keys_.erase(k);
  return record;
}

void CMappedObjectMap::Rekey(const COstrelObject* object) {
  // Removing and inserting again files the record under the key the object has now.
  std::unique_ptr<CMappedObject> record = Remove(object);
  if (record) Insert(std::move(record));
}

void CMappedObjectMap::Clear() {
  keys_.clear();
  records_.clear();
}

void ReprojectAllMappedObjects(CMappedObjectMap& map) {
  for (const auto& [key, record] : map) record->Project();
  // The position marker is set to (0, 0) after every record is reprojected, only when there is a
  // record and a view.
  if (!map.empty() && map.view()) map.view()->SetPositionMarker(0, 0);
}

// ---- CRubberBand ----

void CRubberBand::Reset() {
  // Only the count is reset; the anchors keep their storage.
  anchor_count_ = 0;
  label.clear();
  active = false;
}

void CRubberBand::SetAnchorCount(int n) {
  n = std::max(n, 0);
  // Growing replaces every anchor with (0,0), while shrinking keeps the values; a negative count
  // is taken as 0.
  if (capacity() < n) anchors_.assign(static_cast<size_t>(n), vd::ui::Point{});
  anchor_count_ = n;
  box_mode = false;
}

vd::ui::Point CRubberBand::ToClient(vd::ui::Point chart) const {
  return view_ ? view_->ChartToClient(chart) : chart;
}

void CRubberBand::Draw(vd::ui::Surface& dc, vd::ui::Point cursor_chart) const {
  if (anchor_count_ == 0) return;
  const vd::ui::Point cursor = ToClient(cursor_chart);
  // Pen, brush and raster op are restored in reverse order afterwards. Drawing inverted means a
  // second Draw with the same cursor and anchors erases the first.
  const vd::ui::Pen old_pen = dc.SelectPen({vd::ui::LineStyle::Solid, 0, 0});
  const vd::ui::Brush old_brush = dc.SelectBrush(vd::ui::Brush::Null());
  const vd::ui::RasterOp old_op = dc.SetRasterOp(vd::ui::RasterOp::Invert);
  if (box_mode) {
    dc.Rectangle({cursor.x - kBandBoxHalf, cursor.y - kBandBoxHalf, cursor.x + kBandBoxHalf,
                  cursor.y + kBandBoxHalf});
  } else {
    for (const vd::ui::Point& anchor : anchors()) {
      dc.MoveTo(cursor);
      dc.LineTo(ToClient(anchor));
    }
  }
  dc.SetRasterOp(old_op);
  dc.SelectBrush(old_brush);
  dc.SelectPen(old_pen);
}

vd::ui::Rect CRubberBand::Extent(vd::ui::Point cursor_chart) const {
  // No anchors gives an empty rect, matching Draw, which draws nothing then.
  if (anchor_count_ == 0) return {};
  const vd::ui::Point cursor = ToClient(cursor_chart);
  if (box_mode) {
    return {cursor.x - kBandBoxHalf, cursor.y - kBandBoxHalf, cursor.x + kBandBoxHalf,
            cursor.y + kBandBoxHalf};
  }
  // Right and bottom are exclusive, hence the +1: one anchor at (5,5) with the cursor at (9,2)
  // gives {5, 2, 10, 6}.
  vd::ui::Rect box{cursor.x, cursor.y, cursor.x + 1, cursor.y + 1};
  for (const vd::ui::Point& anchor : anchors()) {
    const vd::ui::Point p = ToClient(anchor);
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x + 1);
    box.bottom = std::max(box.bottom, p.y + 1);
  }
  return box;
}
