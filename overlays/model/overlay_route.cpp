/*
 * A route owns an ordered list of point marks and handles their serialization, editing (insert,
 * remove, reverse, split, join), tap-driven creation with the mark manager, GPX export, and
 * matching a position to a leg. Legs are built lazily in a local plane and cached in legs. Editing
 * methods set modified and call AnnounceAll(kAppeared), which drops that cache so the next FindLeg
 * rebuilds it. Each point gets kind kRoutePoint and this route as parent, both on insertion and
 * after reading.
 */
#include "overlays/model/overlay_route.h"

#include <algorithm>
#include <cmath>

#include "core/serializable_stream.h"
#include "core/xml_writer.h"
#include "geodesy/chart_view_georef.h"
#include "geodesy/default_units.h"
#include "geodesy/longitude.h"
#include "overlays/model/mark_manager.h"
#include "overlays/model/overlay_colour.h"
#include "overlays/model/notify_callback.h"
#include "overlays/model/overlay_painter.h"
#include "overlays/model/overlay_selection.h"
#include "overlays/model/overlay_route_online.h"
#include "overlays/model/overlay_shell.h"
#include "overlays/model/overlay_time.h"
#include "overlays/model/overlay_track.h"
#include "overlays/model/record_list.h"
#include "platform/os/numbers.h"

const CSerializable::TypeOf<COverlayRoute> COverlayRoute::cType(COverlayRoute::kTypeId);

namespace {

// Points closer than this in squared degrees count as one.
constexpr double kSamePointDegrees2 = 1e-8;

double Dot(const EastNorth& a, const EastNorth& b) {
  return a.east_metres * b.east_metres + a.north_metres * b.north_metres;
}
EastNorth Minus(const EastNorth& a, const EastNorth& b) {
  return {a.east_metres - b.east_metres, a.north_metres - b.north_metres};
}

}  // namespace

COverlayRoute::COverlayRoute()
    : COverlayObject(kRoute, kDrawKeyLine), colour(CMarkManager::Settings().default_wp_color2) {}

// Detaches the route from the optimised-route holder, the notify callback and the mark manager
// before its points are destroyed.
COverlayRoute::~COverlayRoute() {
  ForgetOptimisedRoute(this);
  if (NotifyCallbackContext() == this) ClearNotifyCallback();
  if (CMarkManager* manager = CMarkManager::Instance()) manager->ForgetObject(this);
}

bool COverlayRoute::Serialize(CSerializableStream& stream) {
  // Reading replaces the whole point list.
  if (stream.IsReading()) points.clear();
  bool ok;
  {
    CSerializableStream::Block block(stream);
    ok = block.ok() && stream.ExchangeString(name);
    if (ok) {
      // A nested block carries the line style: colour, then width and pattern as raw bytes.
      CSerializableStream::Block style(stream);
      ok = style.ok() && stream.ExchangeColour(colour) &&
           stream.ExchangeRaw(&width, sizeof width) && stream.ExchangeRaw(&pattern, sizeof pattern);
    }
    // At most kMaxCount points are exchanged, and each point is read into a new COverlayMark.
    ok = ok && ExchangeRecordList(
                   stream, points, kMaxCount, [] { return std::make_unique<COverlayMark>(true); },
                   [&](COverlayMark& point) { return point.SerializeBody(stream, true); });
    ok = ok && stream.ExchangeString(description) && stream.ExchangeBool(is_navigation);
    // When reading, a block that ends right after is_navigation leaves the base fields unread.
    if (ok && !(stream.IsReading() && stream.AtBlockEnd())) ok = SerializeBase(stream);
    ok = ok && stream.ExchangeString(type);
  }
  // Read points are re-linked to this route. created is moved back to the first point's time when
  // that point is older.
  if (stream.IsReading()) {
    for (const auto& point : points) {
      point->kind = kRoutePoint;
      point->parent = this;
    }
    if (!points.empty() && created > points.front()->created) created = points.front()->created;
  }
  return ok && !stream.Failed();
}

