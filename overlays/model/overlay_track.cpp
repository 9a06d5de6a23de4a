/*
 * A track keeps its points in a list of owned sections. When AppendRepacked finds the last section
 * full, it starts a new one with a copy of that section's last point, so AppendToRoute, Thin and
 * WriteGPX skip the first point of every later section. Distances use a local plane anchored
 * lazily at the last point, and plane_set_ and total_distance are reset whenever the points change
 * wholesale. Thin, SplitAt and Join rebuild or move sections, re-own them, and announce kAppeared
 * where the shape changed.
 */
#include "overlays/model/overlay_track.h"

#include <algorithm>
#include <numeric>

#include "core/iso_time.h"
#include "core/serializable_stream.h"
#include "core/xml_writer.h"
#include "geodesy/longitude.h"
#include "geodesy/plane_geometry.h"
#include "overlays/model/overlay_gps_position.h"
#include "overlays/model/overlay_route.h"
#include "overlays/model/overlay_time.h"
#include "overlays/model/record_list.h"
#include "overlays/model/track_manager.h"
#include "platform/os/numbers.h"

namespace {

// Join's threshold, about 1e-4 degrees between points.
constexpr double kSamePointDegrees2 = 1e-8;  // squared degrees

// Whether b lies within tolerance (square metres) of the segment from a to c.
bool WithinSegment(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c,
                   double tolerance) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double sx = c.x - a.x;
  const double sy = c.y - a.y;
  const double d2 = dx * dx + dy * dy;
  // A point within the tolerance of a counts as lying on the segment.
  if (d2 <= tolerance) return true;
  const double dot = dx * sx + dy * sy;
  const double s2 = sx * sx + sy * sy;
  // A point whose projection falls outside the span from a to c is kept.
  if (dot < 0 || dot > s2) return false;
  const double cross = dx * sy - dy * sx;
  // cross squared divided by s2 is the squared perpendicular distance, and the comparison avoids
  // the division. For example, a (0,0), c (10,0), b (5,1) with tolerance 4 gives 100 <= 400, so b
  // is dropped.
  return s2 * tolerance >= cross * cross;
}

// The indices of the points kept by thinning: passes that test every second point against its
// neighbours' segment, repeated until a pass drops nothing.
std::vector<size_t> ThinIndices(const std::vector<PlanePoint>& points, double tolerance) {
  std::vector<size_t> kept(points.size());
  std::iota(kept.begin(), kept.end(), size_t{0});
  for (;;) {
    std::vector<size_t> next;
    next.reserve(kept.size());
    bool dropped = false;
    size_t k = 0;
    // Each pass can drop only the middle point of each triple. The first and last indices are
    // never dropped. For example, five collinear points thin to [0,2,4], then to [0,4], and a
    // third pass drops nothing.
    for (; k + 2 < kept.size(); k += 2) {
      next.push_back(kept[k]);
      if (WithinSegment(points[kept[k]], points[kept[k + 1]], points[kept[k + 2]], tolerance)) {
        dropped = true;
      } else {
        next.push_back(kept[k + 1]);
      }
    }
    for (; k < kept.size(); ++k) next.push_back(kept[k]);
    kept = std::move(next);
    if (!dropped) return kept;
  }
}

}  // namespace

COverlayTrack::COverlayTrack() : colour(COverlayGPSPosition::Settings().gc_color2) {}

// Reading replaces all sections. Afterwards the sections are re-owned, the cached plane and total
// distance are reset, and created comes from the first point's time when that time is nonzero.
bool COverlayTrack::Serialize(CSerializableStream& stream) {
  if (stream.IsReading()) sections.clear();
  bool ok;
  {
    CSerializableStream::Block block(stream);
    ok = block.ok() && stream.ExchangeString(name) && stream.ExchangeColour(colour) &&
         stream.ExchangeRaw(&width, sizeof width) &&
         ExchangeRecordList(
             stream, sections, kMaxCount, [this] { return std::make_unique<CTrackSection>(this); },
             [&](CTrackSection& section) { return section.Serialize(stream); }) &&
         stream.ExchangeString(description) && stream.ExchangeRaw(&pattern, sizeof pattern);
    if (ok && !(stream.IsReading() && stream.AtBlockEnd())) ok = SerializeBase(stream);
    ok = ok && stream.ExchangeString(type);
  }
  if (stream.IsReading()) {
    for (const auto& section : sections) section->owner = this;
    plane_set_ = false;
    total_distance = 0.0;
    if (const std::optional<CTrackPoint> first = GetFirstPoint(); first && first->time != 0) {
      created = TimeFrom1970(first->time);
    }
  }
  return ok && !stream.Failed();
}

