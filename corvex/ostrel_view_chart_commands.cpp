// The chart view's commands on chart files and on the objects over them: merging charts and
// undoing it, the chart boundary from a route and back, the export of a chart area, marks
// inside a route, the track commands at the cursor, the satellite photo of the window area,
// the map list at the cursor, chart properties and calibration, the chart logo and the
// restoring of a place.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "charts/chart_file_task.h"
#include "charts/old_quick_chart.h"
#include "overlays/outline/old_chart_outline.h"
#include "charts/qct_header_patch.h"
#include "charts/quick_chart_header.h"
#include "app/app_common.h"
#include "core/path_utils.h"
#include "core/persistent_value.h"
#include "core/ui/message_boxes.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "geodesy/plane_geometry.h"
#include "overlays/obj_route.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/ui/help_pages.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_messages.h"

namespace {

// The online map service of "View Online Satellite Photo"; the setting replaces it.
constexpr char kSatelliteMapSetting[] = "satellite_map_url";
constexpr char kDefaultSatelliteMap[] = "https://maps.vardune.example/";

// True for ids in the half-open block [first, first + count): with first 100 and count 4, ids 100
// to 103 pass and 104 does not.
bool InBlock(int id, int first, int count) { return id >= first && id < first + count; }

// Only letters, digits, space and " -_+." survive in an exported file name; every other character
// is dropped, so the title "From Bay: North" becomes "From Bay North".
bool KeptInFileName(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view(" -_+.").find(c) != std::string_view::npos;
}

// Whether a calibration file line is a boundary vertex ("vpN=...", any case).
bool IsVertexLine(const std::string& line) {
  // A line needs at least two characters to count. Only the first two are tested, so any line
  // starting with "vp" or "VP" is treated as a vertex line and replaced.
  return line.size() >= 2 && std::tolower(static_cast<unsigned char>(line[0])) == 'v' &&
         std::tolower(static_cast<unsigned char>(line[1])) == 'p';
}

}  // namespace

// ---- Objects the commands act on ----

CObjRoute* COstrelView::SelectedRoute() const {
  // A route chosen in this view comes first. Otherwise the app-wide current route is used only
  // when it belongs to this view's document, so a route from another document never drives these
  // commands.
  if (auto* route = ObjectAs<CObjRoute>(CurrentObject())) return route;
  CObjRoute* current = CObjRoute::Current();
  return current && current->document() == DocBase() ? current : nullptr;
}

// The track under the pointer comes before the selected one, so the track commands act on what the
// cursor is over.
CObjTrack* COstrelView::TrackAtCursor() const {
  if (auto* track = ObjectAs<CObjTrack>(hovered_)) return track;
  return ObjectAs<CObjTrack>(CurrentObject());
}

// Converts the route points to chart pixel coordinates for the area export. Without a
// georeferenced chart the list stays empty, which the caller treats like a route of fewer than
// three points.
std::vector<PlanePoint> COstrelView::RoutePolygon(const CObjRoute& route) const {
  std::vector<PlanePoint> polygon;
  if (!HasGeoreferencedChart()) return polygon;
  for (const CObjWaypoint* mark : route.points()) {
    PlanePoint p;
    chart_->LatLonToPixelF(mark->position.lat, mark->position.lon, p.x, p.y);
    polygon.push_back(p);
  }
  return polygon;
}

// Unlike RoutePolygon, this test works in latitude and longitude and needs no chart. Fewer than
// three route points, or no object list, give an empty result.
ObjectList COstrelView::MarksInside(const CObjRoute& route) const {
  ObjectList marks;
  std::vector<PlanePoint> polygon;  // x = latitude, y = longitude
  for (const CObjWaypoint* mark : route.points())
    polygon.push_back({mark->position.lat, mark->position.lon});
  ObjectList* list = document_.GetObjectList();
  if (!list || polygon.size() < 3) return marks;
  for (COstrelObject* object : *list) {
    auto* mark = ObjectAs<CObjWaypoint>(object);
    // Route points are the route's, not marks of their own.
    if (!mark || !mark->visible || !mark->IsExportable()) continue;
    if (PointInPolygon(mark->position.lat, mark->position.lon, polygon)) marks.push_back(mark);
  }
  return marks;
}