// Sums the straight distances between consecutive points in a plane anchored at the first point.
// It gives 0 for fewer than two points.
double COverlayRoute::GetLength() const {
  if (points.size() < 2) return 0.0;
  CLocalProjection plane;
  plane.SetOrigin(points.front()->latitude, points.front()->longitude);
  double length = 0.0;
  for (size_t i = 1; i < points.size(); ++i) {
    length += plane.DistanceBetween(points[i - 1]->latitude, points[i - 1]->longitude,
                                    points[i]->latitude, points[i]->longitude);
  }
  return length;
}

void COverlayRoute::Clear() {
  if (NotifyCallbackContext() == this) ClearNotifyCallback();
  CMarkManager* manager = CMarkManager::Instance();
  // The manager's target and any route creation in progress are released before the points go
  // away.
  if (manager != nullptr && manager->target().route == this) manager->ClearTarget();
  is_navigation = false;
  if (manager != nullptr && manager->route_being_created() == this) manager->StopRouteCreation();
  // Taken out of the list before they are destroyed, so that nobody told of their going away
  // finds them in it.
  std::vector<std::unique_ptr<COverlayMark>> old = std::move(points);
  // A moved-from vector is valid but its contents are unspecified. clear makes it certainly empty
  // before the old points are destroyed.
  points.clear();
  legs.clear();
  old.clear();
  name.clear();
  description.clear();
  type.clear();
}

void COverlayRoute::AnnounceAll(int32_t code) {
  // kAppeared means the geometry may have changed, so the cached legs are dropped. The route is
  // notified first, then each point.
  if (code == kAppeared) legs.clear();
  NotifyChange(code);
  for (const auto& point : points) point->NotifyChange(code);
}

void COverlayRoute::Delete() {
  MarkDeleted();
  Clear();
  // Clear has already emptied points by now, so the kGoingAway announcement reaches only the route
  // itself.
  COverlaySelection::Forget(this);
  AnnounceAll(kGoingAway);
}

COverlayMark* COverlayRoute::InsertPoint(std::unique_ptr<COverlayMark> point, size_t index) {
  point->kind = kRoutePoint;
  point->parent = this;
  COverlayMark* inserted = point.get();
  // The index is clamped to the list size, so any larger index appends. The returned pointer stays
  // owned by the route.
  points.insert(points.begin() + static_cast<std::ptrdiff_t>(std::min(index, points.size())),
                std::move(point));
  return inserted;
}

size_t COverlayRoute::IndexOf(const COverlayMark* mark) const {
  const auto found = std::find_if(points.begin(), points.end(),
                                  [&](const auto& point) { return point.get() == mark; });
  // Returns points.size() when the mark is not in this route.
  return static_cast<size_t>(found - points.begin());
}

void COverlayRoute::RemovePoint(COverlayMark* mark) {
  const size_t index = IndexOf(mark);
  if (index == points.size()) return;
  // A route is deleted outright rather than being left with fewer than two points.
  if (points.size() <= 2) {
    Delete();
    return;
  }
  std::unique_ptr<COverlayMark> removed = std::move(points[index]);
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(index));
  removed.reset();
  modified = GetNow();
  AnnounceAll(kAppeared);
}

void COverlayRoute::Reverse() {
  std::reverse(points.begin(), points.end());
  static constexpr std::string_view kTo = " to ";
  // Only the first " to " is swapped. For example, "Alpha to Beta to Gamma" becomes "Beta to Gamma
  // to Alpha".
  if (const size_t at = name.find(kTo); at != std::string::npos) {
    name = name.substr(at + kTo.size()) + std::string(kTo) + name.substr(0, at);
  }
  modified = GetNow();
  AnnounceAll(kAppeared);
}

void COverlayRoute::NameFromEnds() {
  // With fewer than two points the name is left unchanged.
  if (points.size() >= 2) name = points.front()->name + " to " + points.back()->name;
}

