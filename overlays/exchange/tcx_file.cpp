/*
 * Turns the activities of a TCX training database into track objects, one for each Track element
 * under each Lap of each Activity. Each track is named from the activity's Id and its lap and
 * section numbers, and its category comes from the activity's Sport. Progress counts every child
 * of every Track, and one shared counter is carried through all the tracks. When a stop is asked
 * for, reading ends at once and the tracks already made stay on the list. A point's extra value
 * holds cadence until some point gives Watts, and from then on it holds power only.
 */
#include "overlays/exchange/tcx_file.h"

#include <algorithm>
#include <cmath>

#include "core/xml_node.h"
#include "overlays/exchange/gpx_file.h"
#include "overlays/exchange/gpx_xml_check.h"
#include "overlays/obj_track.h"
#include "platform/os/numbers.h"

namespace {

// The number in the element at a path of child elements below node.
bool NumberAt(const CXmlNode& node, std::initializer_list<std::string_view> path, double& out) {
  // Walks the path one child element at a time. A missing step returns false and leaves out as it
  // was, so the caller's default stays in place.
  const CXmlNode* at = &node;
  for (std::string_view name : path) {
    if (!(at = FindChildElement(*at, name))) return false;
  }
  std::string text;
  at->GetInnerText(text);
  // Whole: the import's check refused a file whose values are not.
  double value = 0.0;
  // Text with trailing characters, or a value that parses to infinity or NaN, is rejected here,
  // and out stays untouched.
  if (!vd::os::ParseWholeDouble(text, value) || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// Clamps before the cast, so the value always fits: 40000 becomes 32767 and -5 becomes 0. NumberAt
// has already kept NaN away from the clamp.
int16_t ToInt16(double value) { return static_cast<int16_t>(std::clamp(value, 0.0, 32767.0)); }

// False when progress asked to stop.
bool ReadTrack(const CXmlNode& node, CObjTrack& track, ProgressSteps& steps, int64_t& done) {
  bool cadence_seen = false;
  bool power_seen = false;
  for (const CXmlNode& point : node.children()) {
    // Every child counts as one step, elements and other nodes alike, because PointsBelow sums all
    // the children of each Track.
    if (!steps(++done)) return false;
    if (!point.IsElementNamed("Trackpoint")) continue;
    std::string text;
    int32_t time = 0;
    // A point without Time keeps time 0.
    if (GetChildText(point, "Time", text)) time = ParseGpxTime(text);
    double lat = 0.0;
    double lon = 0.0;
    // A point that lacks either coordinate is passed over whole, so no point is ever placed at
    // 0,0.
    if (!NumberAt(point, {"Position", "LatitudeDegrees"}, lat) ||
        !NumberAt(point, {"Position", "LongitudeDegrees"}, lon)) {
      continue;
    }
    double altitude = 0.0;
    NumberAt(point, {"AltitudeMeters"}, altitude);
    double value = 0.0;
    int16_t heart_rate = 0;
    if (NumberAt(point, {"HeartRateBpm", "Value"}, value)) heart_rate = ToInt16(value);
    int16_t other = 0;
    // Once any point has given Watts, cadence is no longer read. Points before that can still hold
    // cadence, and a point that has both keeps its Watts.
    if (!power_seen && NumberAt(point, {"Cadence"}, value)) {
      other = ToInt16(value);
      cadence_seen = true;
    }
    if (NumberAt(point, {"Extensions", "TPX", "Watts"}, value)) {
      other = ToInt16(value);
      power_seen = true;
    }
    track.AddPoint(lat, lon, time, static_cast<float>(altitude), heart_rate, other);
  }
  // Power wins the label if any point had it, even when earlier points held cadence.
  if (power_seen) {
    track.other_label = "Power (Watts)";
  } else if (cadence_seen) {
    track.other_label = "Cadence (rpm)";
  }
  // Created and modified come from the points' earliest and latest times.
  track.RecomputeTotals();
  return true;
}

// The children of the Track elements below activities: the units of the reading's progress.
int64_t PointsBelow(const CXmlNode& activities) {
  // The total has to match the steps ReadTrack takes, so it counts every child of each Track, not
  // only Trackpoint elements.
  int64_t points = 0;
  for (const CXmlNode& activity : activities.children()) {
    if (!activity.IsElementNamed("Activity")) continue;
    for (const CXmlNode& lap : activity.children()) {
      if (!lap.IsElementNamed("Lap")) continue;
      for (const CXmlNode& track : lap.children()) {
        if (track.IsElementNamed("Track")) points += track.children().size();
      }
    }
  }
  return points;
}

}  // namespace

int ReadTcx(const CXmlNode& database, ObjectList& list, const ProgressFn& progress) {
  const CXmlNode* activities = FindChildElement(database, "Activities");
  if (!activities) return 0;
  // Without a callback the tree is not walked twice, and the total is 0.
  ProgressSteps steps(progress, progress ? PointsBelow(*activities) : 0);
  int64_t done = 0;
  int count = 0;
  for (const CXmlNode& activity : activities->children()) {
    if (!activity.IsElementNamed("Activity")) continue;
    // A missing Sport gives an empty string, and the category becomes just "Training:".
    std::string sport = activity.GetAttribute("Sport") ? activity.GetAttribute("Sport") : "";
    ReplaceBrokenUtf8(sport);
    std::string id;
    GetChildText(activity, "Id", id);
    int lap_number = 0;
    for (const CXmlNode& lap : activity.children()) {
      if (!lap.IsElementNamed("Lap")) continue;
      ++lap_number;
      int section = 0;
      for (const CXmlNode& track_node : lap.children()) {
        if (!track_node.IsElementNamed("Track")) continue;
        ++section;
        // The track is referenced and put on the list before its points are read, so a stopped
        // read still leaves it on the list, counted and owned by the list.
        auto* track = new CObjTrack;
        track->AddRef();
        list.push_back(track);
        // For example, Id "R", the first lap and its first Track give "R lap 1 section 1".
        track->name = vd::os::FormatC("%s lap %d section %d", id.c_str(), lap_number, section);
        track->SetCategory("Training:" + sport);
        ++count;
        // The returned count includes the track that was being read when the stop came.
        if (!ReadTrack(track_node, *track, steps, done)) return count;
      }
    }
  }
  return count;
}