// ---- Merge ----

bool COstrelView::CanMergeMap(size_t n) const {
  // n indexes maps_at_cursor_, which ShowMapContextMenu fills, and the mergeable flag there
  // already holds the scale and kind checks. An index past the end of the list is refused.
  return chart_ && outline_ && n < maps_at_cursor_.size() && maps_at_cursor_[n].mergeable;
}

// Merges source_path into the shown chart, writes the result to output and opens it, returning
// false if any step fails. Writing over either input is refused. Only one earlier merge is kept
// for UndoMerge: when the shown chart was itself a merge it becomes merge_source_, and any older
// merge_source_ file is removed from disk.
bool COstrelView::MergeMap(const std::string& source_path, const std::string& output,
                           const std::string& name, bool antialias, const ChartFileTask& task) {
  if (!chart_ || !outline_ || output.empty()) return false;
  const std::string left = GetChartPath();
  if (output == left || output == source_path) return false;
  const bool left_merged = outline_->IsMerged();
  // No tile job may read the chart while the merge renders it.
  FlushTiles();
  const std::string sources[] = {source_path};
  if (!chart_->Merge(output, sources, antialias, &name, task)) return false;
  SavePlaceForCentre();
  PushHistory(true);
  // If the output cannot be opened, this returns before merge_source_ is touched, so the previous
  // undo state stays as it was.
  if (!OpenChartFile(output) || GetChartPath() != output) return false;
  // The chart just merged from is never removed here, even when it was also the old undo file.
  if (!merge_source_.empty() && merge_source_ != left) vd::os::RemoveFile(merge_source_);
  merge_source_.clear();
  // A chart that was not a merge stays in the library and is not offered for undo.
  if (left_merged) {
    // The merge it was made from stays on disk for Undo, out of the library.
    merge_source_ = left;
    if (auto* doc = dynamic_cast<COstrelDoc*>(&document_)) {
      if (COldChartOutline* outline = doc->FindChartOutline(left)) outline->Delete(false);
    }
  }
  return true;
}

// Undoes one step: it reopens the previous merge file and forgets it, so a second undo finds
// merge_source_ empty and does nothing. If the file has vanished, merge_source_ stays set and the
// call returns false.
bool COstrelView::UndoMerge() {
  if (merge_source_.empty() || !vd::os::FileExists(merge_source_)) return false;
  // merge_source_ is emptied before the chart is opened, so a failed open also ends the undo.
  const std::string path = std::exchange(merge_source_, std::string());
  SavePlaceForCentre();
  PushHistory(true);
  return OpenChartFile(path);
}

void COstrelView::OnMergeMapCommand(size_t n) {
  auto* doc = dynamic_cast<COstrelDoc*>(&document_);
  CChartFrameHost* host = doc ? doc->frame_host() : nullptr;
  if (!host || !CanMergeMap(n)) return;
  // Suggests a name for the merged chart. A chart not yet merged gets " and surroundings" added,
  // so "Bay" is offered as "Bay and surroundings", while a merge keeps its title. The dialog may
  // change the name, the antialias flag and the output path.
  std::string name = outline_->title;
  if (!outline_->IsMerged()) name += " and surroundings";
  bool antialias = false;
  std::string output;
  if (!host->AskMergeChart(name, antialias, output)) return;
  MergeMap(maps_at_cursor_[n].chart_path, output, name, antialias, host->ChartTask());
}

// ---- Boundary ----

std::string COstrelView::CalibrationFilePath(const std::string& chart_path) {
  // A chart that exists on disk keeps its calibration file beside it, with the extension replaced.
  // Otherwise the file is named by the chart's title and placed in the app's data folder, or in
  // "." when there is no app or the folder is empty.
  if (vd::os::FileExists(chart_path)) return ReplaceFileExtension(chart_path, ".jpr");
  const CAppCommon* app = CAppCommon::Instance();
  const std::string folder = app ? app->data_folder : std::string();
  return (folder.empty() ? std::string(".") : folder) + "/" + GetFileTitleOfPath(chart_path) +
         ".jpr";
}