// This route keeps the points up to and including mark. The new route starts with a copy of mark,
// followed by the points after it. For example, with points 0 to 4 split at 2, this keeps 0, 1, 2
// and the new route gets a copy of 2, then 3 and 4. Returns null when mark is not in this route or
// there is no manager.
COverlayRoute* COverlayRoute::SplitAt(COverlayMark* mark) {
  const size_t index = IndexOf(mark);
  CMarkManager* manager = CMarkManager::Instance();
  if (index == points.size() || manager == nullptr) return nullptr;
  auto split = std::make_unique<COverlayRoute>();
  split->name = name + "-split";
  split->colour = colour;
  split->width = width;
  split->pattern = pattern;
  split->type = type;
  auto first = std::make_unique<COverlayMark>(*mark);
  first->latitude = mark->latitude;
  first->longitude = mark->longitude;
  split->InsertPoint(std::move(first), 0);
  for (size_t i = index + 1; i < points.size(); ++i) {
    split->InsertPoint(std::move(points[i]), split->points.size());
  }
  // Drops the moved-from slots after the split point.
  points.resize(index + 1);
  modified = GetNow();
  // The manager takes ownership of the new route, and the returned pointer is used to announce it.
  COverlayRoute* added = manager->AddRoute(std::move(split));
  AnnounceAll(kAppeared);
  added->AnnounceAll(kAppeared);
  return added;
}

void COverlayRoute::Join(COverlayRoute& other) {
  if (&other == this) return;
  size_t from = 0;
  if (!points.empty() && !other.points.empty()) {
    const COverlayMark& end = *points.back();
    const COverlayMark& start = *other.points.front();
    const double d_lat = end.latitude - start.latitude;
    const double d_lon = end.longitude - start.longitude;
    // from becomes 1 when the other route starts where this one ends, so that shared point is not
    // added twice.
    if (d_lat * d_lat + d_lon * d_lon <= kSamePointDegrees2) from = 1;
  }
  for (size_t i = from; i < other.points.size(); ++i) {
    InsertPoint(std::move(other.points[i]), points.size());
  }
  // The other route keeps only the skipped duplicate, or nothing at all, and Delete then destroys
  // it.
  other.points.resize(from);
  other.Delete();
  modified = GetNow();
  AnnounceAll(kAppeared);
}

void COverlayRoute::GetPoints(std::vector<std::pair<double, double>>& list) const {
  // Pairs are longitude first. The list is appended to, not cleared.
  for (const auto& point : points) list.emplace_back(point->longitude, point->latitude);
}

void COverlayRoute::AppendToTrack(COverlayTrack& track) const {
  for (const auto& point : points) {
    // Route points carry no time or elevation, so those fields are zero. announce is false, so no
    // section is notified.
    track.AddPoint(CTrackPoint{point->latitude, point->longitude, 0.0, 0, 0}, false);
  }
}

// The reference direction is this leg's direction added to the previous leg's direction, when
// there is one. beside is true when the point is not behind the leg's start along that direction.
// cross is the point's perpendicular offset from the leg line, because direction is a unit vector.
// cross_squared changes only when beside is true.
bool RouteLeg::DistanceSquaredTo(const EastNorth& point, const UnitVector* previous) {
  const EastNorth reference{direction.east + (previous ? previous->east : 0.0),
                            direction.north + (previous ? previous->north : 0.0)};
  beside = Dot(Minus(end, start), reference) * Dot(Minus(start, point), reference) <= 0;
  if (beside) {
    const double cross = (start.north_metres - point.north_metres) * direction.east -
                         (start.east_metres - point.east_metres) * direction.north;
    cross_squared = cross * cross;
  }
  return beside;
}