void COverlayTrack::AppendRepacked(const CTrackPoint& point) {
  if (sections.empty()) sections.push_back(std::make_unique<CTrackSection>(this));
  // The new section begins with the full one's last point, so the line has no gap between
  // sections.
  if (sections.back()->Full()) {
    const CTrackPoint shared = sections.back()->Last();
    sections.push_back(std::make_unique<CTrackSection>(this));
    sections.back()->Append(shared);
  }
  sections.back()->Append(point);
}

bool COverlayTrack::AddPoint(const CTrackPoint& point, bool announce) {
  // modified only moves forward, to the latest point time seen.
  if (point.time != 0 && TimeFrom1970(point.time) > modified) modified = TimeFrom1970(point.time);
  AppendRepacked(point);
  // Only the last section is notified, since only it changed.
  if (announce) sections.back()->NotifyChange(COverlayObject::kAppeared);
  return true;
}

std::optional<CTrackPoint> COverlayTrack::GetFirstPoint() const {
  for (const auto& section : sections) {
    // Empty sections are skipped.
    if (section->count > 0) return section->points[0];
  }
  return std::nullopt;
}

std::optional<CTrackPoint> COverlayTrack::GetLastPoint() const {
  for (auto section = sections.rbegin(); section != sections.rend(); ++section) {
    if ((*section)->count > 0) return (*section)->Last();
  }
  return std::nullopt;
}

size_t COverlayTrack::PointCount() const {
  size_t count = 0;
  for (const auto& section : sections) count += static_cast<size_t>(section->count);
  return count;
}

const CLocalProjection& COverlayTrack::Plane() {
  if (!plane_set_) {
    // With no points the plane stays unset, and the next call tries again.
    if (const std::optional<CTrackPoint> last = GetLastPoint()) {
      plane_.SetOrigin(last->latitude, last->longitude);
      plane_set_ = true;
    }
  }
  return plane_;
}

// moving and maximum are added to, not reset, so callers pass them in zeroed, as GetLength does.
double COverlayTrack::GetStats(double& moving, double& maximum) {
  const CLocalProjection& plane = Plane();
  double distance = 0.0;
  for (const auto& section : sections) distance += SectionStats(*section, plane, moving, maximum);
  return distance;
}

double COverlayTrack::GetLength() {
  double moving = 0.0;
  double maximum = 0.0;
  return GetStats(moving, maximum);
}

double COverlayTrack::SectionStats(const CTrackSection& section, const CLocalProjection& plane,
                                   double& moving, double& maximum) {
  double distance = 0.0;
  double average = 0.0;
  for (int32_t i = 1; i < section.count; ++i) {
    const CTrackPoint& a = section.points[static_cast<size_t>(i - 1)];
    const CTrackPoint& b = section.points[static_cast<size_t>(i)];
    const double d = plane.DistanceBetween(a.latitude, a.longitude, b.latitude, b.longitude);
    const double dt = b.time - a.time;
    distance += d;
    // Steps of 0.1 time units or less still add distance but give no speed.
    if (dt <= 0.1) continue;
    const double v = d / dt;
    if (v > kMovingSpeed) moving += dt;
    // A speed well above the running average is taken for a spike.
    if (v < 1.25 * average) maximum = std::max(maximum, v);
    // The running average starts at 0 in each section, so the first step never counts toward
    // maximum. For example, steady speeds of 2 only count from the fourth step: 2 < 1.25 x 1.75.
    average = (v + average) / 2;
  }
  return distance;
}

double COverlayTrack::GetDuration() const {
  const std::optional<CTrackPoint> first = GetFirstPoint();
  if (!first) return 0.0;
  const CTrackManager* manager = CTrackManager::Instance();
  // For the track being recorded, the duration runs to the manager's LastFixTime instead of the
  // last stored point.
  if (manager != nullptr && manager->RecordingTrack() == this) {
    if (const std::optional<double> now = manager->LastFixTime()) return *now - first->time;
  }
  return GetLastPoint()->time - first->time;
}