// Writes a closed route as the chart's boundary, into the chart file and as pixel vertices in its
// calibration file, then deletes the route. It returns false, keeping the route, when the chart is
// not georeferenced, the route is open or a write fails.
bool COstrelView::BoundaryFromRoute(CObjRoute& route) {
  if (!HasGeoreferencedChart() || !route.IsClosed()) return false;
  const std::string path = GetChartPath();
  const std::vector<CObjWaypoint*>& marks = route.points();
  std::vector<GeoPoint> boundary;  // in the chart's own datum
  std::string vertices;
  // The route's last point is left out; every other point becomes a vertex, numbered from 1.
  for (size_t i = 0; i + 1 < marks.size(); ++i) {
    const CLatLon& at = marks[i]->position;
    // The datum shift is subtracted, so a point at latitude 50.0 with a shift of 0.001 is stored
    // as 49.999.
    boundary.push_back({at.lat - chart_->datum_shift_lat(), at.lon - chart_->datum_shift_lon()});
    double x = 0, y = 0;
    chart_->LatLonToPixelF(at.lat, at.lon, x, y);
    // Pixel coordinates are truncated: a first vertex at pixel 12.7, 40.2 gives "vp1=12,40".
    vertices += vd::os::FormatC("vp%d=%d,%d\n", static_cast<int>(i + 1), static_cast<int>(x),
                                static_cast<int>(y));
  }
  const std::string jpr = CalibrationFilePath(path);
  std::string old_text;
  vd::os::ReadWholeFile(jpr, old_text);  // none yet: only the vertices

  // The place is saved before the chart is rewritten and reopened below.
  SavePlaceForCentre();
  // On failure the calibration file is left untouched and the route is kept.
  if (!QctWriteOutline(path, boundary)) {
    FormatMessageBox(vd::ui::kMbIconError, "Failed to write the map boundary to %s", path.c_str());
    return false;
  }
  // Every view of the chart reads the new boundary.
  for (CDocView* view : document_.GetChartViews()) {
    if (view != this && view->GetChartPath() == path) view->ReloadChartFile();
  }
  // This view reopens last, after the other views of the same chart have reloaded.
  OpenChartFile(path);

  std::string text;
  size_t start = 0;
  // Rebuilds the old calibration text line by line, removing carriage returns and every vertex
  // line; the new vertices are appended after what is kept. For example, "name=Bay\r\nvp1=1,2\n"
  // becomes "name=Bay\n" followed by the new vertex lines.
  while (start < old_text.size()) {
    size_t end = old_text.find('\n', start);
    if (end == std::string::npos) end = old_text.size();
    std::string line = old_text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!IsVertexLine(line)) text += line + "\n";
  }
  // This is written only after the chart boundary succeeded, so a failure here leaves the chart
  // with its new boundary while the route is not deleted.
  if (!vd::os::SaveFileAtomically(jpr, text + vertices)) {
    FormatMessageBox(vd::ui::kMbIconError, "%s", "Failed to write JPR file");
    return false;
  }
  CCurrentOwnerScope owner(DocBase());
  // The route is deleted only once both writes have succeeded.
  route.Delete(false);
  return true;
}

// Builds a closed route in the document from the shown chart's boundary and returns it. It returns
// nullptr without a georeferenced chart, without an outline, or when fewer than three corners
// remain after trimming.
CObjRoute* COstrelView::RouteFromBoundary() {
  auto* doc = dynamic_cast<COstrelDoc*>(&document_);
  if (!doc || !HasGeoreferencedChart() || !outline_) return nullptr;
  // Trailing copies of the first point are dropped, so A B C D A A becomes A B C D; the size check
  // always keeps at least one point.
  std::vector<GeoPoint> corners = outline_->points;
  // A boundary written over a longer one repeats its first point in the slots left over.
  while (corners.size() > 1 && corners.back().lat == corners.front().lat &&
         corners.back().lon == corners.front().lon) {
    corners.pop_back();
  }
  if (corners.size() < 3) return nullptr;
  CObjRoute* route = doc->NewRoute();
  CCurrentOwnerScope owner(doc);
  // Each corner is entered on the new route as a button press and release at that position, as if
  // drawn with the mouse, and the route is closed afterwards.
  for (const GeoPoint& corner : corners) {
    const CLatLon at(corner.lat, corner.lon);
    route->OnLButtonDown(at, nullptr);
    route->OnLButtonUp(at);
  }
  route->CloseWhileEditing();
  RefreshEditMode();
  return route;
}