size_t COverlayRoute::BuildLegs() {
  legs.clear();
  if (points.size() < 2) return 0;
  CGeoBounds box;
  ExtendBounds(box);
  // The plane is centred on the route's bounding box.
  leg_plane.SetOrigin((box.min_lat + box.max_lat) / 2, (box.min_lon + box.max_lon) / 2);
  size_t start_index = 0;
  EastNorth start = leg_plane.Project(points[0]->latitude, points[0]->longitude);
  for (size_t i = 1; i < points.size(); ++i) {
    const EastNorth end = leg_plane.Project(points[i]->latitude, points[i]->longitude);
    const EastNorth step = Minus(end, start);
    const double length = std::sqrt(Dot(step, step));
    // A point closer than kMinLegLength to the current start is skipped. The start stays where it
    // is, so the next leg runs from the last accepted point.
    if (length <= kMinLegLength) continue;
    RouteLeg leg;
    leg.start = start;
    leg.end = end;
    leg.length = length;
    leg.direction = {step.east_metres / length, step.north_metres / length};
    leg.start_mark = points[start_index].get();
    leg.end_mark = points[i].get();
    legs.push_back(leg);
    start = end;
    start_index = i;
  }
  double after = 0.0;
  // distance_to_end is the total length of the legs after each leg. For example, lengths 100, 200
  // and 300 give 500, 300 and 0.
  for (auto leg = legs.rbegin(); leg != legs.rend(); ++leg) {
    leg->distance_to_end = after;
    after += leg->length;
  }
  return legs.size();
}

RouteLegMatch COverlayRoute::FindLeg(double latitude, double longitude) {
  RouteLegMatch match;
  if (points.empty()) return match;
  if (legs.empty()) BuildLegs();
  // With no leg chosen, the match targets the first point with the whole route length still to go.
  match.target = points.front().get();
  match.distance_to_end = GetLength();
  if (legs.empty()) return match;
  const EastNorth position = leg_plane.Project(latitude, longitude);
  // The first pass marks each leg whose stretch, between its start and its end, contains the
  // position.
  for (size_t i = 0; i < legs.size(); ++i) {
    RouteLeg& leg = legs[i];
    const UnitVector* previous = i > 0 ? &legs[i - 1].direction : nullptr;
    if (leg.DistanceSquaredTo(position, previous)) {
      // Not beyond the leg's end either.
      const EastNorth along{leg.direction.east + (previous ? previous->east : 0.0),
                            leg.direction.north + (previous ? previous->north : 0.0)};
      // The leg's end is tested along the same averaged direction, and a position past the end is
      // not beside.
      leg.beside = Dot(Minus(position, leg.end), along) <= 0;
    }
  }
  const EastNorth from_first = Minus(position, legs.front().start);
  // The best value starts at the squared distance to the route's start. A leg wins only when the
  // position is no farther from its line than that.
  double best = Dot(from_first, from_first);
  const RouteLeg* chosen = nullptr;
  for (size_t i = 0; i < legs.size(); ++i) {
    const RouteLeg& leg = legs[i];
    const bool next_beside = i + 1 < legs.size() && legs[i + 1].beside;
    // Among legs that are beside while the next leg is not, the smallest perpendicular distance
    // wins. With <=, a tie goes to the later leg.
    if (leg.beside && !next_beside && leg.cross_squared <= best) {
      best = leg.cross_squared;
      chosen = &leg;
    }
  }
  if (chosen != nullptr) {
    match.target = chosen->end_mark;
    match.leg_start = chosen->start_mark;
    match.distance_to_end = chosen->distance_to_end;
  }
  return match;
}

void COverlayRoute::Project(CScreenPoints& screen, const ChartViewGeoref& georef) {
  screen.Clear();
  for (const auto& point : points) {
    float x;
    float y;
    // Points that cannot be placed on screen are skipped, yet screen is marked valid even when
    // that leaves it empty.
    if (georef.LatLonToScreen(point->latitude, point->longitude, x, y)) screen.Append({x, y});
  }
  screen.valid = true;
  CMarkManager* manager = CMarkManager::Instance();
  // editing is true only while this route is the one the manager is creating.
  editing = manager != nullptr && manager->route_being_created() == this;
  screen.ComputeBounds();
}

void COverlayRoute::Draw(vd::ui::Surface& dc, const CScreenTransform& view,
                         const CScreenPoints& screen) {
  if (screen.points.empty() || !live) return;
  if (COverlayPainter* painter = COverlayPainter::Get()) {
    painter->DrawRoute(*this, dc, view, screen);
  }
}

bool COverlayRoute::OnTap(float x, float y, const GeoPoint& position) {
  CMarkManager* manager = CMarkManager::Instance();
  // Taps are taken only while this route is being created.
  if (manager == nullptr || manager->route_being_created() != this) return false;
  AddTappedPoint(x, y, position);
  return true;
}

