// The chart view's moves between places and charts: the place history, the other charts at the
// cursor, lock-on to the GPS position, chunk downloads and the export of a chart area.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "charts/chart_file_task.h"
#include "charts/old_quick_chart.h"
#include "overlays/outline/old_chart_outline.h"
#include "charts/old_quick_chart3.h"
#include "charts/qct_header_patch.h"
#include "charts/quick_chart3.h"
#include "charts/ui/map_data_download.h"
#include "app/app_common.h"
#include "core/file_utils.h"
#include "core/path_utils.h"
#include "core/ui/message_boxes.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "geodesy/plane_geometry.h"
#include "overlays/obj_current_position.h"
#include "overlays/obj_route.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/files.h"

namespace {

// Scale ratios at or above this count as the same scale.
constexpr double kSameScaleRatio = 0.99999;
// A corridor download takes this many chart pixels' worth of metres each side of the route.
constexpr double kCorridorPixels = 2000.0;
// Metres in one nautical mile. RouteCorridorMetres multiplies it by the chart scale at the anchor
// pixel and by kCorridorPixels.
constexpr double kMetresPerNm = 1852.0;

// Each rectangle is an origin plus a size, and the test is half-open, so rectangles that only
// touch do not overlap. For example, a at x 0 with width 10 and b at x 10 fail on 10 < 10. The
// sums are done in int64_t so a large origin plus a size cannot overflow 32 bits.
bool Overlap(vd::ui::Point a_origin, vd::ui::Point a_size, vd::ui::Point b_origin,
             vd::ui::Point b_size) {
  return int64_t{a_origin.x} < int64_t{b_origin.x} + b_size.x &&
         int64_t{b_origin.x} < int64_t{a_origin.x} + a_size.x &&
         int64_t{a_origin.y} < int64_t{b_origin.y} + b_size.y &&
         int64_t{b_origin.y} < int64_t{a_origin.y} + a_size.y;
}

// How near two scales are: 1 when equal, towards 0 as they part.
double ScaleMatch(double a, double b) {
  // The negated comparisons also catch NaN, so a missing, zero, negative or NaN scale scores 0 and
  // can never beat a real match.
  if (!(a > 0) || !(b > 0)) return 0.0;
  const double q = a / b;
  // The result is symmetric and never above 1. For a = 25000 and b = 50000, q is 0.5 and 1/q is 2,
  // so the result is 0.5.
  return std::min(q, 1 / q);
}

// A source that does not exist counts as success, so optional companion files are skipped quietly.
// An existing target is overwritten, and only a failed copy returns false.
bool CopyIfPresent(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  if (!std::filesystem::exists(from, error)) return true;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error);
}

}  // namespace

// ---- Place history ----

void COstrelView::PushHistory(bool forced) {
  if (!chart_) return;
  const Place here{GetChartPath(), zoom_, origin_};
  // An unforced push is dropped when the place overlaps the window of the entry just before the
  // cursor on the same chart. Each window is the client size taken at that place's own zoom, so
  // small pans add no entries.
  if (!forced && history_cursor_ > 0) {
    const Place& before = history_[history_cursor_ - 1];
    const auto window = [this](int z) {
      return vd::ui::Point{Clamp32(ShiftLeftByZoom(client_.cx, z)),
                           Clamp32(ShiftLeftByZoom(client_.cy, z))};
    };
    if (before.chart_path == here.chart_path &&
        Overlap(before.origin, window(before.zoom), here.origin, window(here.zoom))) {
      return;
    }
  }
  // Entries from the cursor on are the forward places. Recording a new place discards them, as a
  // browser history does.
  history_.erase(history_.begin() + static_cast<ptrdiff_t>(history_cursor_), history_.end());
  history_.push_back(here);
  // The list is capped at kMaxHistory by dropping the oldest entry. The cursor is then set one
  // past the newest entry.
  if (history_.size() > kMaxHistory) history_.pop_front();
  history_cursor_ = history_.size();
}