// ---- Area export and marks ----

std::string COstrelView::ExportTargetPath(const std::string& folder, const std::string& title,
                                          int64_t seconds) const {
  // A downloadable chart is exported under its own file name. Other charts get the filtered title
  // plus the low 16 bits of seconds as four hex digits, so 70000 seconds (0x11170) gives
  // "_1170.qct". An empty title leaves only that suffix.
  if (IsDownloadableChart()) return folder + "/" + GetPathFileName(GetChartPath());
  std::string kept;
  for (char c : title)
    if (KeptInFileName(c)) kept += c;
  return folder + "/" + kept + vd::os::FormatC("_%04x.qct", static_cast<unsigned>(seconds & 0xFFFF));
}

void COstrelView::OnExportMapArea(const CObjRoute& route) {
  auto* doc = dynamic_cast<COstrelDoc*>(&document_);
  CChartFrameHost* host = doc ? doc->frame_host() : nullptr;
  const std::vector<PlanePoint> polygon = RoutePolygon(route);
  if (!host || !chart_ || polygon.size() < 3) return;
  FlushTiles();
  // Data size of the area inside the polygon, shown in the save dialog.
  const double bytes = static_cast<double>(chart_->GetAreaDataSize(polygon));
  // A downloadable chart, or one without an outline, proposes no title; any other chart proposes
  // "From " plus its title.
  std::string title = IsDownloadableChart() || !outline_ ? std::string() : "From " + outline_->title;
  std::string folder;
  if (!host->AskSaveChartTo(bytes, title, folder) || folder.empty()) return;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Trailing slashes were trimmed above so the path joins with one separator; a lone "/" is kept.
  const std::string target = ExportTargetPath(folder, title, static_cast<int64_t>(std::time(nullptr)));
  // An existing file is replaced only after a Yes; any other answer ends the command.
  if (vd::os::FileExists(target) &&
      FormatMessageBox(vd::ui::kMbYesNo | vd::ui::kMbIconQuestion,
                       "%s already exists.\nDo you want to replace it?",
                       target.c_str()) != vd::ui::kIdYes) {
    return;
  }
  ExportMapArea(polygon, target, title, host->ChartTask());
}

// Saves the marks inside the route through the document. When none are inside, a message is shown
// instead of saving an empty list.
void COstrelView::OnSaveEnclosedMarks(const CObjRoute& route) {
  auto* doc = dynamic_cast<COstrelDoc*>(&document_);
  if (!doc) return;
  const ObjectList marks = MarksInside(route);
  if (marks.empty()) {
    FormatMessageBox(vd::ui::kMbIconInformation, "%s", "No Marks Enclosed.");
    return;
  }
  doc->SaveObjectList(marks);
}

// ---- Places, photo, logo ----

std::string COstrelView::SatellitePhotoAddress() const {
  // Without a georeferenced chart the address is empty and the command opens nothing.
  if (!HasGeoreferencedChart()) return {};
  const auto position = [this](vd::ui::Point client) {
    const vd::ui::Point pixel = ClientToChart(client);
    GeoPoint p;
    chart_->PixelToLatLon(pixel.x, pixel.y, p.lat, p.lon);
    return p;
  };
  // The span is the latitude and longitude difference between the top-right and bottom-left client
  // corners: a window from 50.0, -1.0 to 50.2, -0.6 gives spn=0.2,0.4.
  const GeoPoint centre = position(ClientCentre());
  const GeoPoint bottom_left = position({0, client_.cy});
  const GeoPoint top_right = position({client_.cx, 0});
  const std::string host = vd::OpenAppProfile()
                               .GetString(vd::kSettingsSection, kSatelliteMapSetting)
                               .value_or(kDefaultSatelliteMap);
  return host + vd::os::FormatC("?ll=%.8f,%.8f&spn=%.8f,%.8f&t=k&om=0", centre.lat, centre.lon,
                                top_right.lat - bottom_left.lat, top_right.lon - bottom_left.lon);
}

