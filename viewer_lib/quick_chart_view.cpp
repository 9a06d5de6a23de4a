/*
 * Shows one open chart at a zoom level, turns gestures, wheel and size changes into pans and level
 * changes, picks and downloads charts from the current catalogue, draws chart tiles with the
 * overlay layers on top, and saves and restores where it was looking. Screen and chart pixels are
 * linked through factor_ and offset_x_/offset_y_: screen x = (chart x − offset_x_) × factor_.
 * centre_lat_, centre_lon_ and scale_ survive chart changes, so the next chart can be placed at
 * the same place and scale. busy_ is set while a chart opens or a package downloads, and it stops
 * taps and drawing. An open goes through OpenChartByPath, then OpenChartFile, then a completion
 * chain that ends in OnChartOpened, which copies the georeference and calls ChooseZoom.
 */
#include "viewer_lib/quick_chart_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <stdio.h>
#include <fcntl.h>

#include "charts/chart_outline.h"
#include "charts/vdpkg_file.h"
#include "core/key_value_file.h"
#include "core/path_utils.h"
#include "core/standard_folders.h"
#include "core/string_utils.h"
#include "core/completion_callback.h"
#include "core/ui/background_download.h"
#include "core/url_utils.h"
#include "overlays/model/mark_manager.h"
#include "platform/ui/message_box.h"
#include "viewer_lib/overlay_gpx_file.h"
#include "charts/map_store_query.h"
#include "charts/quick_chart_header.h"
#include "core/persistant_data.h"
#include "core/serializable_stream.h"
#include "core/time_utils.h"
#include "core/ui/message_boxes.h"
#include "geodesy/default_units.h"
#include "geodesy/degree_length.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "viewer_lib/chart_catalogue.h"