bool COstrelView::GoToPlace(const Place& place) {
  // A different chart is opened first, and failing to open it leaves the view unchanged. Going to
  // a place never records history itself, so Back and Forward do not grow the list.
  if (place.chart_path != GetChartPath() && !OpenChartFile(place.chart_path)) return false;
  if (!chart_) return false;
  zoom_ = std::clamp(place.zoom, kMinZoom, kMaxZoom);
  origin_ = place.origin;
  lock_on_ = false;
  marker_ = kHiddenMarker;
  RemapAllObjects();
  InvalidateAll();
  BroadcastCentre();
  return true;
}

bool COstrelView::CanGoBack() const {
  // At the end of the list, Back can still record the shown place and step to the one before it.
  // Otherwise history_[cursor-1] is the shown place, so there must be one more entry before it.
  return !history_.empty() && (history_cursor_ == history_.size() || history_cursor_ > 1);
}

void COstrelView::OnBack() {
  // The place shown is where Forward comes back to, also when it overlaps the last one
  // recorded (a short pan after it): Forward would otherwise show a place beside it.
  if (history_cursor_ == history_.size() && chart_) {
    const bool recorded = !history_.empty() && history_.back().chart_path == GetChartPath() &&
                          history_.back().zoom == zoom_ && history_.back().origin == origin_;
    if (!recorded) PushHistory(true);
  }
  // This is reached only when nothing is recorded and no chart is open.
  if (history_cursor_ == 0) return;
  --history_cursor_;
  // The first step lands on the shown place and the second on the one before it. For example, with
  // [A,B], the cursor at 2 and C shown, C is pushed, the cursor goes 3→2→1, B is shown, and the
  // cursor is left at 2 with C ahead for Forward.
  if (history_cursor_ > 0) --history_cursor_;
  // The place is copied: opening its chart may push nothing, but the list must not move under
  // a reference either way.
  const Place place = history_[history_cursor_];
  // The cursor is left just past the place now shown, which keeps the rule that history_[cursor-1]
  // is the current place.
  ++history_cursor_;
  GoToPlace(place);
}

void COstrelView::OnForward() {
  if (!CanGoForward()) return;
  const Place place = history_[history_cursor_];
  ++history_cursor_;
  GoToPlace(place);
}

// ---- Other charts ----

std::vector<COldChartOutline*> COstrelView::OutlinesAt(vd::ui::Point pixel) {
  std::vector<COldChartOutline*> outlines;
  if (!chart_) return outlines;
  // Only mapped objects that are chart outlines and whose hit test at the current zoom covers the
  // pixel are collected, in the order of mapped_.
  for (const auto& [key, record] : mapped_) {
    COstrelObject* object = record->object();
    if (object && object->IsKindOf(COldChartOutline::kClass) &&
        object->HitTest(pixel, *record, zoom_)) {
      outlines.push_back(static_cast<COldChartOutline*>(object));
    }
  }
  return outlines;
}

std::string COstrelView::FindMapAt(MapChoice choice, vd::ui::Point pixel) {
  if (!chart_ || !outline_) return {};
  // With the open chart's scale at zero, kLarger gives every candidate 0, so nothing is chosen.
  const double own = outline_->scale;
  const double at_pixel = chart_->ScaleAtPixel(pixel.x, pixel.y);
  // The open chart wins a tie of the same-scale rule.
  const COldChartOutline* best = choice == MapChoice::kSame ? outline_ : nullptr;
  // For kSame the open chart is the baseline, scored on its match to the scale under the pixel,
  // and a candidate must beat it strictly. For the other choices the baseline is 0, and the open
  // chart itself always scores 0, so it can never win.
  double best_value = choice == MapChoice::kSame ? ScaleMatch(outline_->scale, at_pixel) : 0.0;
  for (COldChartOutline* candidate : OutlinesAt(pixel)) {
    const bool self = candidate == outline_;
    double value = 0.0;
    switch (choice) {
      case MapChoice::kLarger:
        // The ratio is the candidate's scale over the open one's, and near-equal ratios are
        // skipped. For example, with own at 50000, candidates at 25000 (0.5) and 10000 (0.2) are
        // kept, 50000 (1.0) is skipped, and the highest kept ratio wins, which is 25000.
        value = !self && own > 0 ? candidate->scale / own : 0.0;
        if (value >= kSameScaleRatio) continue;
        break;
      case MapChoice::kSmaller:
        // The ratio is reversed for the other direction. For example, with own at 25000, a 50000
        // candidate scores 0.5 and one at 100000 scores 0.25.
        value = !self && candidate->scale > 0 ? own / candidate->scale : 0.0;
        if (value >= kSameScaleRatio) continue;
        break;
      case MapChoice::kSame:
        value = ScaleMatch(candidate->scale, at_pixel);
        break;
    }
    if (value > best_value) {
      best_value = value;
      best = candidate;
    }
  }
  // An empty string means no other chart qualified, and OpenOtherChart then does nothing.
  return best && best != outline_ ? best->chart_path : std::string();
}