// Returns the view to a saved place. The move is pushed on the history, the frame is maximised,
// and target_ is set to the client centre, position and scale before the chart is opened or placed
// again. With no chart path and no chart open, only target_ and lock_on_ change.
void COstrelView::RestorePlace(double lat, double lon, double scale,
                               const std::string* chart_path, bool move_cursor) {
  PushHistory(true);
  frame_.MaximiseFrame();
  target_ = {ClientCentre(), lat, lon, scale};
  lock_on_ = false;
  if (chart_path) {
    OpenChartFile(*chart_path);
  } else if (chart_) {
    SetInitialPlace();
    RemapAllObjects();
    InvalidateAll();
  }
  ScreenPoint pixel;
  // A position of exactly 0,0 counts as none and never moves the pointer, nor does a position the
  // chart cannot map to a pixel.
  if (move_cursor && HasGeoreferencedChart() && (lat != 0 || lon != 0) &&
      chart_->LatLonToPixel(lat, lon, pixel)) {
    // Zoom and key commands then centre on the position, as on any point under the pointer.
    anchor_ = ChartToClient({pixel.x, pixel.y});
    window_.SetCursorScreenPos(window_.ClientToScreen(anchor_));
  }
}

// Looks first for a .vdg logo beside the chart with the chart's name, then for one named after the
// outline in the chart's folder. Directories with those names don't count, and an empty result
// means there is no logo.
std::string COstrelView::ChartLogoPath() const {
  if (!chart_) return {};
  const std::string path = GetChartPath();
  std::string logo = ReplaceFileExtension(path, ".vdg");
  const auto is_file = [](const std::string& file) {
    return vd::os::FileExists(file) && !vd::os::IsDirectory(file);
  };
  if (is_file(logo)) return logo;
  if (outline_ && !outline_->name.empty()) {
    logo = GetFolderOfPath(path) + "/" + outline_->name + ".vdg";
    if (is_file(logo)) return logo;
  }
  return {};
}

void COstrelView::ShowChartLogo() { window_.ShowLogo(ChartLogoPath()); }

void COstrelView::SetCalibration(CalibrationHost* calibration) {
  calibration_ = calibration;
  InvalidateAll();
}

// ---- Map list at the cursor ----

void COstrelView::OnMapListAtCursor() {
  auto* doc = dynamic_cast<COstrelDoc*>(&document_);
  CChartFrameHost* host = doc ? doc->frame_host() : nullptr;
  if (!host || !chart_) return;
  std::string path;
  bool new_window = false;
  // The list offers the outlines at cursor_chart_; cancelling or an empty path ends the command.
  if (!host->ChooseMapFrom(OutlinesAt(cursor_chart_), path, new_window) || path.empty()) return;
  // For a new window the place is saved first. In this window, choosing the chart already shown
  // does not reopen it.
  if (new_window) {
    SavePlaceForCentre();
    doc->OpenChartInNewWindow(path);
  } else if (path != GetChartPath()) {
    OpenOtherChart(path);
  }
}

// ---- Commands ----