namespace {

// The view that last took a touch no layer claimed; the destructor clears it so it never points at
// a destroyed view.
CQuickChartView* current_view = nullptr;

// Above this drag speed is measured (seconds since the touch went down).
constexpr double kVelocityDelay = 0.1;
// Pinch factors at which a gesture zooms by a level, and where it snaps.
constexpr float kPinchZoomIn = 1.75f;
// A pinch that ends below this factor while the view is at or one below its coarsest level tries
// the catalogue's next chart instead.
constexpr float kPinchNextChart = 0.7f;
// Room around ZoomToRect's box: 1.5 x the box, in nautical miles per pixel.
constexpr double kZoomToRectRoom = 1.5 / 1852.0;
// The scale shown at the default position when no chart covers the fix.
constexpr double kDefaultPositionScale = 0.18274;
// A fix this close to (0, 0) is a receiver that knows nothing yet.
constexpr double kNullIsland = 0.001;

// 2^-level as the view keeps it: exact for every level in range.
float FactorOf(int level) {
  // Negative levels magnify and positive ones reduce: level 2 gives 64/256 = 0.25, and level -2
  // gives 1024/256 = 4.
  return level >= 0 ? float(256 >> level) / 256.0f : float(256 << -level) / 256.0f;
}

// The view's scale is the chart's scale at a pixel times 2^level, so each level up doubles it.
double Pow2(int level) { return std::ldexp(1.0, level); }

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

CQuickChartView::CQuickChartView() = default;

CQuickChartView::~CQuickChartView() {
  // Release runs first; after it, the static pointers are cleared so that neither Current() nor
  // the overlay list can return this object.
  Release();
  if (current_view == this) current_view = nullptr;
  if (COverlayListView::Current() == this) COverlayListView::SetCurrent(nullptr);
}

CQuickChartView* CQuickChartView::Current() { return current_view; }

bool CQuickChartView::ChartOpen() const { return chart() != nullptr && chart()->IsOpened(); }

// A chart that is still opening counts as ready, so callers do not start a second open while one
// is pending.
bool CQuickChartView::IsChartReady() const { return ChartOpen() || busy_; }

std::string CQuickChartView::ChartFileName() const {
  return chart() != nullptr ? chart()->path() : std::string();
}

// Every offset calculation divides by factor_, so level_ and factor_ are only ever changed
// together, here.
void CQuickChartView::SetLevel(int level) {
  level_ = level;
  factor_ = FactorOf(level);
}

void CQuickChartView::Invalidate() {
  if (invalidate_callback()) invalidate_callback()();
}

void CQuickChartView::Update() {
  Invalidate();
  for (const auto& layer : layers_) layer->Invalidate();
}

void CQuickChartView::ReprojectLayers() {
  for (const auto& layer : layers_) layer->Reproject(georef_.valid ? &georef_ : nullptr);
}

CScreenTransform CQuickChartView::LayerTransform() const {
  CScreenTransform transform(-level_, offset_x_, offset_y_);  // a magnification
  transform.scale = factor_;
  constexpr float kMargin = 50;
  const float width = float(client_.right - client_.left);
  const float height = float(client_.bottom - client_.top);
  // The visible box is in chart pixels, with a 50-screen-pixel margin on each side. floor and ceil
  // are used so that a chart pixel only partly on screen still counts.
  transform.visible = {int(std::floor(ChartX(-kMargin))), int(std::floor(ChartY(-kMargin))),
                       int(std::ceil(ChartX(width + kMargin))),
                       int(std::ceil(ChartY(height + kMargin)))};
  return transform;
}

bool CQuickChartView::InsideClient(float x, float y) const {
  return x >= 0 && y >= 0 && x < float(client_.right - client_.left) &&
         y < float(client_.bottom - client_.top);
}

// ---- Mapping ----

bool CQuickChartView::ScreenToLatLon(float x, float y, double& lat, double& lon) const {
  // lat and lon are written even when the georeference is not valid; only the return value says
  // whether they mean anything.
  const auto [la, lo] = georef_.PixelToLatLon(ChartX(x), ChartY(y));
  lat = la;
  lon = lo;
  return georef_.valid;
}

bool CQuickChartView::LatLonToScreen(double lat, double lon, float& x, float& y) const {
  const auto [px, py] = georef_.LatLonToPixel(lat, lon);
  // With offset_x_ 100 and factor_ 0.5 (level 1), chart pixel 300 lands at screen x (300 − 100) ×
  // 0.5 = 100.
  x = float((px - offset_x_) * factor_);
  y = float((py - offset_y_) * factor_);
  return georef_.valid;
}

bool CQuickChartView::GetCentre(double& lat, double& lon) const {
  if (!ChartOpen()) return false;
  return ScreenToLatLon(centre_x_, centre_y_, lat, lon);
}

bool CQuickChartView::GetGpsPosition(double& lat, double& lon) const {
  lat = gps_lat_;
  lon = gps_lon_;
  // Only a latitude below 90 counts as a known position; a value of 90 or more stands for none.
  return gps_lat_ < 90;
}

// ---- Opening and closing ----

void CQuickChartView::CopyGeoref(const CQuickChart& chart, ChartViewGeoref& copy) {
  // The copy is reset first so that nothing from the previous chart's georeference survives.
  copy = ChartViewGeoref();
  copy.polynomials = chart.header().georef;
  copy.width = chart.width();
  copy.height = chart.height();
  copy.shift_lat = chart.datum_shift_lat();
  copy.shift_lon = chart.datum_shift_lon();
  // The reference longitude is taken at the chart's middle pixel.
  copy.reference_lon = copy.PixelToLatLon(copy.width / 2.0, copy.height / 2.0).second;
  copy.valid = chart.header().HasGeoreference();
}

// Records the place and scale under the screen centre so that another chart can be opened at the
// same spot. When the centre maps to a non-finite place, the old values are kept. At level 2 the
// stored scale is four times the chart's own scale there.
void CQuickChartView::UpdateCentre() {
  if (!ChartOpen()) return;
  const double x = ChartX(centre_x_), y = ChartY(centre_y_);
  const auto [lat, lon] = georef_.PixelToLatLon(x, y);
  if (!Finite(lat) || !Finite(lon)) return;
  centre_lat_ = lat;
  centre_lon_ = lon;
  scale_ = georef_.polynomials.ScaleAt(x, y) * Pow2(level_);
}

double CQuickChartView::ScaleAtCentre() const {
  if (!ChartOpen() || busy_) return 0;
  return chart()->ScaleAt(ChartX(centre_x_), ChartY(centre_y_)) * Pow2(level_);
}

// Picks the level whose scale is nearest to scale_ at the remembered centre and puts that place at
// the screen centre. r is the chart's scale there divided by scale_. While r is above 1.5 the
// level goes down and r halves; while r is below 0.75 the level goes up and r doubles. Example: r
// = 0.25 gives level 1 with r = 0.5, then level 2 with r = 1, so level 2 when max_level_ allows
// it. When the centre is off the chart, the chart's middle is shown at level max_level_ − 1.
void CQuickChartView::ChooseZoom() {
  bool placed = false;
  if (ChartOpen() && centre_lat_ < 90) {
    const auto [px, py] = georef_.LatLonToPixel(centre_lat_, centre_lon_);
    if (Finite(px) && Finite(py) && px >= 0 && py >= 0 && px < chart_width() &&
        py < chart_height()) {
      const int x = int(px), y = int(py);
      int level = 0;
      if (scale_ != 0) {
        double r = georef_.polynomials.ScaleAt(x, y) / scale_;
        while (r > 1.5 && level > kMinLevel) {
          --level;
          r *= 0.5;
        }
        while (r < 0.75 && level < max_level_) {
          ++level;
          r *= 2;
        }
      }
      SetLevel(level);
      // Offsets are set so that chart pixel (x, y) lands on the screen centre at the new factor.
      offset_x_ = float(x - centre_x_ / factor_);
      offset_y_ = float(y - centre_y_ / factor_);
      placed = true;
    }
  }
  if (!placed) {
    SetLevel(max_level_ - 1);
    offset_x_ = float(chart_width() / 2.0 - centre_x_ / factor_);
    offset_y_ = float(chart_height() / 2.0 - centre_y_ / factor_);
  }
  Update();
}

void CQuickChartView::OpenChartByPath(QWidget* window, const std::string& path,
                                      bool update_first) {
  if (window != nullptr) owner_ = window;
  // Asking again for the chart that is already open only fits the zoom again to the remembered
  // centre and scale.
  if (!path.empty() && path == ChartFileName()) {
    ChooseZoom();
    return;
  }
  // update_first records the current centre before the chart closes, so the new chart opens at the
  // same place.
  if (update_first) UpdateCentre();
  if (ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current()) {
    catalogue->SetOpenChart(nullptr);
  }
  CloseChartFile();
  // busy_ stays set until OnChartOpened finishes, or until the fallback open it starts finishes.
  busy_ = true;
  requested_path_ = path;
  CCompletionCallback opened;
  opened.Register(life_, [this](int result) { return OnChartOpened(result); });
  const int result = OpenChartFile(window, path);
  // The open's result is handed to the completion chain, which ends in OnChartOpened.
  CCompletionCallback::SetChainedResult(result);
  RunPendingCallbacks(opened);
}

int CQuickChartView::OpenChartFile(QWidget* window, const std::string& path) {
  if (window != nullptr) owner_ = window;
  CloseChartFile();
  // A chart object that exists but did not open is closed here, and the chain's result is turned
  // into -1.
  open_check_.Register(life_, [this](int result) {
    if (chart() != nullptr && !chart()->IsOpened()) {
      CloseChartFile();
      return -1;
    }
    return result;
  });
  return SetChart(path);
}

int CQuickChartView::OnChartOpened(int result) {
  ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
  const auto forget_requested = [&] {
    if (catalogue == nullptr) return;
    if (CChartOutline* record = catalogue->Find(requested_path_)) catalogue->Remove(record);
  };
  if (chart() == nullptr) {
    forget_requested();
    result = -1;
  } else if (result == 0) {
    if (ChartOpen()) {
      CopyGeoref(*chart(), georef_);
      ReprojectLayers();
      current_path_ = ChartFileName();
      // Charts whose header carries the online flag may go up to level 2; other charts may go up
      // to level 3.
      max_level_ = (chart()->header().flags & kQctFlagOnline) != 0 ? 2 : 3;
      ChooseZoom();
      CChartOutline* record = catalogue ? catalogue->FindOrAddEntry(current_path_) : nullptr;
      if (catalogue) catalogue->SetOpenChart(record);
      // Following a position the new chart does not show makes no sense.
      if (following_ && gps_lat_ < 90 && record && !record->ContainsPoint(gps_lat_, gps_lon_)) {
        following_ = false;
      }
      if (opened_callback_) opened_callback_(owner_);
    } else {
      result = -1;
    }
  }
  // On failure the previous chart is reopened, provided it differs from the one asked for and
  // still exists on disk. current_path_ is cleared first, so if that reopen fails too, there is no
  // previous chart left and no loop. The early return leaves busy_ to the reopen.
  if (!ChartOpen()) {
    const std::string previous = current_path_;
    if (requested_path_ != previous && !previous.empty() && vd::os::FileExists(previous)) {
      current_path_.clear();
      OpenChartByPath(nullptr, previous, false);
      return result;
    }
    // A path that could not be opened is removed from the catalogue so it is not offered again.
    forget_requested();
  }
  busy_ = false;
  return result;
}

void CQuickChartView::StopChart() {
  // busy_ is left set, so drawing and taps stay idle until ReloadChart clears it.
  busy_ = true;
  UpdateCentre();
  if (ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current()) {
    catalogue->SetOpenChart(nullptr);
  }
  CloseChartFile();
}

void CQuickChartView::ReloadChart(QWidget* window, const std::string& path) {
  // busy_ is cleared first; an empty path reopens the chart last shown.
  busy_ = false;
  OpenChartByPath(window ? window : owner_, path.empty() ? current_path_ : path, false);
}

// ---- Showing places ----

bool CQuickChartView::ShowAt(QWidget* window, double lat, double lon, double scale) {
  // Latitude must lie in ±90 and longitude in ±400, and exactly (0, 0) is refused. NaN fails the
  // range tests too.
  if (!(lat >= -90 && lat <= 90) || !(lon >= -400 && lon <= 400) || (lat == 0 && lon == 0)) {
    return false;
  }
  if (!Finite(scale) || scale < 0) scale = 0;
  ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
  CChartOutline* best = catalogue ? catalogue->FindBestScaleChart(lat, lon, scale, false) : nullptr;
  centre_lat_ = lat;
  centre_lon_ = lon;
  scale_ = scale;
  // With no chart covering the place, a map store package is downloaded for it, but only when a
  // catalogue exists.
  if (best == nullptr) return catalogue != nullptr && DownloadPackageAt(window, lat, lon, scale);
  OpenChartByPath(window, best->path(), false);
  return true;
}

bool CQuickChartView::DownloadPackageAt(QWidget* window, double lat, double lon, double scale) {
  ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
  const std::string url = MapStore_FindPackageAt(lat, lon);
  if (catalogue == nullptr || url.empty()) return false;
  // busy_ keeps taps and painting off the view during the download, which may run its own UI.
  busy_ = true;
  std::string target;
  const bool ok = catalogue->DownloadPackage(window, url, target);
  busy_ = false;
  if (ok) {
    if (CChartOutline* best = catalogue->FindBestScaleChart(lat, lon, scale, false)) {
      centre_lat_ = lat;
      centre_lon_ = lon;
      scale_ = scale;
      // The place and scale are stored again just before opening, so ChooseZoom fits the new chart
      // to them.
      OpenChartByPath(window, best->path(), false);
    }
  }
  return true;
}

bool CQuickChartView::ZoomToRect(QWidget* window, const CGeoBounds& box) {
  const double lat = (box.min_lat + box.max_lat) / 2;
  const double lon = (box.min_lon + box.max_lon) / 2;
  const int width = client_.right - client_.left;
  const int height = client_.bottom - client_.top;
  // Each extent is turned to metres (nautical miles × 1852), then into metres per pixel on each
  // axis. The larger of the two is used, so the whole box fits. Example: 11112 m north–south over
  // 600 pixels gives 18.52 m per pixel; × 1.5/1852 gives a scale of 0.015.
  const double east_west = (box.max_lon - box.min_lon) * LonDegreeLength(lat) * 1852.0;
  const double north_south = (box.max_lat - box.min_lat) * LatDegreeLength(lat) * 1852.0;
  const double across = width > 0 ? east_west / width : 0;
  const double down = height > 0 ? north_south / height : 0;
  following_ = false;
  return ShowAt(window, lat, lon, std::max(across, down) * kZoomToRectRoom);
}

// A positive direction gives the catalogue's next chart at the centre, a negative one the previous
// chart. Zero, no catalogue or no open chart gives none.
CChartOutline* CQuickChartView::NeighbourChart(int direction) {
  ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
  double lat, lon;
  if (catalogue == nullptr || direction == 0 || !GetCentre(lat, lon)) return nullptr;
  return direction > 0 ? catalogue->NextChartAt(lat, lon) : catalogue->PrevChartAt(lat, lon);
}

bool CQuickChartView::OpenCatalogueChart(CChartOutline* record) {
  if (record == nullptr) return false;
  OpenChartByPath(owner_, record->path(), true);
  return true;
}

bool CQuickChartView::SwitchChart(int direction) {
  return OpenCatalogueChart(NeighbourChart(direction));
}

bool CQuickChartView::OpenMapAtCursor(CChartOutline* entry) {
  if (entry == nullptr || busy_) return false;
  OpenChartByPath(owner_, entry->path(), true);
  // True only when the asked-for chart is now the open one.
  return ChartFileName() == entry->path();
}

bool CQuickChartView::CentreOnPosition(QWidget* window, double lat, double lon) {
  if (busy_) return false;
  bool covered = false;
  // Coverage is tested against the catalogue's outline of the open chart when it has one,
  // otherwise against the chart's pixel bounds.
  if (ChartOpen()) {
    ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
    CChartOutline* record = catalogue ? catalogue->open_chart() : nullptr;
    if (record != nullptr) {
      covered = record->ContainsPoint(lat, lon);
    } else {
      const auto [px, py] = georef_.LatLonToPixel(lat, lon);
      covered = px >= 0 && py >= 0 && px < chart_width() && py < chart_height();
    }
  }
  if (covered) {
    const auto [px, py] = georef_.LatLonToPixel(lat, lon);
    // The position is placed at the follow point rather than at the centre, so a follow point the
    // user dragged elsewhere keeps its spot.
    offset_x_ = float(px - follow_x_ / factor_);
    offset_y_ = float(py - follow_y_ / factor_);
    Update();
    return true;
  }
  // A position outside the open chart opens the best chart there at the current scale.
  return ShowAt(window, lat, lon, ScaleAtCentre());
}

// ---- Gestures ----

void CQuickChartView::OnTouchDown(float x, float y) {
  last_x_ = x;
  last_y_ = y;
  touch_down_ = true;
  touch_layer_ = nullptr;
  double lat = 0, lon = 0;
  ScreenToLatLon(x, y, lat, lon);
  const CScreenTransform transform = LayerTransform();
  // Layers in view get the touch first. A layer that claims it becomes touch_layer_, and the view
  // then neither becomes current nor restarts its touch timer.
  for (const auto& layer : layers_) {
    if (layer->InRange(transform) && layer->OnTouch(x, y, {lat, lon})) {
      touch_layer_ = layer.get();
      return;
    }
  }
  current_view = this;
  COverlayListView::SetCurrent(this);
  touch_time_ = GetSystemTimeSeconds();
}

bool CQuickChartView::OnTap(float x, float y) {
  double lat = 0, lon = 0;
  const bool placed = ScreenToLatLon(x, y, lat, lon);
  const CScreenTransform transform = LayerTransform();
  // Layers in view get the tap first. Otherwise, a tap outside the open chart's outline opens the
  // best chart at that spot at the current scale.
  for (const auto& layer : layers_) {
    if (layer->InRange(transform) && layer->OnTap(x, y, {lat, lon})) {
      Invalidate();
      return true;
    }
  }
  if (!placed || busy_) return false;
  ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
  CChartOutline* open = catalogue ? catalogue->open_chart() : nullptr;
  // A tap inside the open chart's outline, or with no catalogue, does nothing.
  if (catalogue == nullptr || (open != nullptr && open->ContainsPoint(lat, lon))) return false;
  CChartOutline* best = catalogue->FindBestScaleChart(lat, lon, ScaleAtCentre(), false);
  if (best == nullptr || best->path() == ChartFileName()) return false;
  centre_lat_ = lat;
  centre_lon_ = lon;
  // scale_ is stored so that ChooseZoom keeps the same scale on the new chart.
  scale_ = ScaleAtCentre();
  OpenChartByPath(owner_, best->path(), false);
  return true;
}

void CQuickChartView::OnDrag(float x, float y) {
  if (!touch_down_) return;
  if (level_ < 0) {
    // Magnified, the view moves in whole chart pixels.
    const float step = float(1 << -level_);
    x = std::floor(x / step) * step;
    y = std::floor(y / step) * step;
  }
  const float dx = x - last_x_, dy = y - last_y_;
  // elapsed counts from the touch going down, not from the previous drag. The newest step is
  // scaled to a movement per 0.1 s: 20 pixels after 0.4 s gives 5.
  const double elapsed = GetSystemTimeSeconds() - touch_time_;
  if (elapsed >= kVelocityDelay) {
    velocity_x_ = dx * kVelocityDelay / elapsed;
    velocity_y_ = dy * kVelocityDelay / elapsed;
  }
  Pan(dx, dy);
  last_x_ = x;
  last_y_ = y;
}

void CQuickChartView::Pan(float dx, float dy) {
  // Offsets are in chart pixels, so the screen distance is divided by factor_. The follow point
  // moves with the map, and following stops once it leaves the client area.
  offset_x_ -= dx / factor_;
  offset_y_ -= dy / factor_;
  if (following_) {
    follow_x_ += dx;
    follow_y_ += dy;
    if (!InsideClient(follow_x_, follow_y_)) following_ = false;
  }
  Update();
}

void CQuickChartView::ZoomBy(int step) {
  const int level = level_ + step;
  // A zero step, or a level outside kMinLevel..max_level_, leaves the view unchanged.
  if (step == 0 || level < kMinLevel || level > max_level_) return;
  const double chart_x = ChartX(last_x_), chart_y = ChartY(last_y_);
  const double follow_chart_x = ChartX(follow_x_), follow_chart_y = ChartY(follow_y_);
  SetLevel(level);
  // The chart point under last_x_/last_y_ stays under it. Going from level 0 to level 1 with
  // last_x_ 100 over chart x 500 gives offset 500 − 100/0.5 = 300, and (500 − 300) × 0.5 = 100
  // again.
  offset_x_ = float(chart_x - last_x_ / factor_);
  offset_y_ = float(chart_y - last_y_ / factor_);
  if (level < 0) {
    // Magnified views stand on whole chart pixels, as the tiles are drawn.
    offset_x_ = std::round(offset_x_);
    offset_y_ = std::round(offset_y_);
  }
  if (following_) {
    // The follow point is worked out again from its chart position, so the followed place stays
    // under it.
    follow_x_ = float((follow_chart_x - offset_x_) * factor_);
    follow_y_ = float((follow_chart_y - offset_y_) * factor_);
  }
  Update();
}

void CQuickChartView::OnPinch(float x, float y, float value) {
  // The first event with a positive value only starts the gesture; later ones are measured against
  // that starting value.
  if (pinch_start_ == 0) {
    if (!(value > 0)) return;
    last_x_ = x;
    last_y_ = y;
    touch_down_ = true;
    touch_time_ = GetSystemTimeSeconds();
    pinch_start_ = value;
    pinch_accumulated_ = 1.0f;
    pinch_factor_ = 1.0f;
    return;
  }
  OnDrag(x, y);
  if (!(value > 0)) return;
  // pinch_accumulated_ holds the levels already taken during this pinch. Example: the value rises
  // to 4 times the start, so the factor is 2. Since 2 > 1.75, the view zooms in one level, the
  // factor becomes 1 and the accumulated value 0.5.
  pinch_factor_ = std::sqrt(value / pinch_start_) * pinch_accumulated_;
  while (pinch_factor_ > kPinchZoomIn && level_ > kMinLevel) {
    pinch_factor_ *= 0.5f;
    pinch_accumulated_ *= 0.5f;
    ZoomBy(-1);
  }
  Invalidate();
}

bool CQuickChartView::OnlyChartFullyMagnified() const {
  ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
  return catalogue != nullptr && catalogue->charts().size() == 1 && level_ == kMinLevel;
}

void CQuickChartView::OnPinchEnd() {
  pinch_start_ = 0;
  touch_down_ = false;
  if (Settings().change_scale_by_zooming) {
    CChartOutline* next = nullptr;
    // Tries a neighbouring chart first, when the setting allows it: the next chart for a pinch out
    // at the coarse end, the previous chart for a strong pinch in while magnified.
    if (pinch_factor_ < kPinchNextChart && level_ >= max_level_ - 1) {
      next = NeighbourChart(1);
    } else if (pinch_factor_ > kPinchZoomIn && level_ < 0) {
      next = NeighbourChart(-1);
    }
    if (OpenCatalogueChart(next)) {
      Invalidate();
      return;
    }
    if (OnlyChartFullyMagnified()) ShowHint(kMoreMapsHint);
  }
  // Snaps the leftover factor to whole levels. Example: factor 0.3 at level 0 with max_level_ 3
  // becomes 0.6 at level 1 and then 1.2 at level 2, where the loop stops.
  if (pinch_factor_ <= 1) {
    while (pinch_factor_ < 0.99f && level_ < max_level_) {
      pinch_factor_ *= 2;
      pinch_accumulated_ *= 2;
      ZoomBy(1);
    }
    pinch_factor_ = std::max(pinch_factor_, 0.5f);
  } else {
    while (pinch_factor_ > 1.01f && level_ > kMinLevel) {
      pinch_factor_ *= 0.5f;
      pinch_accumulated_ *= 0.5f;
      ZoomBy(-1);
    }
    pinch_factor_ = std::min(pinch_factor_, 2.0f);
  }
  Invalidate();
}

void CQuickChartView::ZoomStep(int direction, const vd::ui::Point* at) {
  pinch_start_ = 0;
  touch_down_ = false;
  // The zoom anchor is the follow point while following, else the given point, else the screen
  // centre.
  if (following_) {
    last_x_ = follow_x_;
    last_y_ = follow_y_;
  } else if (at != nullptr) {
    last_x_ = float(at->x);
    last_y_ = float(at->y);
  } else {
    last_x_ = centre_x_;
    last_y_ = centre_y_;
  }
  if (Settings().change_scale_by_zooming) {
    CChartOutline* next = nullptr;
    // direction 1 or more moves to a coarser level; a negative direction magnifies.
    if (direction >= 1 && level_ >= max_level_ - 1) {
      next = NeighbourChart(1);
    } else if (direction < 0 && level_ < 0) {
      next = NeighbourChart(-1);
    }
    if (OpenCatalogueChart(next)) {
      Invalidate();
      return;
    }
    // Zooming in on the only chart when it is already fully magnified only shows the hint.
    if (direction < 0 && OnlyChartFullyMagnified()) {
      ShowHint(kMoreMapsHint);
      return;
    }
  }
  if (direction < 0 && level_ > kMinLevel) {
    pinch_factor_ *= 0.75f;
    ZoomBy(-1);
  } else if (direction > 0 && level_ < max_level_) {
    pinch_factor_ *= 1.5f;
    ZoomBy(1);
  }
  Invalidate();
}

void CQuickChartView::OnWheel(float x, float y, int delta) {
  if (delta == 0) return;
  const vd::ui::Point at{int(x), int(y)};
  // A positive wheel delta magnifies at the cursor; a negative delta zooms out.
  ZoomStep(delta > 0 ? -1 : 1, &at);
}

void CQuickChartView::OnSize(int x, int y, int width, int height) {
  const IntRect rect{x, y, x + width, y + height};
  if (rect == client_) return;
  const int old_width = client_.right - client_.left;
  const int old_height = client_.bottom - client_.top;
  // The chart point under the old centre is taken before client_ changes, so it can be placed
  // under the new centre.
  const double centre_chart_x = ChartX(centre_x_), centre_chart_y = ChartY(centre_y_);
  client_ = rect;
  centre_x_ = width / 2.0f;
  centre_y_ = height / 2.0f;
  if (!busy_) {
    double lat, lon;
    if (!following_ || !GetGpsPosition(lat, lon)) {
      offset_x_ = float(centre_chart_x - centre_x_ / factor_);
      offset_y_ = float(centre_chart_y - centre_y_ / factor_);
      if (!InsideClient(follow_x_, follow_y_)) {
        follow_x_ = centre_x_;
        follow_y_ = centre_y_;
      }
    } else {
      // While following a known position, the follow point keeps its share of the size: 150 of 600
      // wide is 0.25, so 200 of 800. A share outside (0, 1) falls back to the middle.
      float fx = old_width > 0 ? follow_x_ / float(old_width) : 0.5f;
      float fy = old_height > 0 ? follow_y_ / float(old_height) : 0.5f;
      if (!(fx > 0 && fx < 1)) fx = 0.5f;
      if (!(fy > 0 && fy < 1)) fy = 0.5f;
      follow_x_ = fx * float(width);
      follow_y_ = fy * float(height);
      CentreOnPosition(owner_, lat, lon);
    }
  }
  Update();
}

void CQuickChartView::ResetFollow() {
  // Stops any leftover drag velocity and puts the follow point back at the screen centre before
  // following resumes.
  velocity_x_ = velocity_y_ = 0;
  follow_x_ = centre_x_;
  follow_y_ = centre_y_;
  following_ = true;
  double lat, lon;
  if (GetGpsPosition(lat, lon)) CentreOnPosition(owner_, lat, lon);
}

// ---- Files and activity links ----

bool CQuickChartView::OpenFileByType(const std::string& path) {
  // The file's extension picks the handler. A .qct file's folder is added to the catalogue first.
  // A .vdpkg file is refreshed into the catalogue, and the first chart ReadPackageInfo names is
  // opened when it is a .qct.
  if (path.empty() || !vd::os::FileExists(path)) return false;
  if (PathHasExtension(path, "gpx")) return ImportGpxDocument(path);
  if (PathHasExtension(path, "qct")) {
    if (ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current()) {
      catalogue->AddMapFolder(GetPathDirectory(path));
    }
    OpenChartByPath(owner_, path, false);
    return ChartFileName() == path;
  }
  if (PathHasExtension(path, "vdpkg")) {
    ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
    if (catalogue == nullptr || !catalogue->Refresh(owner_, path)) return false;
    const std::string first = ReadPackageInfo(path);
    if (!PathHasExtension(first, "qct")) return true;
    OpenChartByPath(owner_, first, false);
    return ChartFileName() == first;
  }
  const std::string extension = GetPathExtension(path);
  if (extension.empty()) {
    // Named by what it holds, then opened again; an existing file of that name is kept.
    uint8_t head[4] = {};
    vd::os::File file;
    if (!file.Open(path, vd::os::File::Mode::Read) || file.Read(head, 4) != 4) return false;
    file.Close();
    uint32_t magic;
    // The first four bytes are read in the machine's byte order and compared with known tags; a
    // leading '<' is taken as GPX.
    std::memcpy(&magic, head, 4);
    const char* named = magic == 0x9D85823Bu   ? ".dvtf"
                        : magic == 0x319E8613u ? ".vdpkg"
                        : magic == 0x1423D5FFu ? ".qct"
                        : head[0] == '<'       ? ".gpx"
                                               : nullptr;
    if (named == nullptr) return false;
    const std::string renamed = path + named;
    // RENAME_NOREPLACE makes the rename fail instead of overwriting an existing file. Only after
    // the rename succeeds is the file opened again under its new extension.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE) != 0) {
      return false;
    }
    return OpenFileByType(renamed);
  }
  std::string text;
  StringFormat(text, kUnknownTypeText, extension.c_str());
  vd::ui::RunMessageBox(owner_, text, kUnknownTypeCaption, vd::ui::kMbOk | vd::ui::kMbIconWarning);
  return false;
}