std::string COstrelView::FindBestChartAtCentre() {
  if (!chart_) return {};
  const vd::ui::Point pixel = ClientToChart(ClientCentre());
  const double at_pixel = chart_->ScaleAtPixel(pixel.x, pixel.y);
  const COldChartOutline* best = nullptr;
  double best_value = 0.0;
  for (COldChartOutline* candidate : OutlinesAt(pixel)) {
    // Unlike the same-scale choice in FindMapAt, the open chart is excluded outright. Any other
    // chart with a positive match wins over no chart at all.
    const double value = candidate == outline_ ? 0.0 : ScaleMatch(candidate->scale, at_pixel);
    if (value > best_value) {
      best_value = value;
      best = candidate;
    }
  }
  return best ? best->chart_path : std::string();
}

bool COstrelView::OpenOtherChart(const std::string& path) {
  // An empty path returns before the place is saved or history is pushed.
  if (path.empty()) return false;
  SavePlaceForCentre();
  // A forced push records the place left behind even when the next chart overlaps it, so Back
  // always returns here.
  PushHistory(true);
  return OpenChartFile(path);
}

// ---- Lock-on ----

CObjCurrentPosition* COstrelView::GpsObject() const {
  // The current position is available only when the document is a current-position document; any
  // other document gives null.
  const auto* doc = dynamic_cast<const CCurrentPositionDocument*>(&document_);
  return doc ? doc->PeekCurrentPosition() : nullptr;
}

void COstrelView::ToggleLockOn() {
  auto* doc = dynamic_cast<COstrelDoc*>(&document_);
  if (lock_on_) {
    lock_on_ = false;
    // The document's GPS view is cleared only if it points at this view, so another view that has
    // since taken it keeps it.
    if (doc && doc->GetGPSView() == this) doc->SetGPSView(nullptr);
    return;
  }
  if (!GpsObject()) return;
  PushHistory(true);
  lock_on_ = true;
  // The position is held at the client point that was the centre when lock-on began.
  // FollowPosition pans to keep it there.
  lock_point_ = ClientCentre();
  if (doc) doc->SetGPSView(this);
  FollowPosition();
}

