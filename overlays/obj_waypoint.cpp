/*
 * Implements the chart mark: archive and one-line text storage, drawing its symbol, label and
 * range circle, and the mouse and key handling that places, drags and deletes it. Marks also raise
 * proximity and anchor alarms, and open their links through a replaceable shell. Route membership
 * is kept as back-links in a side table keyed by the mark's address, which RouteLinks fills and
 * ForgetRouteLinks and the destructor erase. Routes are notified through those back-links. All
 * marks share one current route (g_current_route): Select, OnLButtonDown and OnContextMenu choose
 * it, Deselect clears it, and insertion, undo and status text act on it.
 */
#include "overlays/obj_waypoint.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "charts/old_quick_chart.h"
#include "app/app_common.h"
#include "core/path_utils.h"
#include "core/text_tokenizer.h"
#include "core/url_utils.h"
#include "overlays/category.h"
#include "overlays/icon_library.h"
#include "overlays/mapped_object.h"
#include "overlays/obj_route.h"
#include "overlays/overlay_file.h"
#include "overlays/overlay_archive.h"
#include "overlays/route_links.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/os/process.h"
#include "platform/ui/graphics.h"
#include "platform/ui/help_pages.h"
#include "platform/ui/message_box.h"
#include "platform/ui/surface.h"
#include "platform/ui/window_messages.h"

// Registers the runtime class with its schema, base class and the factory the archive uses to
// create a mark while loading.
const OverlayClass CObjWaypoint::kClass("CObjWaypoint", kOverlaySchema, &COstrelObject::kClass,
                                        &CreateArchiveObject<CObjWaypoint>);