bool COverlayTrack::Thin(double tolerance) {
  const std::optional<CTrackPoint> first = GetFirstPoint();
  if (!first) return false;
  const CLocalProjection& plane = Plane();
  std::vector<std::vector<size_t>> kept_per_section;
  bool dropped = false;
  for (const auto& section : sections) {
    std::vector<PlanePoint> projected;
    for (int32_t i = 0; i < section->count; ++i) {
      const CTrackPoint& point = section->points[static_cast<size_t>(i)];
      const EastNorth en = plane.Project(point.latitude, point.longitude);
      projected.push_back({en.east_metres, en.north_metres});
    }
    // Each section is thinned on its own, so section ends are always kept.
    kept_per_section.push_back(ThinIndices(projected, tolerance));
    dropped = dropped || kept_per_section.back().size() < projected.size();
  }
  // When nothing is dropped, the track is left untouched and false is returned.
  if (!dropped) return false;
  std::vector<std::unique_ptr<CTrackSection>> old = std::move(sections);
  sections.clear();
  // The rebuild starts from the first point. Each section's index 0 is then skipped, because it is
  // either that first point or the previous section's repeated last point.
  AppendRepacked(*first);
  for (size_t s = 0; s < old.size(); ++s) {
    const std::vector<size_t>& kept = kept_per_section[s];
    for (size_t j = 1; j < kept.size(); ++j) AppendRepacked(old[s]->points[kept[j]]);
  }
  // modified is not changed here, and the cached plane is kept.
  total_distance = 0.0;
  return true;
}

size_t COverlayTrack::AppendToRoute(double tolerance, COverlayRoute& route) {
  // Thinning changes the track itself before the points are copied.
  Thin(tolerance);
  const size_t first_index = route.points.size();
  for (size_t s = 0; s < sections.size(); ++s) {
    const CTrackSection& section = *sections[s];
    // Every later section begins with the previous one's last point.
    for (int32_t i = s == 0 ? 0 : 1; i < section.count; ++i) {
      const CTrackPoint& point = section.points[static_cast<size_t>(i)];
      auto mark = std::make_unique<COverlayMark>(true);
      mark->latitude = point.latitude;
      mark->longitude = point.longitude;
      mark->icon = "Dot";
      mark->colour = route.colour;
      route.InsertPoint(std::move(mark), route.points.size());
    }
  }
  // Returns the route index of the first point added.
  return first_index;
}

COverlayTrack* COverlayTrack::SplitAt(const CTrackSection* section, int32_t index) {
  CTrackManager* manager = CTrackManager::Instance();
  const auto found = std::find_if(sections.begin(), sections.end(),
                                  [&](const auto& owned) { return owned.get() == section; });
  if (manager == nullptr || found == sections.end()) return nullptr;
  auto split = std::make_unique<COverlayTrack>();
  split->name = name + "-split";
  split->colour = colour;
  split->width = width;
  split->pattern = pattern;
  split->type = type;
  auto after = found + 1;
  CTrackSection& given = **found;
  // index <= 0 moves the whole section to the new track. An index before the last point copies
  // points from index on into a new section. Any later index leaves the section whole, and the
  // split begins at the next section. For example, count 10 and index 4 give the tail points 4 to
  // 9.
  if (index <= 0) {
    after = found;
  } else if (index < given.count - 1) {
    auto tail = std::make_unique<CTrackSection>(split.get());
    for (int32_t i = index; i < given.count; ++i) {
      tail->Append(given.points[static_cast<size_t>(i)]);
    }
    // The given section keeps the point at index, so both tracks share it.
    given.count = index + 1;
    split->sections.push_back(std::move(tail));
  }
  for (auto moved = after; moved != sections.end(); ++moved) {
    (*moved)->owner = split.get();
    split->sections.push_back(std::move(*moved));
  }
  // Removes the moved-from slots.
  sections.erase(after, sections.end());
  if (const std::optional<CTrackPoint> first = split->GetFirstPoint(); first && first->time != 0) {
    split->created = TimeFrom1970(first->time);
  }
  modified = GetNow();
  plane_set_ = false;
  total_distance = 0.0;
  // The manager takes ownership of the new track.
  COverlayTrack* added = manager->AddTrack(std::move(split));
  AnnounceSections(COverlayObject::kAppeared);
  added->AnnounceSections(COverlayObject::kAppeared);
  return added;
}