void COstrelView::FollowPosition() {
  const CObjCurrentPosition* gps = GpsObject();
  if (!gps || !gps->valid || !HasGeoreferencedChart() || !outline_) return;
  const double lat = gps->position.lat;
  const double lon = gps->position.lon;
  ScreenPoint pixel;
  if (!chart_->LatLonToPixel(lat, lon, pixel)) return;
  const vd::ui::Point p{pixel.x, pixel.y};
  // A lock point of (0,0) is taken as unset and becomes the client centre.
  if (lock_point_.x == 0 && lock_point_.y == 0) lock_point_ = ClientCentre();

  if (!outline_->ContainsPoint(lat, lon)) {
    // The chart holding the position at the scale nearest this one there takes over.
    const double here = chart_->ScaleAtPixel(p.x, p.y);
    const COldChartOutline* best = nullptr;
    double best_value = 0.0;
    if (ObjectList* list = document_.GetObjectList()) {
      for (COstrelObject* object : *list) {
        if (!object->IsKindOf(COldChartOutline::kClass)) continue;
        auto* candidate = static_cast<COldChartOutline*>(object);
        if (!candidate->ContainsPoint(lat, lon)) continue;
        const double value = ScaleMatch(candidate->scale, here);
        // The first outline containing the position is taken even with a score of 0. After that,
        // only a strictly better scale match replaces it.
        if (!best || value > best_value) {
          best = candidate;
          best_value = value;
        }
      }
    }
    if (best && best != outline_) {
      // This runs only when the chart is being switched. target_ keeps the lock point, the
      // position and the scale at the position multiplied by 2^zoom_ (for a scale of 10 at zoom 2,
      // that is 40), and the new chart is placed from it; no pan happens here.
      target_ = {lock_point_, lat, lon, std::ldexp(here, zoom_)};
      OpenChartFile(best->chart_path);
      return;
    }
  }

  // This is the origin that would put the GPS pixel at the lock point, with the lock point turned
  // into chart pixels at the current zoom.
  const int64_t nx = int64_t{p.x} - ShiftLeftByZoom(lock_point_.x, zoom_);
  const int64_t ny = int64_t{p.y} - ShiftLeftByZoom(lock_point_.y, zoom_);
  // Part of the chart must stay in the window, so the origin must lie strictly between minus the
  // window extent and the chart size. Otherwise lock-on is dropped rather than panning off the
  // chart.
  const bool reachable = -ShiftLeftByZoom(client_.cx, zoom_) < nx && nx < chart_->width() &&
                         -ShiftLeftByZoom(client_.cy, zoom_) < ny && ny < chart_->height();
  if (!reachable) {
    lock_on_ = false;
    return;
  }
  const int64_t dx = ShiftRightByZoom(origin_.x - nx, zoom_);
  const int64_t dy = ShiftRightByZoom(origin_.y - ny, zoom_);
  // When the move back to client pixels comes to zero on both axes, the view stays put and nothing
  // is redrawn.
  if (dx == 0 && dy == 0) return;
  origin_ = {Clamp32(nx), Clamp32(ny)};
  marker_ = kHiddenMarker;
  ReprojectAllMappedObjects(mapped_);
  InvalidateAll();
  BroadcastCentre();
}

// ---- Downloads ----

bool COstrelView::IsDownloadableChart() const {
  // Only charts whose header version marks a chunk store can have chunks downloaded.
  return chart_ && IsQctChunkStoreVersion(chart_->header().version);
}

std::string COstrelView::OfflineDataName() const {
  return IsDownloadableChart() ? GetPathTitle(GetChartPath()) : "";
}

std::vector<PlanePoint> COstrelView::WindowPolygon() const {
  // The client corners are converted to chart pixels. The ring is closed by repeating its first
  // point, giving five points.
  const vd::ui::Point a = ClientToChart({0, 0});
  const vd::ui::Point b = ClientToChart({client_.cx, client_.cy});
  return {{double(a.x), double(a.y)},
          {double(b.x), double(a.y)},
          {double(b.x), double(b.y)},
          {double(a.x), double(b.y)},
          {double(a.x), double(a.y)}};
}

bool COstrelView::DownloadArea(const std::vector<PlanePoint>& polygon) {
  if (!chart_) return false;
  // A chunk-store chart downloads the area straight into itself. Any other chart has the area
  // offered to the map shop, and this path always returns false.
  if (IsDownloadableChart()) return DownloadChunks(polygon, 0);
  std::vector<GeoPoint> area;
  // Without a georeference the area stays empty, and the map shop is still run with no points.
  if (chart_->HasGeoreference()) {
    for (const PlanePoint& p : polygon) {
      GeoPoint point;
      chart_->PixelToLatLon(p.x, p.y, point.lat, point.lon);
      area.push_back(point);
    }
  }
  ChooseMapsForArea(area, true);
  return false;
}