bool COstrelView::UpdateChartCommand(int id, CCmdUI& ui) {
  // Merge entries use a block of kMaxMergeMaps ids, and the offset from kCmdMergeMapFirst is the
  // index in maps_at_cursor_.
  if (InBlock(id, kCmdMergeMapFirst, kMaxMergeMaps)) {
    ui.enabled = CanMergeMap(static_cast<size_t>(id - kCmdMergeMapFirst));
    return true;
  }
  const auto* doc = dynamic_cast<const COstrelDoc*>(&document_);
  const CObjRoute* route = SelectedRoute();
  // Without a selected route the count is 0, which disables every command below that needs route
  // points.
  const size_t route_points = route ? route->points().size() : 0;
  switch (id) {
    case kCmdUndoMerge:
      ui.enabled = !merge_source_.empty() && vd::os::FileExists(merge_source_);
      return true;
    case kCmdMapListAtCursor:
      ui.enabled = chart_ != nullptr && doc != nullptr;
      return true;
    case kCmdCalibration:
      ui.enabled = chart_ != nullptr && doc != nullptr;
      return true;
    case kCmdEditMapProperties:
      ui.enabled = outline_ != nullptr && doc != nullptr;
      return true;
    case kCmdSatellitePhoto:
      ui.enabled = HasGeoreferencedChart();
      return true;
    case kCmdBoundaryFromRoute:
      // A route that is not closed is refused when carried out.
      ui.enabled = HasGeoreferencedChart() && route != nullptr;
      return true;
    case kCmdRouteFromBoundary:
      ui.enabled = doc != nullptr && HasGeoreferencedChart() && outline_ &&
                   outline_->points.size() > 2;
      return true;
    case kCmdMapsForRoute:
    case kCmdSaveEnclosedMarks:
      // A route needs more than two points to enclose an area.
      ui.enabled = doc != nullptr && route_points > 2;
      return true;
    case kCmdExportMapArea:
      ui.enabled = doc != nullptr && HasGeoreferencedChart() && route_points > 2;
      return true;
    case kCmdRemoveTrackPoint:
    case kCmdJoinTrack:
    case kCmdSplitTrack:
      ui.enabled = TrackAtCursor() != nullptr;
      return true;
    default:
      // Returning false lets the caller try its other handlers.
      return false;
  }
}

bool COstrelView::OnChartCommand(int id) {
  if (InBlock(id, kCmdMergeMapFirst, kMaxMergeMaps)) {
    OnMergeMapCommand(static_cast<size_t>(id - kCmdMergeMapFirst));
    return true;
  }
  auto* doc = dynamic_cast<COstrelDoc*>(&document_);
  CChartFrameHost* host = doc ? doc->frame_host() : nullptr;
  CObjRoute* route = SelectedRoute();
  switch (id) {
    case kCmdUndoMerge:
      UndoMerge();
      return true;
    case kCmdMapListAtCursor:
      OnMapListAtCursor();
      return true;
    case kCmdSatellitePhoto:
      if (const std::string address = SatellitePhotoAddress(); !address.empty())
        vd::ui::OpenDocument(address);
      return true;
    case kCmdBoundaryFromRoute:
      if (route) BoundaryFromRoute(*route);
      return true;
    case kCmdRouteFromBoundary:
      RouteFromBoundary();
      return true;
    case kCmdEditMapProperties:
      // After editing, the chart is reopened from its path with the place saved first, so the new
      // properties are read.
      if (host && outline_) {
        const std::string path = GetChartPath();
        host->EditChartProperties(*outline_);
        SavePlaceForCentre();
        OpenChartFile(path);
      }
      return true;
    case kCmdCalibration:
      if (host) host->OpenCalibration(*this);
      return true;
    case kCmdMapsForRoute:
      if (route) {
        std::vector<GeoPoint> area;
        for (const CObjWaypoint* mark : route->points())
          area.push_back({mark->position.lat, mark->position.lon});
        // The maps found for the route bring their data inside it.
        ChooseMapsForArea(area, true);
      }
      return true;
    case kCmdSaveEnclosedMarks:
      if (route) OnSaveEnclosedMarks(*route);
      return true;
    case kCmdExportMapArea:
      if (route) OnExportMapArea(*route);
      return true;
    case kCmdRemoveTrackPoint:
    case kCmdJoinTrack:
    case kCmdSplitTrack:
      // All three act at cursor_latlon_ on the track at the cursor; a join also needs the
      // document's object list and does nothing without one.
      if (CObjTrack* track = TrackAtCursor()) {
        CCurrentOwnerScope owner(DocBase());
        if (id == kCmdRemoveTrackPoint) {
          track->DeletePointNear(cursor_latlon_);
        } else if (id == kCmdSplitTrack) {
          track->SplitAt(cursor_latlon_);
        } else if (ObjectList* list = document_.GetObjectList()) {
          track->JoinNearest(cursor_latlon_, *list);
        }
        hovered_ = nullptr;  // a joined track may be gone
        InvalidateAll();
      }
      return true;
    default:
      return false;
  }
}