void COverlayTrack::Join(COverlayTrack& other) {
  if (&other == this) return;
  modified = GetNow();
  const std::optional<CTrackPoint> last = GetLastPoint();
  const std::optional<CTrackPoint> start = other.GetFirstPoint();
  if (last && start) {
    const double d_lat = last->latitude - start->latitude;
    const double d_lon = last->longitude - start->longitude;
    // When the other track starts away from this one's end, its start is appended here so the
    // joined line has no gap.
    if (d_lat * d_lat + d_lon * d_lon > kSamePointDegrees2) AppendRepacked(*start);
  }
  for (auto& section : other.sections) {
    section->owner = this;
    sections.push_back(std::move(section));
  }
  other.sections.clear();
  total_distance = 0.0;
  CTrackManager* manager = CTrackManager::Instance();
  // Read before DeleteTrack, because deletion would end the recording of the other track.
  const bool was_recording = manager != nullptr && manager->RecordingTrack() == &other;
  if (manager != nullptr) {
    manager->DeleteTrack(&other);
  } else {
    other.MarkDeleted();
    other.Reset();
  }
  // was_recording is only true when the manager exists.
  if (was_recording) manager->ResumeRecordingInto(this);
  AnnounceSections(COverlayObject::kAppeared);
}

bool COverlayTrack::ExtendBounds(CGeoBounds& box) const {
  bool any = false;
  for (const auto& section : sections) {
    for (int32_t i = 0; i < section->count; ++i) {
      const CTrackPoint& point = section->points[static_cast<size_t>(i)];
      box.min_lat = std::min(box.min_lat, point.latitude);
      box.max_lat = std::max(box.max_lat, point.latitude);
      box.min_lon = std::min(box.min_lon, point.longitude);
      box.max_lon = std::max(box.max_lon, point.longitude);
      any = true;
    }
  }
  return any;
}

bool COverlayTrack::WriteGPX(std::string& out) const {
  // An empty track writes nothing but still reports success.
  if (sections.empty()) return true;
  out += "<trk>\n";
  XmlWriteElement(out, "name", name);
  if (!description.empty()) XmlWriteElement(out, "desc", description);
  if (sync_id != 0) XmlWriteElement(out, "src", GetSyncIdText());
  if (!type.empty()) XmlWriteElement(out, "type", type);
  COverlayRoute::WriteLineStyle(out, colour, width, pattern);
  out += "<trkseg>\n";
  for (size_t s = 0; s < sections.size(); ++s) {
    const CTrackSection& section = *sections[s];
    // All sections go into one trkseg, and the repeated first point of each later section is left
    // out.
    for (int32_t i = s == 0 ? 0 : 1; i < section.count; ++i) {
      const CTrackPoint& point = section.points[static_cast<size_t>(i)];
      out += vd::os::FormatC("<trkpt lat=\"%.10f\" lon=\"%.10f\">", point.latitude,
                             WrapLongitude(point.longitude));
      // Zero elevation and zero time are treated as absent and not written.
      if (point.elevation != 0) out += vd::os::FormatC("<ele>%d</ele>", point.elevation);
      if (point.time != 0) out += "<time>" + FormatIsoTime(point.time) + "</time>";
      out += "</trkpt>\n";
    }
  }
  out += "</trkseg>\n</trk>\n";
  return true;
}

void COverlayTrack::AnnounceSections(int32_t code) {
  for (const auto& section : sections) section->NotifyChange(code);
}

void COverlayTrack::Reset() {
  sections.clear();
  plane_set_ = false;
  total_distance = 0.0;
  name.clear();
  description.clear();
  type.clear();
}

bool COverlayTrack::IsDisposable() const {
  // Only the first section's count is checked, so a track whose first section has fewer than 3
  // points is disposable.
  return sections.empty() || name.starts_with(":chunk") || sections.front()->count < 3;
}