namespace {

// The linked files' icons of the marks that show one (slot -1), kept beside the marks as few
// show one.
std::unordered_map<const CObjWaypoint*, vd::ui::Image>& FileIcons() {
  // Allocated once and never destroyed, so a mark destroyed during static teardown can still erase
  // its entry.
  static auto* icons = new std::unordered_map<const CObjWaypoint*, vd::ui::Image>;
  return *icons;
}

// The back-links of the marks that are in a route: most marks are in none, so the lists are kept
// beside the marks rather than in each.
std::unordered_map<const CObjWaypoint*, std::vector<WaypointRouteLink*>>& AllRouteLinks() {
  // Same lifetime as FileIcons: the table outlives every mark that may erase from it in its
  // destructor.
  static auto* links = new std::unordered_map<const CObjWaypoint*, std::vector<WaypointRouteLink*>>;
  return *links;
}

// The mark being dragged with the mouse (one at a time) and where the drag started.
struct Drag {
  const CObjWaypoint* mark = nullptr;
  CLatLon start;
};
// Cleared by OnLButtonUp and by the destructor of the mark it names, so it never points at a
// destroyed mark.
Drag g_drag;

WaypointShell g_default_shell;
// SetShell swaps this pointer; passing null puts the default back.
WaypointShell* g_shell = &g_default_shell;
// Not owned: only the pointer is kept, shared by every mark.
WaypointRouteLink* g_current_route = nullptr;

// One metre in nautical miles (1/1852), so a radius of 100 m is about 0.054 nm in CheckProximity.
constexpr float kMetresToNmF = 0.0005399568f;
constexpr int32_t kMarkStyle = 0x3c000000;
// Pixel tolerance that PrepareView gives a mark whose link names an existing file.
constexpr int kLinkHitTolerance = 15;
constexpr char kFilePrefix[] = "_FILE_";
// Matches Serialize, which writes the prefix, one blank, then the link.
constexpr size_t kFileLinkStart = 7;  // "_FILE_ "
// A link holding this marker is a help topic; ShowHelpTopic drops everything up to and including
// it.
constexpr char kHelpMarker[] = "chm::/";
constexpr vd::ui::ColourRef kWaypointBlack = 0;

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string FolderWithSlash(std::string folder) {
  // An empty folder stays empty, so callers can test it before joining.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// A link read from a file: relative links lie in the folder of the file.
std::string ResolveLink(std::string_view stored, const std::string& folder) {
  std::string link = WithSlashes(std::string(stored));
  // For example, a stored "maps\a.pdf" read from folder "/docs" becomes "/docs/maps/a.pdf";
  // absolute links only get their slashes turned.
  if (!folder.empty() && IsRelativePath(link)) return FolderWithSlash(folder) + link;
  return link;
}

std::string RelativeLink(const std::string& link, const std::string& folder) {
  // With no folder the link is stored whole; otherwise StripPathPrefix is given the folder with a
  // trailing slash.
  return folder.empty() ? link : StripPathPrefix(link, FolderWithSlash(folder));
}

bool IsExistingFile(const std::string& path) {
  // A directory with the link's name does not count as a file.
  return vd::os::FileExists(path) && !vd::os::IsDirectory(path);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Each byte is cast to unsigned char first, since std::tolower is undefined for negative char
  // values other than EOF.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

struct ProgramLink {
  std::string program;
  std::vector<std::string> args;
};

// A link that starts a program: "<path>.exe <parameters>", or a file that can run (execute
// permission or a program's extension). Everything else opens as a document.
std::optional<ProgramLink> AsProgramLink(const std::string& link) {
  // Only ".exe " in all lower or all upper case splits off parameters; any other link falls
  // through to the extension test below.
  size_t end = link.find(".exe ");
  if (end == std::string::npos) end = link.find(".EXE ");
  if (end != std::string::npos) {
    ProgramLink out{link.substr(0, end + 4), {}};
    std::string_view rest = std::string_view(link).substr(end + 5);
    // Arguments split on single blanks and empty pieces are skipped: "run.exe -a  b" gives program
    // "run.exe" and arguments "-a" and "b".
    while (!rest.empty()) {
      const size_t blank = rest.find(' ');
      if (blank != 0) out.args.emplace_back(rest.substr(0, blank));
      if (blank == std::string_view::npos) break;
      rest.remove_prefix(blank + 1);
    }
    return out;
  }
  static constexpr std::string_view kProgramExtensions[] = {"exe", "com", "bat", "cmd",
                                                            "sh",  "desktop", "AppImage"};
  const std::string extension = GetPathExtension(link);
  // Equal length plus a case-blind prefix test makes this a case-blind equality, so "EXE" and "Sh"
  // match too.
  const bool program_extension =
      std::any_of(std::begin(kProgramExtensions), std::end(kProgramExtensions),
                  [&](std::string_view e) { return e.size() == extension.size() &&
                                                   StartsWithNoCase(extension, e); });
  if (program_extension || (IsExistingFile(link) && ::access(link.c_str(), X_OK) == 0)) {
    return ProgramLink{link, {}};
  }
  return std::nullopt;
}

size_t Utf8Length(std::string_view text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes) counts
  // as one character.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A text field in double quotes, quotes inside doubled.
std::string Quoted(std::string_view text) {
  // For example, a"b is written as "a""b".
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// The next field as an integer; nothing when the line has no more fields or this one is empty.
std::optional<int64_t> NextInt(TextTokenizer& fields, int base = 10) {
  const std::optional<std::string> token = fields.NextToken();
  int64_t value = 0;
  // A field that is present but not a number also gives nothing.
  if (!token || !vd::os::ParseInt64(*token, value, base)) return std::nullopt;
  return value;
}

// The next field as a number when the number is all it holds (blanks around it aside): "0x1p5"
// or "12abc" is no number, not the 0 or 12 that starts it.
std::optional<double> NextDouble(TextTokenizer& fields) {
  const std::optional<std::string> token = fields.NextToken();
  double value = 0;
  size_t used = 0;
  // Anything but blanks after the parsed part rejects the field.
  if (!token || !vd::os::ParseDouble(*token, value, &used) ||
      token->find_first_not_of(" \t", used) != std::string::npos) {
    return std::nullopt;
  }
  return value;
}

// One undo step for the mark, and for the route being built when there is one: the click
// that adds the mark to it is undone in one go.
void SaveUndoStep(COstrelObject& object, COstrelObject* current_route) {
  const OverlayUndoHook& hook = COstrelObject::UndoHook();
  // With no list hook the mark alone is saved; with neither hook no undo step is taken.
  if (current_route && hook.save_for_list) {
    hook.save_for_list(ObjectList{&object, current_route});
  } else if (hook.save_for_object) {
    hook.save_for_object(object);
  }
}

}  // namespace

// ---- Shell defaults ----

void WaypointShell::Beep() {
  std::fputc('\a', stderr);
  // Flushed so the bell sounds at once rather than when stderr is next written.
  std::fflush(stderr);
}

bool WaypointShell::OpenDocument(const std::string& path_or_url) {
  return vd::os::OpenDocument(path_or_url);
}

bool WaypointShell::StartProgram(const std::string& program, const std::vector<std::string>& args) {
  return vd::os::Spawn(program, args, false).started;
}

// The default shell has no file icons, so SetSymbol puts a file-symbol mark on the fallback
// symbol.
std::optional<vd::ui::Image> WaypointShell::FileIcon(const std::string&) { return std::nullopt; }

bool WaypointShell::ShowHelpTopic(const std::string& topic) {
  const size_t marker = topic.find(kHelpMarker);
  // For example, "guide.chm::/topics/alarm.htm" opens topic "topics/alarm.htm"; sizeof counts the
  // terminating zero, hence the minus one.
  return vd::ui::OpenHelpTopic(marker == std::string::npos
                                   ? topic
                                   : topic.substr(marker + sizeof(kHelpMarker) - 1));
}

// ---- Current route ----

WaypointRouteLink* CurrentWaypointRoute() { return g_current_route; }
void SetCurrentWaypointRoute(WaypointRouteLink* route) { g_current_route = route; }

// ---- CObjWaypoint ----

void CObjWaypoint::InstallIconLibraryHooks() {
  // When the library empties a slot, marks in it go back to symbol 0; when it renumbers symbols,
  // marks follow the mapping.
  CIconLibrary::Get().SetMarkHooks(
      [](ObjectList& list, int slot) { ResetSymbolsOfSlot(list, slot); },
      [](ObjectList& list, const std::map<int32_t, int32_t>& mapping) {
        RenumberSymbols(list, mapping);
      });
}
void CObjWaypoint::SetShell(WaypointShell* shell) { g_shell = shell ? shell : &g_default_shell; }

CObjWaypoint::CObjWaypoint() {
  // Loaded before SetSymbol below, which looks the symbol's slot up in the library.
  CIconLibrary::Get().EnsureLoaded();
  name = "Mark";
  SetCategory("Marks");
  style = kMarkStyle;
  context_menu_id = kMarkPopupMenu;
  const CAppCommon* app = CAppCommon::Instance();
  // With no application instance the mark gets colour 255 and the fallback symbol.
  colour = app ? static_cast<vd::ui::ColourRef>(app->default_mark_colour) : 255;
  SetSymbol(app ? app->default_mark_symbol : kFallbackSymbol);
  NotifyChange(kChangeAdded);
}

CObjWaypoint::~CObjWaypoint() {
  // A route may drop its last reference to itself when it loses the mark: hold one on each
  // while they are told, so none goes away in the middle of the walk.
  if (g_drag.mark == this) g_drag = {};
  // A negative slot means the symbol image lives in FileIcons.
  if (slot_ < 0) FileIcons().erase(this);
  std::vector<WaypointRouteLink*> snapshot;
  // A route that holds the mark more than once has several back-links; the snapshot names it once,
  // so each route is told once.
  for (WaypointRouteLink* route : routes()) {
    if (std::find(snapshot.begin(), snapshot.end(), route) == snapshot.end()) {
      snapshot.push_back(route);
    }
  }
  // The table entry goes before the routes are told, so the walk runs on the snapshot, not on a
  // list the routes may be editing.
  ForgetRouteLinks();
  for (WaypointRouteLink* route : snapshot) route->RouteObject().AddRef();
  for (WaypointRouteLink* route : snapshot) route->DropDeletedWaypoint(*this);
  for (WaypointRouteLink* route : snapshot) route->RouteObject().Release();
}

const OverlayClass& CObjWaypoint::GetRuntimeClass() const { return kClass; }

// Back-links are rebuilt from the routes once the load is complete, so any entry made while
// reading is dropped.
void CObjWaypoint::UnlinkAfterLoad() { ForgetRouteLinks(); }

const std::vector<WaypointRouteLink*>& CObjWaypoint::routes() const {
  static const std::vector<WaypointRouteLink*> none;
  // Marks with no routes share one empty list, so reading never creates a table entry.
  return has_routes() ? AllRouteLinks().find(this)->second : none;
}

std::vector<WaypointRouteLink*>& CObjWaypoint::RouteLinks() {
  // operator[] creates the entry when missing; class_flag_ is set alongside and cleared by
  // ForgetRouteLinks when it erases it.
  class_flag_ = true;
  return AllRouteLinks()[this];
}

void CObjWaypoint::ForgetRouteLinks() {
  if (!has_routes()) return;
  AllRouteLinks().erase(this);
  class_flag_ = false;
}

void CObjWaypoint::Serialize(COverlayArchive& archive) {
  COstrelObject::Serialize(archive);
  position.Serialize(archive);
  const std::string& folder = archive.link_folder();
  if (archive.IsStoring()) {
    archive.WriteCount(static_cast<uint32_t>(routes().size()));
    for (WaypointRouteLink* route : routes()) archive.WriteObject(&route->RouteObject());
    // A link rides in the comment text as the prefix, a blank, the link relative to the archive's
    // folder, a newline, then the comment.
    archive.WriteString(link.empty() ? comment.str()
                                     : std::string(kFilePrefix) + " " +
                                           RelativeLink(link, folder) + "\n" + comment);
    archive.WriteInt32(label_mode);
    archive.WriteFloat(radius);
    archive.WriteInt32(symbol);
    archive.WriteString(short_name);
    archive.WriteInt32(circle_mode);
    archive.WriteInt32(static_cast<int32_t>(colour));
    return;
  }
  // Archives below schema 8 hold nothing for a mark past the base fields and the position.
  const uint16_t schema = archive.GetObjectSchema();
  if (schema >= 8) {
    // The stored route list is only read past: the routes' point lists give the back-links
    // once the whole load is read (CObjRoute::LinkAfterLoad), so a list naming a route that
    // does not hold the mark, or one that never reaches the document, links nothing.
    const uint32_t count = archive.ReadCount(2);
    for (uint32_t i = 0; i < count; ++i) {
      auto* object = archive.ReadObject<COstrelObject>();
      if (!dynamic_cast<WaypointRouteLink*>(object)) {
        throw COverlayArchiveException(COverlayArchiveException::kBadClass,
                                       "A mark's route list holds something else");
      }
    }
    std::string stored_comment;
    archive.ReadString(stored_comment);
    label_mode = archive.ReadInt32();
    radius = archive.ReadFloat();
    const int32_t stored_symbol = archive.ReadInt32();
    archive.ReadString(short_name);
    link.clear();
    std::string_view text = stored_comment;
    if (text.starts_with(kFilePrefix)) {
      // "_FILE_ a.pdf\nNotes" gives link "a.pdf" and comment "Notes"; with no newline the whole
      // text is the link line and the comment is empty, and a bare "_FILE_" gives an empty link.
      const size_t line_end = std::min(text.find('\n'), text.size());
      const size_t start = std::min(kFileLinkStart, line_end);
      link = ResolveLink(text.substr(start, line_end - start), folder);
      text = line_end < text.size() ? text.substr(line_end + 1) : std::string_view();
      SetCategoryIfWaypoint("HotSpot");
    }
    comment = text;
    // A label mode outside 0 to 2 becomes symbol only.
    if (label_mode < 0 || label_mode > 2) label_mode = kLabelSymbolOnly;
    if (schema < 17) {
      // Older archives kept the circle mode in the sign of the radius: -50 loads as an anchor
      // alarm of radius 50, 0 as no circle.
      circle_mode = radius > 0 ? kProximityAlarm : radius < 0 ? kAnchorAlarm : kHideCircle;
      radius = std::fabs(radius);
    } else {
      circle_mode = archive.ReadInt32();
      if (circle_mode < kHideCircle || circle_mode > kAnchorAlarm) circle_mode = kHideCircle;
    }
    if (schema < 25) {
      // Before schema 25 no colour was stored, so the symbol's default colour is used.
      colour = CIconLibrary::SymbolDefaultColour(stored_symbol);
    } else {
      colour = static_cast<vd::ui::ColourRef>(archive.ReadInt32());
    }
    // ChooseSymbol may still replace the loaded colour with the library default when the symbol
    // has no colour layer.
    ChooseSymbol(stored_symbol);
  }
  being_placed = false;
  // Both loads and stores reach here, but the category changes only for marks still in the
  // "Waypoint" category.
  if (circle_mode == kProximityAlarm) SetCategoryIfWaypoint("Proximity alarm");
  if (circle_mode == kAnchorAlarm) SetCategoryIfWaypoint("Anchor alarm");
}

void CObjWaypoint::SetVisible(bool value) {
  // Ignored while the mark belongs to any route.
  if (routes().empty()) COstrelObject::SetVisible(value);
}

bool CObjWaypoint::GetBounds(double& min_lat, double& max_lat, double& min_lon,
                             double& max_lon) const {
  // A mark not yet placed has no position to report, so it gives zero bounds and false.
  if (being_placed) {
    min_lat = max_lat = min_lon = max_lon = 0.0;
    return false;
  }
  min_lat = max_lat = position.lat;
  min_lon = max_lon = position.lon;
  return true;
}

// Marks in a route are left out of export on their own.
bool CObjWaypoint::IsExportable() const { return routes().empty(); }

bool CObjWaypoint::CollectForUndo(ObjectList& list) {
  if (!COstrelObject::CollectForUndo(list)) return false;
  for (WaypointRouteLink* route : routes()) {
    COstrelObject& object = route->RouteObject();
    object.CollectForUndo(list);
    // A route with no references gets one once it is in the undo list.
    if (object.ref_count() == 0) object.AddRef();
  }
  return true;
}

WaypointRouteLink* CObjWaypoint::PreferredRoute() const {
  if (routes().empty()) return nullptr;
  // The current route wins when it holds this mark; otherwise the first back-link.
  return HoldsRoute(g_current_route) ? g_current_route : routes().front();
}

bool CObjWaypoint::HoldsRoute(const WaypointRouteLink* route) const {
  return route && std::find(routes().begin(), routes().end(), route) != routes().end();
}

void CObjWaypoint::Select(bool notify) {
  COstrelObject::Select(notify);
  if (WaypointRouteLink* route = PreferredRoute()) {
    g_current_route = route;
    // Only a visible route is shown again; a hidden one stays hidden.
    if (route->RouteObject().visible) route->RouteObject().SetVisible(true);
  }
}

void CObjWaypoint::Deselect() {
  COstrelObject::Deselect();
  // The current route is cleared only by a mark that is in some route.
  if (!routes().empty()) {
    WaypointRouteLink* previous = g_current_route;
    g_current_route = nullptr;
    if (HoldsRoute(previous) && previous->RouteObject().visible) {
      previous->RouteObject().SetVisible(true);
    }
  }
  // Nothing may touch members after this line, since the call may destroy the mark.
  if (being_placed) Delete(false);  // may destroy this object
}

bool CObjWaypoint::IsSameObject(const COstrelObject& other) const {
  if (&other.GetRuntimeClass() != &GetRuntimeClass()) return false;
  const auto& mark = static_cast<const CObjWaypoint&>(other);
  // Equal nonzero ids match at once; otherwise base equality plus positions within 1e-5 degrees
  // (squared distance below 1e-10).
  if (id() != 0 && id() == mark.id()) return true;
  const double dlat = position.lat - mark.position.lat;
  const double dlon = position.lon - mark.position.lon;
  return COstrelObject::IsSameObject(other) && dlat * dlat + dlon * dlon < 1e-10;
}

void CObjWaypoint::SetLocked(bool lock) {
  // Each locked route counts once, plus one for the mark's own lock: two locked routes and lock
  // false give 2, and the mark stays locked.
  const auto locks =
      std::count_if(routes().begin(), routes().end(),
                    [](WaypointRouteLink* route) { return route->RouteObject().locked; }) +
      (lock ? 1 : 0);
  // Clamped so a very large count cannot wrap the 16-bit field.
  route_lock_count_ = static_cast<int16_t>(std::min<decltype(locks)>(locks, INT16_MAX));
  COstrelObject::SetLocked(route_lock_count_ > 0);
}

void CObjWaypoint::PrepareView(CMappedObject& mapped, COldQuickChart* chart, CRubberBand& band) {
  ScreenPoint pixel;
  double x = 0, y = 0;
  if (being_placed || !chart || !chart->LatLonToPixel(position.lat, position.lon, pixel, x, y)) {
    mapped.SetPointCount(0);
  } else if (mapped.SetPointCount(circle_mode != kHideCircle ? 3 : 1)) {
    auto points = mapped.chart_points();
    mapped.SetChartPosition(0, x, y);
    if (points.size() == 3) {
      const double nm_per_pixel = chart->ScaleAtPixel(pixel.x, pixel.y);
      // Metres to pixels: a 185.2 m radius at 0.01 nm per pixel is 10 pixels. A zero or negative
      // scale gives no circle.
      const double r = nm_per_pixel > 0 ? radius / (nm_per_pixel * 1852.0) : 0.0;
      // An infinite, not-a-number or huge radius draws as a point rather than overflowing the
      // cast.
      const int ri = std::isfinite(r) && r < 1e9 ? static_cast<int>(r) : 0;
      mapped.SetChartPosition(1, x - ri, y - ri);
      mapped.SetChartPosition(2, x + ri, y + ri);
    }
    if (!link.empty() && IsExistingFile(link)) hit_tolerance = kLinkHitTolerance;
  }
  mapped.kind = CMappedObject::kPoints;
  mapped.margins = {32, 32, 32, 32};

  if (IsSelected()) {
    band.Reset();
    if (being_placed) {
      band.active = true;
      band.label = "Click to place mark";
    } else if (dragging && !locked) {
      band.active = true;
      band.label = "Dragging waypoint";
      if (!routes().empty()) {
        int count = 0;
        // Neighbours are counted first so the anchor array is sized once; each route then fills
        // the slots after those the routes before it used.
        for (WaypointRouteLink* route : routes()) count += route->CountNeighbours(*this);
        band.SetAnchorCount(count);
        auto anchors = band.anchors();
        size_t filled = 0;
        for (WaypointRouteLink* route : routes()) {
          filled += static_cast<size_t>(
              route->FillNeighbourAnchors(*this, chart, anchors.subspan(filled)));
        }
      } else {
        // A free mark drags a single anchor drawn as a box.
        band.SetAnchorCount(1);
        if (mapped.point_count() > 0) band.anchors()[0] = mapped.chart_points()[0];
        band.box_mode = true;
      }
    }
  }

  mapped.Project();
  if (label_mode != kLabelSymbolOnly) {
    // Room for the label at 10 pixels per character: "Buoy 7" adds 60.
    mapped.margins.right += 10 * static_cast<int>(Utf8Length(name));
  }
}

void CObjWaypoint::Draw(vd::ui::Surface& dc, vd::ui::Graphics& graphics, CMappedObject& mapped,
                        bool quick_draw) {
  const auto points = mapped.client_points();
  if (points.empty()) return;
  const int x = points[0].x;
  const int y = points[0].y;
  const float scale = mapped.view() ? mapped.view()->ScaleFactor() : 1.0f;
  const bool selected = IsSelected();

  // Quick draw shows only a filled square of 3 pixels each side per scale unit for free marks;
  // marks in routes draw nothing here unless selected or in the current route.
  if (quick_draw && !selected && !IsInCurrentRoute()) {
    if (routes().empty()) {
      const int s = static_cast<int>(scale * 3);
      dc.FillRect({x - s, y - s, x + s, y + s}, colour);
    }
    return;
  }

  // Pen, brush, font and background changes stay inside this Save and Restore.
  dc.Save();
  if (points.size() > 1 && circle_mode != kHideCircle) {
    // Each alarm mode has its own ring colour and a hatched fill; a plain shown circle is left
    // hollow.
    const vd::ui::ColourRef ring = circle_mode == kShowCircle       ? 0x808080
                                   : circle_mode == kProximityAlarm ? 0x0000FF
                                                                    : 0x00C800;
    dc.SelectPen({vd::ui::LineStyle::Solid, 1, ring});
    dc.SetBackgroundMode(vd::ui::BackgroundMode::Transparent);
    dc.SelectBrush(circle_mode == kShowCircle ? vd::ui::Brush::Null()
                                              : vd::ui::Brush::BackwardDiagonalHatch(ring));
    dc.Ellipse({points[1].x, points[1].y, points[2].x, points[2].y});
  }
  if (label_mode != kLabelSymbolOnly) {
    dc.SetBackgroundMode(vd::ui::BackgroundMode::Opaque);
    dc.SetTextColour(kWaypointBlack);
    if (scale > 1.0001f) {
      vd::ui::Font font;
      font.face = "Arial";
      font.height = static_cast<int>(scale * 20);
      dc.SelectFont(font);
    }
    // File icons are wider, so their label starts 13 pixels right of the point instead of 3.
    dc.TextOut({x + (symbol == kFileSymbol ? 13 : 3), y}, name);
  }
  DrawSymbol(graphics, x, y);
  if (selected) {
    const int s = static_cast<int>(scale * 16);
    dc.SelectPen({vd::ui::LineStyle::Solid, 1, kWaypointBlack});
    dc.SelectBrush(vd::ui::Brush::Null());
    dc.Rectangle({x - s, y - s, x + s, y + s});
  }
  dc.Restore();
}

bool CObjWaypoint::HitTest(const vd::ui::Point& chart_point, CMappedObject& mapped,
                           int zoom_step) {
  // Reset first so a miss never leaves a stale index.
  mapped.hit_index = -1;
  if (mapped.point_count() == 0 || !visible) return false;
  const double scale = mapped.view() ? mapped.view()->ScaleFactor() : 1.0;
  const double tolerance = ShiftByZoom(zoom_step) * scale;
  const vd::ui::Point first = mapped.chart_points()[0];
  const double dx = double(chart_point.x) - first.x;
  const double dy = double(chart_point.y) - first.y;
  // Squared distances are compared, sparing a square root: the hit is a circle of the zoom-shifted
  // tolerance times the view scale.
  if (dx * dx + dy * dy > tolerance * tolerance) return false;
  mapped.hit_index = 0;
  return true;
}

bool CObjWaypoint::OnLButtonDown(const CLatLon& point, CMappedObject*) {
  dragging = true;
  g_drag = {this, point};
  if (CAppCommon* app = CAppCommon::Instance()) {
    // The magnetic variation follows the clicked position.
    app->UpdateMagneticVariation(point.lat, point.lon, vd::os::NowSeconds1970());
  }
  // The current route switches to this mark's first route unless it already holds the mark or is
  // inserting.
  if (!routes().empty() &&
      !(g_current_route && (HoldsRoute(g_current_route) || g_current_route->IsInInsertMode()))) {
    g_current_route = routes().front();
  }
  // While a route is inserting, the mark is not selected; the route takes it on button up.
  if (!(g_current_route && g_current_route->IsInInsertMode())) Select(true);
  return true;
}

bool CObjWaypoint::OnLButtonUp(const CLatLon& point) {
  if (!dragging) return false;
  dragging = false;
  // Falls back to the mark's position when the drag record names another mark, which then reads as
  // no move.
  const CLatLon start = g_drag.mark == this ? g_drag.start : position;
  g_drag = {};
  // A mark still being placed counts as changed even when dropped where the click began.
  const bool changed = !locked && (being_placed || !(point == start));
  COstrelObject* route = g_current_route ? &g_current_route->RouteObject() : nullptr;
  if (changed) {
    // Saved before the position changes, so undo restores the old place.
    SaveUndoStep(*this, route);
    position = point;
    being_placed = false;
    NotifyRoutes(kChangeModified);
  } else if (route) {
    // Still saved with a current route, since that route is given the mark just below.
    SaveUndoStep(*this, route);
  }
  if (g_current_route) g_current_route->InsertWaypointWhileEditing(*this);
  NotifyChange(changed ? kChangeModified : kChangeEditState);
  return true;
}

bool CObjWaypoint::OnDoubleClick(const CLatLon& point) {
  if (g_current_route && g_current_route->IsInInsertMode()) {
    g_current_route->InsertWaypointWhileEditing(*this);
  } else if (link.empty()) {
    COstrelObject::OnDoubleClick(point);
  } else {
    // Double-clicking a mark with a link opens it as a user request, which may start a program
    // after asking.
    OpenLink(LinkRequest::kUser);
  }
  return true;
}

bool CObjWaypoint::OnContextMenu(COstrelViewBase* view, const vd::ui::Point& client_point) {
  if (WaypointRouteLink* route = PreferredRoute()) g_current_route = route;
  // Marks in a route get the route menu.
  context_menu_id = routes().empty() ? kMarkPopupMenu : kRoutePopupMenu;
  return COstrelObject::OnContextMenu(view, client_point);
}

bool CObjWaypoint::OnKeyDown(int key) {
  switch (key) {
    case vd::ui::kVkReturn:
    case vd::ui::kVkEscape:
      // Return and Escape only matter while the mark is being placed.
      if (!being_placed) return false;
      Deselect();  // left before it was placed: this mark is gone now
      return true;
    case vd::ui::kVkBack:
    case vd::ui::kVkDelete:
      if (!locked) Delete(true);  // may destroy this object
      return true;
    case vd::ui::kVkInsert:
      InsertAfterInCurrentRoute();
      return true;
    default:
      return false;
  }
}

// Returns false with the text untouched while the mark is being placed.
bool CObjWaypoint::GetStatusText(std::string& text, const CLatLon& cursor, CMappedObject*) {
  if (being_placed) return false;
  text = name;
  // While an unlocked mark is dragged the legs and position are for the cursor, showing where the
  // mark would go.
  const CLatLon reference = (!locked && dragging) ? cursor : position;
  const CAppCommon* app = CAppCommon::Instance();
  if (WaypointRouteLink* route = PreferredRoute(); route && app) {
    const CObjWaypoint* before = nullptr;
    const CObjWaypoint* after = nullptr;
    route->GetNeighboursOfFirst(*this, before, after);
    double distance = 0;
    double bearing = 0;
    if (before) {
      before->position.DistanceAndBearingTo(reference, distance, bearing);
      text += "\nLeg before: " + app->FormatRangeBearing(distance, bearing);
    }
    if (after) {
      reference.DistanceAndBearingTo(after->position, distance, bearing);
      text += "\nLeg after: " + app->FormatRangeBearing(distance, bearing);
    }
  }
  std::string where;
  FormatPositionText(reference.lat, reference.lon, where);
  text += "\n" + where;
  return true;
}

bool CObjWaypoint::WriteText(std::string& out) {
  if (being_placed) return false;
  // Record version 5; the field order must match ReadText. The colour keeps its low 24 bits,
  // written as six hex digits.
  out += vd::os::FormatC(
      "WP05,%.6f,%.6f,%d,%s,%s,%s,%f,%d,%s,%d,%d,%s,%d,#%06x\n", position.lat, position.lon,
      // The comment is encoded from the file's code page, as the names are written in it.
      symbol, Quoted(EncodeNameLineBreaks(name)).c_str(), Quoted(UrlEncode(vd::os::Utf8ToCp1252(comment))).c_str(),
      Quoted(RelativeLink(link, CurrentOverlayFolder())).c_str(), static_cast<double>(radius),
      label_mode, Quoted(short_name).c_str(), visible ? 1 : 0, locked ? 1 : 0,
      Quoted(CCategory::GetNameOr(category())).c_str(), circle_mode, colour & 0xFFFFFFu);
  return true;
}

bool CObjWaypoint::ReadText(std::string_view line) {
  // Text lines start with "WP" followed by the record version.
  if (!line.starts_with("WP")) return false;
  TextTokenizer fields(line.substr(2));
  const std::optional<int64_t> version = NextInt(fields);
  const std::optional<double> lat = NextDouble(fields);
  const std::optional<double> lon = NextDouble(fields);
  const int32_t symbol_number = static_cast<int32_t>(NextInt(fields).value_or(0));
  // Latitude must lie strictly within ±90 and longitude within ±370; otherwise the mark stays
  // unplaced and false is returned, though the other fields are still read.
  const bool placed = version && lat && lon && *lat > -90 && *lat < 90 && *lon > -370 && *lon < 370;
  if (placed) {
    position = {*lat, *lon};
    being_placed = false;
  }
  // A line break in a name would end the record: it is written coded.
  name = DecodeNameLineBreaks(fields.NextToken().value_or(""));
  // The bytes are in the file's code page, as WriteText encoded them: taken as such, never
  // guessed from what they look like.
  comment = vd::os::Cp1252ToUtf8(UrlDecode(fields.NextToken().value_or("")));
  link = ResolveLink(fields.NextToken().value_or(""), CurrentOverlayFolder());
  // After the link is read, so a file symbol can fetch the icon of the new link.
  SetSymbol(symbol_number);
  if (const std::optional<double> r = NextDouble(fields)) {
    radius = static_cast<float>(std::fabs(*r));
    // As in old archives, the radius sign gives the circle mode; a valid mode field later
    // overrides it.
    if (*r > 0) circle_mode = kProximityAlarm;
    if (*r < 0) circle_mode = kAnchorAlarm;
  }
  if (const auto label = NextInt(fields)) {
    label_mode = *label >= 0 && *label <= 2 ? static_cast<int32_t>(*label) : kLabelSymbolOnly;
  }
  if (const auto text = fields.NextToken()) short_name = *text;
  if (const auto shown = NextInt(fields)) visible = *shown != 0;
  if (const auto lock = NextInt(fields)) locked = *lock != 0;
  if (const auto category_name = fields.NextToken(); category_name && !category_name->empty()) {
    SetCategory(*category_name);
  }
  if (const auto mode = NextInt(fields); mode && *mode >= kHideCircle && *mode <= kAnchorAlarm) {
    circle_mode = static_cast<int32_t>(*mode);
  }
  const std::optional<std::string> colour_text = fields.NextToken();
  int64_t stored_colour = 0;
  // Records below version 5 have no colour, so the symbol default is used; a missing or malformed
  // colour field keeps the current colour.
  if (version.value_or(0) < 5) {
    colour = CIconLibrary::SymbolDefaultColour(symbol_number);
  } else if (colour_text && colour_text->starts_with('#') &&
             vd::os::ParseInt64(std::string_view(*colour_text).substr(1), stored_colour, 16)) {
    colour = static_cast<vd::ui::ColourRef>(stored_colour) & 0xFFFFFFu;
  }
  return placed;
}

void CObjWaypoint::Set(double lat, double lon, const std::string& short_name_text,
                       const std::string& comment_text, int32_t symbol_number, int32_t label) {
  short_name = short_name_text;
  // The name is only filled from the short name when empty.
  if (name.empty()) name = short_name_text;
  comment = comment_text;
  position = {lat, lon};
  label_mode = label;
  being_placed = false;
  visible = true;
  SetSymbol(symbol_number);
  NotifyChange(kChangeModified);
}

static_assert(CIconLibrary::kSlotCount <= INT16_MAX, "a mark keeps its slot in 16 bits");
// A file may hold a million marks: each byte here is a megabyte there.
static_assert(sizeof(void*) != 8 || sizeof(CObjWaypoint) <= 200, "a mark grew");

void CObjWaypoint::DrawSymbol(vd::ui::Graphics& graphics, int x, int y) const {
  // The library's image in the mark's colour, which the library keeps.
  std::shared_ptr<const vd::ui::Image> coloured;
  const vd::ui::Image* image = nullptr;
  int hot_x = 0, hot_y = 0;  // pixels from the image's top left corner
  if (slot_ < 0) {
    const auto icon = FileIcons().find(this);
    if (icon == FileIcons().end()) return;
    image = &icon->second;
    // File icons are drawn centred on the point.
    hot_x = image->Width() / 2;
    hot_y = image->Height() / 2;
  } else {
    CIconLibrary& library = CIconLibrary::Get();
    coloured = library.GetImage(slot_, colour);
    image = coloured.get();
    if (const CIconLibraryEntry* entry = library.Entry(slot_)) {
      // Hot spots are in single-resolution pixels: a hot spot of (8, 8) on a double-resolution
      // image lands at (16, 16).
      const int factor = entry->double_resolution ? 2 : 1;
      hot_x = entry->hot_spot_x * factor;
      hot_y = entry->hot_spot_y * factor;
    }
  }
  if (!image || image->IsNull()) return;
  graphics.DrawImage(*image, {static_cast<float>(x - hot_x), static_cast<float>(y - hot_y),
                              static_cast<float>(image->Width()),
                              static_cast<float>(image->Height())});
}

void CObjWaypoint::SetSymbol(int32_t number) {
  CIconLibrary& library = CIconLibrary::Get();
  symbol = number;
  // The previous file icon is dropped first so a mark never keeps a stale one.
  if (slot_ < 0) FileIcons().erase(this);
  slot_ = static_cast<int16_t>(library.SlotOf(number));
  // Only a file symbol with a link asks the shell for an icon; any other number just takes its
  // library slot.
  if (number != kFileSymbol || link.empty()) return;
  std::optional<vd::ui::Image> icon = g_shell->FileIcon(link);
  if (!icon || icon->IsNull()) {
    // No icon for the link puts the mark on the fallback symbol instead.
    SetSymbol(kFallbackSymbol);
    return;
  }
  slot_ = -1;
  FileIcons().insert_or_assign(this, std::move(*icon));
}

void CObjWaypoint::ChooseSymbol(int32_t number) {
  SetSymbol(number);
  const CIconLibraryEntry* entry = CIconLibrary::Get().Entry(slot_);
  // Only a symbol that is there to draw decides: a library that could not load it leaves the
  // colour alone.
  if (entry && entry->image && !entry->has_colour_layer) colour = entry->default_colour;
}

void CObjWaypoint::SetSymbolByName(const std::string& symbol_name) {
  SetSymbol(CIconLibrary::Get().SymbolByName(symbol_name));
}

std::string CObjWaypoint::GetSymbolName() const {
  // A file-symbol mark is named "File"; a negative slot or one with no library entry is "Dot".
  if (symbol == kFileSymbol) return "File";
  const CIconLibraryEntry* entry = CIconLibrary::Get().Entry(slot_);
  return slot_ < 0 || !entry ? "Dot" : entry->name;
}

bool CObjWaypoint::HasColourLayer() const {
  const CIconLibraryEntry* entry = CIconLibrary::Get().Entry(slot_);
  return entry && entry->has_colour_layer;
}

bool CObjWaypoint::UsesCustomIcon() const {
  const CIconLibraryEntry* entry = CIconLibrary::Get().Entry(slot_);
  return entry && entry->HasImage();
}
bool CObjWaypoint::CheckProximity(const CLatLon& fix) {
  // Only the two alarm modes check: a shown or hidden circle never alarms.
  if (circle_mode < kProximityAlarm) return false;
  const double d = fix.DistanceTo(position);
  const float r = radius * kMetresToNmF;
  bool alarm = false;
  // A proximity alarm sounds inside the radius; an anchor alarm sounds once the fix is past the
  // radius by less than 1 nm. With 100 m (0.054 nm), a fix 0.5 nm away alarms and one 1.2 nm away
  // does not.
  if (circle_mode == kProximityAlarm) {
    alarm = r >= d;
  } else if (circle_mode == kAnchorAlarm) {
    alarm = d - r > 0 && d - r < 1;
  }
  if (!alarm) {
    // Leaving the alarm zone re-arms the alarm for the next entry.
    alarm_raised = false;
    return false;
  }
  // Within the zone the alarm acts once per entry and the call keeps returning true.
  if (!alarm_raised) {
    // Only a link that actually opened silences the beep; a refused one (a program) beeps.
    alarm_raised = !link.empty() && IsExistingFile(link) && OpenLink(LinkRequest::kAlarm);
    if (!alarm_raised) g_shell->Beep();
  }
  return true;
}

bool CObjWaypoint::OpenLink(LinkRequest request) {
  if (link.empty()) return false;
  // Tests run in order: help topic, program, web address, other scheme, then a local file.
  if (link.find(kHelpMarker) != std::string::npos) return g_shell->ShowHelpTopic(link);
  if (const std::optional<ProgramLink> program = AsProgramLink(link)) {
    // An alarm never starts a program: it returns false, so CheckProximity beeps instead.
    if (request == LinkRequest::kAlarm) return false;
    const std::string question = "The link of \"" + name + "\" starts the program\n" +
                                 program->program + "\nDo you want to run it?";
    // The second button, No, is the default, so Enter declines.
    if (vd::ui::RunMessageBox(nullptr, question, "Mark link",
                              vd::ui::kMbYesNo | vd::ui::kMbIconQuestion |
                                  vd::ui::kMbDefButton2) != vd::ui::kIdYes) {
      return false;
    }
    return g_shell->StartProgram(program->program, program->args);
  }
  if (StartsWithNoCase(link, "http://") || StartsWithNoCase(link, "https://")) {
    return g_shell->OpenDocument(link);
  }
  // Other address schemes could hand anything to the desktop: only files open.
  if (link.find("://") != std::string::npos || !IsExistingFile(link)) return false;
  return g_shell->OpenDocument(link);
}

void CObjWaypoint::AddRouteLink(WaypointRouteLink* route) {
  if (route) RouteLinks().push_back(route);
}

void CObjWaypoint::RemoveRouteLink(WaypointRouteLink* route, bool delete_if_orphan) {
  // The entry stays when it empties: a caller may be walking it.
  const auto removed = has_routes() ? std::erase(RouteLinks(), route) : 0;
  // An orphaned mark is deleted only when this call removed a link, deletion was asked for and the
  // mark is unlocked.
  if (removed > 0 && delete_if_orphan && !locked && routes().empty()) Delete(false);
}

bool CObjWaypoint::IsInCurrentRoute() const { return HoldsRoute(g_current_route); }

CObjWaypoint* CObjWaypoint::InsertAfterInCurrentRoute() {
  // Returns the mark when there is no current route, and null once the route has started
  // inserting.
  if (!g_current_route) return this;
  g_current_route->StartInsertAfter(*this);
  return nullptr;
}

CObjWaypoint* CObjWaypoint::InsertBeforeInCurrentRoute() {
  if (!g_current_route) return this;
  g_current_route->StartInsertBefore(*this);
  return nullptr;
}

void CObjWaypoint::NotifyRoutes(int code) {
  for (WaypointRouteLink* route : routes()) {
    // The length is recomputed before the route is notified, so listeners see the new value.
    route->RecomputeLength();
    route->RouteObject().NotifyChange(code);
  }
}

int CObjWaypoint::DeleteCurrentRoute(bool ask) {
  // With no current route, ask is returned as 1 or 0.
  return g_current_route ? g_current_route->RouteObject().Delete(ask) : ask;
}

bool CObjWaypoint::IsInnerPointOfVisibleRoute() const {
  return std::any_of(routes().begin(), routes().end(), [this](WaypointRouteLink* route) {
    return route->RouteObject().visible && route->HasInnerOccurrence(*this);
  });
}

namespace {

// The routes a mark's back-links name, each once, in back-link order.
std::vector<CObjRoute*> DistinctRoutes(const std::vector<WaypointRouteLink*>& links) {
  std::vector<CObjRoute*> routes;
  for (WaypointRouteLink* link : links) {
    // Back-links whose route object is not a CObjRoute are skipped.
    auto* route = dynamic_cast<CObjRoute*>(&link->RouteObject());
    if (route && std::find(routes.begin(), routes.end(), route) == routes.end())
      routes.push_back(route);
  }
  return routes;
}

// The search radius that the nearest route end must beat, nautical miles.
constexpr double kJoinSearchNm = 2.5e7;

}  // namespace

void CObjWaypoint::SplitRoutesHere() {
  // Each split may take the mark's back-links apart, so the routes are fixed first and each
  // is held while it splits.
  std::vector<CObjRoute*> routes = DistinctRoutes(this->routes());
  for (CObjRoute* route : routes) route->AddRef();
  for (CObjRoute* route : routes) route->SplitAt(*this, true);
  for (CObjRoute* route : routes) route->Release();
}

bool CObjWaypoint::FindJoinableRoutes(CObjRoute*& first, CObjRoute*& second) const {
  first = second = nullptr;
  COstrelDocBase* doc = document();
  if (locked || !doc) return false;
  double best_nm = kJoinSearchNm;
  // A visible, unlocked route of at least two points with this mark at its start is paired after
  // the nearest route end; at its end, before the nearest route start. A later match replaces an
  // earlier one.
  for (CObjRoute* route : DistinctRoutes(routes())) {
    const auto& points = route->points();
    if (!route->visible || route->locked || points.size() < 2) continue;
    if (points.front() == this) {
      CObjRoute* other = doc->FindRouteEndNearest(position.lat, position.lon, best_nm);
      if (other && other != route) {
        first = other;
        second = route;
      }
    }
    if (points.back() == this) {
      CObjRoute* other = doc->FindRouteStartNearest(position.lat, position.lon, best_nm);
      if (other && other != route) {
        first = route;
        second = other;
      }
    }
  }
  return first != nullptr;
}

void CObjWaypoint::SetCategoryIfWaypoint(const std::string& category_name) {
  // Only the generic "Waypoint" category is replaced; a category the user chose stays.
  if (category() && category()->name() == "Waypoint") SetCategory(category_name);
}

void CObjWaypoint::ResetSymbolsOfSlot(const ObjectList& list, int slot) {
  for (COstrelObject* object : list) {
    if (object->IsKindOf(kClass)) {
      auto* mark = static_cast<CObjWaypoint*>(object);
      // Marks whose slot the library emptied go back to symbol 0.
      if (mark->slot_ == slot) mark->SetSymbol(0);
    }
  }
}

void CObjWaypoint::RenumberSymbols(const ObjectList& list,
                                   const std::map<int32_t, int32_t>& mapping) {
  for (COstrelObject* object : list) {
    if (!object->IsKindOf(kClass)) continue;
    auto* mark = static_cast<CObjWaypoint*>(object);
    // Marks whose symbol is not in the mapping keep it.
    if (const auto entry = mapping.find(mark->symbol); entry != mapping.end()) {
      mark->SetSymbol(entry->second);
    }
  }
}

void CObjWaypoint::CentreInView() {
  // Does nothing for a mark outside any document.
  if (document()) document()->OpenBestChartAt(position.lat, position.lon, 0.0, 2.0, 1);
}