void COstrelView::ChooseMapsForArea(const std::vector<GeoPoint>& points, bool download) {
  const std::vector<std::string> chosen = document_.RunMapShop(points, GetChartPath());
  if (chosen.empty()) return;
  SavePlaceForCentre();
  std::vector<std::pair<double, double>> lon_lat;
  // Only an area with more than two points is passed on for download. Otherwise charts are chosen
  // but nothing is downloaded.
  if (download && points.size() > 2) {
    for (const GeoPoint& point : points) lon_lat.emplace_back(point.lon, point.lat);
  }
  std::string to_open;
  for (const std::string& path : chosen) {
    const COldChartOutline* outline = document_.FindOrAddChartOutline(path);
    if (!outline) continue;
    const bool downloadable = outline->IsChunkStore();
    // The first chosen chart is opened unless a chunk-store chart follows, in which case the last
    // chunk-store chart wins. For example, with [A plain, B chunk, C plain], B is opened.
    if (to_open.empty() || downloadable) to_open = outline->chart_path;
    // The views showing the chart let go of it meanwhile and open it again afterwards.
    if (downloadable && !lon_lat.empty()) {
      DownloadMapData(window_.DialogOwner(), outline->chart_path, lon_lat, true, 0);
    }
  }
  if (!to_open.empty() && to_open != GetChartPath()) OpenOtherChart(to_open);
}

bool COstrelView::DownloadChunks(const std::vector<PlanePoint>& polygon, double corridor_m) {
  if (!IsDownloadableChart()) return false;
  const std::string path = GetChartPath();
  // The chart is parked so that no tile thread holds it while the download writes to it. Its place
  // is saved, and its path is remembered for reopening.
  ParkChart();
  // An empty polygon, as the whole-map command sends, is passed through unchanged. The flag is
  // true when no corridor width was given.
  const int result = DownloadMapDataPixels(window_.DialogOwner(), path, polygon,
                                           corridor_m <= 0, corridor_m);
  // The program's hooks reopen the views of the chart; without them this view does.
  if (!parked_chart_.empty()) ReopenParkedChart();
  return result == kMapDataComplete;
}

double COstrelView::RouteCorridorMetres() const {
  if (!chart_) return 0;
  const vd::ui::Point at = ClientToChart(anchor_);
  // For example, a scale of 0.01 at the anchor gives 0.01 × 1852 × 2000 = 37040 metres each side.
  return chart_->ScaleAtPixel(at.x, at.y) * kMetresPerNm * kCorridorPixels;
}

bool COstrelView::DownloadRouteData(const std::vector<std::pair<double, double>>& lon_lat,
                                    bool polygon) {
  if (!IsDownloadableChart() || lon_lat.empty()) return false;
  std::vector<PlanePoint> points;
  for (const auto& [lon, lat] : lon_lat) {
    PlanePoint p;
    // The pairs arrive as lon, lat, but the conversion takes lat first.
    chart_->LatLonToPixelF(lat, lon, p.x, p.y);
    points.push_back(p);
  }
  // An enclosed route is handled as an area through DownloadArea, so a chart that is not a chunk
  // store reaches the map shop. A corridor goes to DownloadChunks with a width taken from the
  // current scale.
  return polygon ? DownloadArea(points) : DownloadChunks(points, RouteCorridorMetres());
}

void COstrelView::GetDefaultElevation() {
  CAppCommon* app = CAppCommon::Instance();
  const std::string path = GetChartPath();
  if (!app || path.empty()) return;
  // Asked of the server again, whatever an earlier answer was; the download shows its progress.
  const std::string name = GetPathTitle(path);
  const std::string found = app->DownloadOfflineData(path, name, "qed", true);
  // The elevation file is the one named as the data found, with the extension ".qed".
  const std::string qed = found.empty() ? found : ReplaceFileExtension(found, ".qed");
  if (!IsNotFolder(qed)) {
    ShowMessageBox(window_.DialogOwner(), "Elevation Data",
                   "No elevation data was found for " + name + ".");
    return;
  }
  // The file opened is the one found, and qed is used only to report a failure.
  if (!app->OpenElevationFile(found)) {
    // The reader tells why a file it read holds no heights (a download cut short, say); one
    // that can't be opened at all is told here. One message either way.
    vd::os::File file;
    if (!file.Open(qed, vd::os::File::Mode::Read)) {
      // errno is read at once, before building and showing the message can change it.
      const int error = errno;
      ShowMessageBox(window_.DialogOwner(), "Elevation Data",
                     "Cannot open elevation file: " + qed + "\n" + std::strerror(error) + ".");
    }
    return;
  }
  InvalidateAll();
  // Heights can now appear, so the view and the readout at the pointer are refreshed.
  UpdateCursorAtPointer();
}