bool CQuickChartView::RunActivityCommand(const std::string& verb, const std::string& argument) {
  // "open" and "fetch" take a URL. Without a host, the path is opened as a local file. With a
  // host, the file is downloaded to the KVX base folder (for paths containing "/KVX/") or to the
  // temp folder, then opened.
  if (verb == "open" || verb == "fetch") {
    std::string scheme, host, path;
    SplitUrl(argument, scheme, host, path);
    if (path.empty()) return false;
    if (PathHasExtension(path, "qc3") || PathHasExtension(path, "qed")) {
      // .qc3 and .qed names are mapped to the .qct name before anything is looked up.
      path = ReplacePathExtension(path, "qct");
    }
    if (host.empty()) return OpenFileByType(path);
    const bool is_chart = PathHasExtension(path, "qct");
    const bool package = PathHasExtension(path, "vdpkg");
    ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
    const size_t kvx = path.find("/KVX/");
    std::string target;
    if (kvx != std::string::npos && catalogue != nullptr) {
      const std::string relative = path.substr(kvx + 5);
      // Only names IsSafeName accepts may form the target path; anything else refuses the command.
      if (!CVdPkgFile::IsSafeName(relative)) return false;
      target = ChartFolderCatalogue::GetKvxBaseFolder() + "/" + relative;
    } else {
      const std::string name = GetPathFileName(path);
      if (!CVdPkgFile::IsSafeName(name)) return false;
      target = vd::os::TempFolder() + "/" + name;
    }
    // The open chart is stopped before a chart or package download. The chart is reopened
    // afterwards whether the download succeeded or not.
    if (is_chart || package) StopAndRefresh();
    // A fresh copy replaces the old one only once it has arrived whole.
    if (verb == "fetch" || package || !vd::os::FileExists(target)) {
      vd::os::MakeFolders(GetPathDirectory(target));
      int result = -1;
      CCompletionCallback done;
      // The lambda stores the chain's result, so a failed or cancelled download can be seen once
      // the pending callbacks have run.
      done.Register([&result](int chained) { return result = chained; });
      DownloadWithProgress(owner_, host, path, target, "Downloading file", scheme == "https");
      RunPendingCallbacks(done);
      if (result != 0) {
        if (is_chart || package) ReloadChart();
        return false;
      }
    }
    const bool opened = OpenFileByType(target);
    // Whatever came, the view shows a chart again.
    if (busy_ || chart() == nullptr) ReloadChart();
    return opened;
  }
  // Other verbs read lat, lon, scale and name from a key=value argument; a missing lat or lon is
  // read as 0.
  CKeyValueFile values;
  values.ParseLine(argument);
  const double lat = values.GetDouble("lat", 0.0), lon = values.GetDouble("lon", 0.0);
  if (verb == "view") return ShowAt(owner_, lat, lon, values.GetDouble("scale", 0.0) * 0.00004);
  if (verb == "mark") {
    // A mark first shows its place at the current scale, and is created only when that place is
    // accepted.
    if (!ShowAt(owner_, lat, lon, scale_)) return false;
    return CreateMarkAt(values.GetStringOr("name", "Mark"), lat, lon) != nullptr;
  }
  return false;
}