COverlayMark* COverlayRoute::AddTappedPoint(float x, float y, const GeoPoint& position) {
  CMarkManager* manager = CMarkManager::Instance();
  auto made = std::make_unique<COverlayMark>(true);
  made->latitude = position.lat;
  made->longitude = position.lon;
  size_t index = points.size();
  if (manager != nullptr && manager->route_being_created() == this) {
    // While creating, the point goes in at the manager's insertion index (clamped), and the index
    // moves on by one. Otherwise it is appended.
    index = std::min(manager->insertion_index(), points.size());
    manager->set_insertion_index(index + 1);
  }
  COverlayMark* point = InsertPoint(std::move(made), index);
  point->name = name + vd::os::FormatC("P%zu", points.size());
  // Creation ends when the point was not added at the end. For example, with 3 points and
  // insertion index 1, the point goes to 1, and 2 does not equal 4.
  if (index + 1 != points.size() && manager != nullptr) manager->FinishRouteCreation(this);
  modified = GetNow();
  point->OnTap(x, y, position);
  legs.clear();
  NotifyChange(kAppeared);
  if (COverlayShell* shell = COverlayShell::Get()) {
    std::string text = "Total distance: ";
    CDefaultUnits::Global().AppendValueText(GetLength(), text);
    shell->SetStatusText(text);
  }
  return point;
}

bool COverlayRoute::OnKey(int32_t code, int32_t data) {
  // Keys go to the last point. With no points nothing is handled.
  return !points.empty() && points.back()->OnKey(code, data);
}

bool COverlayRoute::ExtendBounds(CGeoBounds& box) const {
  for (const auto& point : points) {
    box.min_lat = std::min(box.min_lat, point->latitude);
    box.max_lat = std::max(box.max_lat, point->latitude);
    box.min_lon = std::min(box.min_lon, point->longitude);
    box.max_lon = std::max(box.max_lon, point->longitude);
  }
  // An empty route leaves box untouched and returns false.
  return !points.empty();
}

void COverlayRoute::WriteLineStyle(std::string& out, uint32_t colour, float width,
                                   int32_t pattern) {
  static constexpr const char* kPatterns[] = {"Solid", "Dash", "Dot", "DashDot", "DashDotDot"};
  out += "<extensions> <xstyle:line>\n";
  // Writes the red, green and blue bytes as six hex digits and leaves out alpha. For example,
  // 0x80FF0000 is written as "ff0000". Opacity is written separately.
  XmlWriteElement(out, "xstyle:color",
                  vd::os::FormatC("%02x%02x%02x", colour >> 16 & 0xFF, colour >> 8 & 0xFF,
                                  colour & 0xFF));
  float red = 0, green = 0, blue = 0, opacity = 0;
  COverlayColour::ToFloats(colour, red, green, blue, opacity);
  XmlWriteElement(out, "xstyle:opacity", vd::os::FormatC("%0.2f", opacity));
  XmlWriteElement(out, "xstyle:width", vd::os::FormatC("%0.2f", width));
  // Patterns outside 0 to 4 write no pattern element.
  if (pattern >= 0 && pattern <= 4) XmlWriteElement(out, "xstyle:pattern", kPatterns[pattern]);
  out += "</xstyle:line></extensions>\n";
}

bool COverlayRoute::WriteGPX(std::string& out) const {
  out += "<rte>\n";
  XmlWriteElement(out, "name", name);
  if (!description.empty()) XmlWriteElement(out, "desc", description);
  if (sync_id != 0) XmlWriteElement(out, "src", GetSyncIdText());
  if (!type.empty()) XmlWriteElement(out, "type", type);
  WriteLineStyle(out, colour, width, pattern);
  for (const auto& point : points) {
    // Longitudes are wrapped before writing, and coordinates keep ten decimals.
    out += vd::os::FormatC("<rtept lat=\"%.10f\" lon=\"%.10f\">\n", point->latitude,
                           WrapLongitude(point->longitude));
    point->WriteGPXBody(out);
    out += "</rtept>\n";
  }
  out += "</rte>\n";
  return true;
}