void COstrelView::ParkChart() {
  const std::string path = GetChartPath();
  // With no chart open nothing is parked, and parked_chart_ keeps whatever it held.
  if (path.empty()) return;
  SavePlaceForCentre();
  ReloadChart();
  StopThreads();
  parked_chart_ = path;
}

void COstrelView::ReopenParkedChart() {
  // The path is cleared before the chart is opened, so a nested call cannot open it twice.
  const std::string path = std::exchange(parked_chart_, std::string());
  if (!path.empty()) OpenChartFile(path);
}

// ---- Area export ----

bool COstrelView::ExportMapArea(const std::vector<PlanePoint>& polygon, const std::string& target,
                                const std::string& title, const ChartFileTask& task) {
  // A polygon needs at least three points to enclose an area.
  if (!chart_ || polygon.size() < 3) return false;
  namespace fs = std::filesystem;
  const fs::path source = GetChartPath();
  std::error_code error;
  // Both paths are normalised before comparing, so a target reached by another spelling of the
  // source path is still refused.
  if (fs::weakly_canonical(source, error) == fs::weakly_canonical(target, error)) {
    task.Error("The new map can't replace the map it is cut from.");
    return false;
  }
  // No tile job may read the chart while it is copied.
  FlushTiles();
  if (!chart_->ExtractArea(polygon, target, task)) return false;
  if (!title.empty()) {
    QctHeaderPatch patch;
    // The title is written into the new chart's header. A failure to open or commit the header
    // fails the whole export, even though the chart was extracted.
    if (!patch.Open(target)) return false;
    patch.WriteText(kQctTitle, title);
    if (!patch.Commit()) return false;
  }
  fs::path companion = target;
  bool copied = true;
  // Each companion beside the source, sharing its stem, is copied beside the target, and missing
  // ones are skipped.
  for (const char* extension : {".qed", ".vdq"}) {
    fs::path from = source;
    from.replace_extension(extension);
    companion.replace_extension(extension);
    // The copy comes before the &&, so each extension is tried even after an earlier one failed.
    copied = CopyIfPresent(from, companion) && copied;
  }
  if (!copied) task.Error("Failed to copy map");
  return copied;
}

// ---- Commands ----

namespace {

// These are local command ids used by the update and execute handlers below.
constexpr int kCmdDownloadWholeMap = 33703;
constexpr int kCmdDownloadWindow = 33658;
constexpr int kCmdAutoDownload = 33653;
constexpr int kCmdDownloadAlongRoute = 33704;
constexpr int kCmdDownloadEnclosed = 33705;
constexpr int kCmdGetDefaultElevation = 33708;

}  // namespace

bool COstrelView::UpdateNavigationCommand(int id, CCmdUI& ui) {
  // Each maps-at-cursor entry is enabled unless it is the open chart, which is shown checked
  // instead. Ids past the end of the list are neither enabled nor checked.
  if (CommandIdInRange(id, kCmdMapsAtCursorFirst, kMaxMapsAtCursor)) {
    const size_t n = static_cast<size_t>(id - kCmdMapsAtCursorFirst);
    ui.enabled = n < maps_at_cursor_.size() && !maps_at_cursor_[n].current;
    ui.checked = n < maps_at_cursor_.size() && maps_at_cursor_[n].current;
    return true;
  }
  const CObjRoute* route = dynamic_cast<const CObjRoute*>(CurrentObject());
  switch (id) {
    case kCmdBack:
      ui.enabled = CanGoBack();
      return true;
    case kCmdForward:
      ui.enabled = CanGoForward();
      return true;
    case kCmdScaleIn:
    case kCmdScaleOut:
    case kCmdLargerScaleMap:
    case kCmdSmallerScaleMap:
    case kCmdSameScaleMap:
      ui.enabled = chart_ != nullptr;
      return true;
    case kCmdLockOnGps:
    case kCmdLockOnGpsToolbar: {
      const CObjCurrentPosition* gps = GpsObject();
      // Lock-on stays enabled while it is on, so it can always be turned off. Turning it on needs
      // a valid position and a georeferenced chart.
      ui.enabled = lock_on_ || (gps && gps->valid && HasGeoreferencedChart());
      ui.checked = lock_on_;
      return true;
    }
    case kCmdAlternateOutline:
      ui.enabled = true;
      ui.checked = ShowAlternateOutline();
      return true;
    case kCmdDownloadWholeMap:
    case kCmdDownloadWindow:
      ui.enabled = IsDownloadableChart();
      return true;
    case kCmdAutoDownload: {
      auto* chart3 = dynamic_cast<COldQuickChart3*>(chart_.get());
      ui.enabled = chart3 != nullptr;
      ui.checked = chart3 && chart3->auto_download().value != 0;
      return true;
    }
    case kCmdDownloadAlongRoute:
    case kCmdDownloadEnclosed:
      // A route needs at least two points for either download.
      ui.enabled = IsDownloadableChart() && route && route->points().size() > 1;
      return true;
    case kCmdGetDefaultElevation:
      ui.enabled = chart_ != nullptr;
      return true;
    default:
      // Returning false leaves the command to other handlers.
      return false;
  }
}