// ---- Drawing ----

void CQuickChartView::OnDraw(vd::ui::Surface& dc, int x, int y, int width, int height) {
  incomplete_ = false;
  if (chart() == nullptr || busy_) return;
  // The drawn rectangle is widened by display_shift_, and the tiles are fetched that many levels
  // finer.
  const IntRect rect{x, y, x + (width << display_shift_), y + (height << display_shift_)};
  DrawTiles(dc, rect, {int(std::floor(offset_x_)), int(std::floor(offset_y_))},
            level_ - display_shift_, incomplete_);
  if (layers_.empty()) return;
  const CScreenTransform transform = LayerTransform();
  // A runaway number of objects must not stall the paint.
  constexpr int kMaxLayersDrawn = 1000;
  int drawn = 0;
  dc.Save();
  // Layers are drawn with the origin moved to (x, y), so layer coordinates start at the drawn
  // area's corner.
  dc.SetMapping({{-x, -y}, {1, 1}, {0, 0}, {1, 1}});
  for (const auto& layer : layers_) {
    if (!layer->InRange(transform)) continue;
    layer->Draw(dc, transform);
    if (++drawn >= kMaxLayersDrawn) break;
  }
  dc.Restore();
}

// ---- Saving ----

bool CQuickChartView::Serialize(CSerializableStream& stream) {
  std::string path;
  // The exchange works on locals, so a read that fails part way leaves the view's members
  // untouched.
  double lat = centre_lat_, lon = centre_lon_, scale = scale_;
  bool follow = following_;
  float follow_x = follow_x_, follow_y = follow_y_;
  std::string stored = stored_path_;
  if (stream.IsWriting()) {
    path = ChartFileName();
    // When writing, the centre and scale are refreshed from the open chart so that the saved place
    // matches what is shown.
    if (ChartOpen() && !busy_) {
      UpdateCentre();
      lat = centre_lat_;
      lon = centre_lon_;
      scale = scale_ = ScaleAtCentre();
    }
  }
  bool ok;
  {
    CSerializableStream::Block block(stream);
    // Reading: every field must be there; the block stream would let missing ones keep their
    // values.
    const auto present = [&stream] { return stream.IsWriting() || !stream.AtBlockEnd(); };
    // Field order is fixed for both directions: tag, chart path, latitude, longitude, scale,
    // follow flag, follow x, follow y, stored path. Changing it breaks records already saved.
    ok = block.ok() && present() && stream.ExchangeTag(kStateTag) && present() &&
         stream.ExchangePath(path) && present() && stream.ExchangeRaw(&lat, sizeof lat) &&
         present() && stream.ExchangeRaw(&lon, sizeof lon) && present() &&
         stream.ExchangeRaw(&scale, sizeof scale) && present() && stream.ExchangeBool(follow) &&
         present() && stream.ExchangeRaw(&follow_x, sizeof follow_x) && present() &&
         stream.ExchangeRaw(&follow_y, sizeof follow_y) && present() &&
         stream.ExchangePath(stored);
  }
  ok = ok && !stream.Failed();
  if (!stream.IsReading() || !ok) return ok;
  // A record that does not hold a place is refused whole.
  if (!Finite(lat) || !Finite(lon) || lat < -90 || lat > 90 || std::abs(lon) > 400 ||
      !Finite(scale) || scale < 0 || !Finite(follow_x) || !Finite(follow_y)) {
    return false;
  }
  centre_lat_ = lat;
  centre_lon_ = lon;
  scale_ = scale;
  following_ = follow;
  follow_x_ = follow_x;
  follow_y_ = follow_y;
  stored_path_ = stored;
  // A saved chart that no longer exists is replaced by the best chart at the saved place and
  // scale.
  if (path.empty() || !vd::os::FileExists(path)) {
    ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
    if (catalogue != nullptr && lat < 90) {
      if (CChartOutline* best = catalogue->FindBestScaleChart(lat, lon, scale, false)) {
        OpenChartByPath(owner_, best->path(), false);
      }
    }
  } else {
    OpenChartByPath(owner_, path, false);
  }
  return true;
}