bool COstrelView::OnNavigationCommand(int id) {
  if (CommandIdInRange(id, kCmdMapsAtCursorFirst, kMaxMapsAtCursor)) {
    const size_t n = static_cast<size_t>(id - kCmdMapsAtCursorFirst);
    // Ids past the end of the list are swallowed without doing anything.
    if (n < maps_at_cursor_.size()) OpenOtherChart(maps_at_cursor_[n].chart_path);
    return true;
  }
  switch (id) {
    case kCmdBack:
      OnBack();
      return true;
    case kCmdForward:
      OnForward();
      return true;
    case kCmdScaleIn:
    case kCmdScaleOut:
      // Scale in and out search at the window centre and remember it as the cursor pixel. The
      // three map commands below search at whatever cursor_chart_ last held.
      cursor_chart_ = ClientToChart(ClientCentre());
      OpenOtherChart(FindMapAt(id == kCmdScaleIn ? MapChoice::kLarger : MapChoice::kSmaller,
                               cursor_chart_));
      return true;
    case kCmdLargerScaleMap:
    case kCmdSmallerScaleMap:
    case kCmdSameScaleMap:
      OpenOtherChart(FindMapAt(id == kCmdLargerScaleMap    ? MapChoice::kLarger
                               : id == kCmdSmallerScaleMap ? MapChoice::kSmaller
                                                           : MapChoice::kSame,
                               cursor_chart_));
      return true;
    case kCmdLockOnGps:
    case kCmdLockOnGpsToolbar:
      ToggleLockOn();
      return true;
    case kCmdAlternateOutline:
      SetShowAlternateOutline(!ShowAlternateOutline());
      // Every chart view of the document is redrawn, not just this one.
      for (CDocView* view : document_.GetChartViews()) {
        if (auto* chart_view = dynamic_cast<COstrelView*>(view)) chart_view->InvalidateAll();
      }
      return true;
    case kCmdDownloadWholeMap:
      DownloadChunks({}, 0);
      return true;
    case kCmdDownloadWindow:
      DownloadArea(WindowPolygon());
      return true;
    case kCmdAutoDownload:
      if (auto* chart3 = dynamic_cast<COldQuickChart3*>(chart_.get())) {
        int& automatic = chart3->auto_download().value;
        // Any value other than 0 turns the setting off. Cached tiles are flushed so they are drawn
        // again under the new setting.
        automatic = automatic == 0 ? 1 : 0;
        FlushTiles();
        InvalidateAll();
      }
      return true;
    case kCmdDownloadAlongRoute:
    case kCmdDownloadEnclosed: {
      const auto* route = dynamic_cast<const CObjRoute*>(CurrentObject());
      // Without a selected route the command is still reported as handled.
      if (!route) return true;
      std::vector<std::pair<double, double>> lon_lat;
      for (const CObjWaypoint* mark : route->points())
        lon_lat.emplace_back(mark->position.lon, mark->position.lat);
      DownloadRouteData(lon_lat, id == kCmdDownloadEnclosed);
      return true;
    }
    case kCmdGetDefaultElevation:
      GetDefaultElevation();
      return true;
    default:
      return false;
  }
}