// ---- Events ----

void CQuickChartView::OnEvent(CDataGPSPosition& fix) {
  if (!fix.valid || !Finite(fix.latitude) || !Finite(fix.longitude)) return;
  gps_lat_ = fix.latitude;
  gps_lon_ = fix.longitude;
  // With no chart and nothing opening, the first usable position chooses the chart. The order is:
  // the best chart at the position, then the chart at the default place at kDefaultPositionScale,
  // then a map store package for the position.
  if (chart() == nullptr && !busy_) {
    double lat = fix.latitude, lon = fix.longitude;
    // A position this close to (0, 0) is replaced by the default place from the settings.
    if (std::hypot(lat, lon) < kNullIsland) {
      lat = Settings().app_default_lat;
      lon = Settings().app_default_lon;
    }
    centre_lat_ = lat;
    centre_lon_ = lon;
    scale_ = 0;
    // Latitude above 90 or longitude above 360 opens nothing.
    if (lat > 90 || lon > 360) return;
    ChartFolderCatalogue* catalogue = ChartFolderCatalogue::Current();
    if (catalogue == nullptr) return;
    if (CChartOutline* best = catalogue->FindBestScaleChart(lat, lon, 0, false)) {
      OpenChartByPath(owner_, best->path(), false);
      return;
    }
    const double default_lat = Settings().app_default_lat;
    const double default_lon = Settings().app_default_lon;
    if (CChartOutline* fallback =
            catalogue->FindBestScaleChart(default_lat, default_lon, kDefaultPositionScale, false)) {
      centre_lat_ = default_lat;
      centre_lon_ = default_lon;
      scale_ = kDefaultPositionScale;
      // Following a position the default chart does not show is turned off.
      following_ = false;
      OpenChartByPath(owner_, fallback->path(), false);
      return;
    }
    // No chart at all: the map store's package for the place.
    const std::string url = MapStore_FindPackageAt(lat, lon);
    if (url.empty()) return;
    busy_ = true;
    std::string target;
    const bool ok = catalogue->DownloadPackage(owner_, url, target);
    busy_ = false;
    if (url.find("miniscale") != std::string::npos) {
      // The small-scale world package: distances read better in kilometres.
      CDefaultUnits::Global().ChooseUnitsSystem(CDefaultUnits::kMetric);
      PersistantData::SaveAll();
    }
    if (ok) {
      if (CChartOutline* best = catalogue->FindBestScaleChart(lat, lon, 0, false)) {
        OpenChartByPath(owner_, best->path(), false);
      }
    }
    return;
  }
  if (following_) CentreOnPosition(owner_, fix.latitude, fix.longitude);
}

// Adds, reprojects or removes the object's layer. layer_of_ maps each object to its place in
// layers_, so that removal needs no search.
void CQuickChartView::OnEvent(COverlayObject& object) {
  const auto known = layer_of_.find(&object);
  if (object.change_code != COverlayObject::kGoingAway && object.IsLive()) {
    if (known == layer_of_.end()) {
      auto layer = std::make_unique<OverlayLayer>(object);
      if (georef_.valid) layer->Reproject(&georef_);
      // After the layers of the same drawing class and below.
      auto at = std::find_if(layers_.begin(), layers_.end(), [&object](const auto& other) {
        return other->object().draw_key > object.draw_key;
      });
      layer_of_[&object] = layers_.insert(at, std::move(layer));
    } else if (georef_.valid) {
      (*known->second)->Reproject(&georef_);
    }
  } else if (known != layer_of_.end()) {
    // touch_layer_ is cleared before the layer is erased, so the pointer never outlives its layer.
    if (touch_layer_ == known->second->get()) touch_layer_ = nullptr;
    layers_.erase(known->second);
    layer_of_.erase(known);
  }
  Invalidate();
}
