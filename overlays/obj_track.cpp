/*
 * Keeps a track as an ordered deque of points (position, time, altitude, heart rate and one extra
 * value) and fills it from archives, TK02/TP03 text lines, live GPS fixes, mouse drawing or a
 * trainer file. Every change to the points goes through PointsChanged, which gives the track a new
 * revision_, and RecomputeTotals derives distance, per-point speeds and times from them. For
 * drawing, PrepareView takes a screen form for the chart from a small cache keyed by Source, and
 * copies its points into the mapped object: the track's own points first, then pairs of tick and
 * direction points. Draw and HitTest use only the own points from that copy, and
 * MakeScreenFormsAhead builds forms for many tracks on a worker thread while the user-interface
 * thread keeps polling.
 */
#include "overlays/obj_track.h"
#include "overlays/object_list.h"
#include "platform/ui/popup_menu.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <ctime>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "charts/clip_spikes.h"
#include "charts/old_quick_chart.h"
#include "app/app_common.h"
#include "app/gps_position_info.h"
#include "core/persistent_value.h"
#include "core/text_tokenizer.h"
#include "core/url_utils.h"
#include "geodesy/plane_geometry.h"
#include "overlays/category.h"
#include "overlays/mapped_object.h"
#include "overlays/overlay_archive.h"
#include "overlays/undo_ring.h"
#include "platform/os/numbers.h"
#include "platform/ui/graphics.h"
#include "platform/ui/surface.h"
#include "platform/ui/window_messages.h"

// The archive registration: COstrelObject's class is the base, and CreateArchiveObject<CObjTrack>
// makes the empty track that Serialize then fills.
const OverlayClass CObjTrack::kClass("CObjTrack", kOverlaySchema, &COstrelObject::kClass,
                                     &CreateArchiveObject<CObjTrack>);

namespace {

// Longitudes a text file's points may carry: the marks of the same file take the same range.
constexpr double kMaxTextLongitude = 370.0;

// A track point line read field by field; fault says why it is not read, null when it is.
struct TextPoint {
  // Fields stay at these defaults when their text is absent or blank, so a short line such as
  // "TP03,10.5,20.25" reads as altitude 0, time 0, heart rate 0 and extra value 0.
  double lat = 0.0;
  double lon = 0.0;
  float altitude = 0.0f;
  // Unsigned, so the text form can carry seconds past the int32 range; AddPoint stores it in an
  // int32 time as the same bits.
  uint32_t time = 0;
  int16_t heart_rate = 0;
  int16_t other = 0;
  // Points at a string literal or at a function-local static, so it stays valid after
  // ReadTextPoint and TextPointFault return.
  const char* fault = nullptr;
};

// Field order is the tag, latitude, longitude, altitude, time, speed, bearing, heart rate and
// extra value. The tests run in that order and the first one that fails sets fault, so each line
// gets a single reason.
TextPoint ReadTextPoint(std::string_view line) {
  TextPoint point;
  TextTokenizer fields(line);
  // A field that is absent or blank keeps its default; one that holds text must hold the
  // number whole ("12.5x" is no height, and would have left the time after it unread).
  const auto number = [&](auto& out, double low, double high) {
    // Each call takes the next field, so the number lambda consumes the fields after whatever the
    // caller has already taken.
    const std::optional<std::string> text = fields.NextToken();
    if (!text || text->find_first_not_of(" \t") == std::string::npos) return true;
    double value = 0.0;
    // Integer fields go through the whole-int64 parse, so a heart rate of "72.5" is refused rather
    // than cut down to 72.
    if (std::is_integral_v<std::decay_t<decltype(out)>>) {
      int64_t whole = 0;
      if (!vd::os::ParseWholeInt64(*text, whole)) return false;
      value = static_cast<double>(whole);
    } else if (!vd::os::ParseWholeDouble(*text, value)) {
      return false;
    }
    // Written as a negated range test so that a NaN also fails it.
    if (!(value >= low && value <= high)) return false;
    // The range was checked first, so this conversion cannot overflow the field's type.
    out = static_cast<std::decay_t<decltype(out)>>(value);
    return true;
  };
  // The tag, latitude and longitude are taken here, before any number() call, so that the lambda
  // starts at the altitude field.
  const std::optional<std::string> tag = fields.NextToken();
  int64_t version = 0;
  const std::optional<std::string> lat = fields.NextToken();
  const std::optional<std::string> lon = fields.NextToken();
  // The tag must be "TP" followed by a whole number ("TP03" passes, "TP" or "TPx" fails). The
  // latitude limit of 90 is inclusive, the longitude limit of 370 is strict, and the negated tests
  // also refuse NaN.
  if (!tag || !tag->starts_with("TP") ||
      !vd::os::ParseWholeInt64(std::string_view(*tag).substr(2), version) || !lat ||
      !lon || !vd::os::ParseWholeDouble(*lat, point.lat) ||
      !vd::os::ParseWholeDouble(*lon, point.lon) || !(std::fabs(point.lat) <= 90.0) ||
      !(std::fabs(point.lon) < kMaxTextLongitude)) {
    point.fault = "a track point without a valid position";
  } else if (point.lat == 0.0 && point.lon == 0.0) {
    point.fault = "a track point at latitude 0, longitude 0, which this format takes for no "
                  "point, not read";
  } else if (!number(point.altitude, -kMaxTrackAltitudeMetres, kMaxTrackAltitudeMetres)) {
    // A static, so the c_str stored in point.fault outlives this call; it is formatted only once,
    // on the first such fault.
    static const std::string kHeightFault = vd::os::FormatC(
        "a track point whose height is no number within %.0f m of sea level, not read",
        static_cast<double>(kMaxTrackAltitudeMetres));
    point.fault = kHeightFault.c_str();
  } else if (!number(point.time, 0, UINT32_MAX)) {
    point.fault = "a track point whose time is not a second from 1970 to 2106, not read";
  } else {
    // Each call consumes one field whether or not it is empty, which keeps heart rate and extra
    // value in their positions.
    fields.NextToken();  // speed and bearing, worked out again from the points
    fields.NextToken();
    // Both must fit int16; a line that ends before them leaves both at 0.
    if (!number(point.heart_rate, INT16_MIN, INT16_MAX) || !number(point.other, INT16_MIN, INT16_MAX)) {
      point.fault = "a track point whose heart rate or extra value is not a whole number from "
                    "-32768 to 32767, not read";
    }
  }
  return point;
}

// The program-wide limit settings, as the last track construction read them.
int g_limit_mode = 0;
// Shared by every track and overwritten by each construction through ReadSettings. RecordFix reads
// it through PointLimit and treats values below 1 as 1.
int g_point_limit = 4000;

constexpr int32_t kTrackLayerStyle = 0x1e000000;
constexpr int kTrackPopupMenu = 160;
// Nautical miles per metre of update distance for the join threshold: three update distances.
constexpr double kJoinThresholdPerMetre = 0.0016198704103671706;

// One undo step for two tracks changed by one edit.
void SaveUndoForBoth(COstrelObject& a, COstrelObject& b) {
  // The list form puts both tracks into one undo step; without it, each track gets a step of its
  // own, and with neither hook set nothing is saved.
  const OverlayUndoHook& hook = COstrelObject::UndoHook();
  if (hook.save_for_list) {
    hook.save_for_list(ObjectList{&a, &b});
  } else if (hook.save_for_object) {
    hook.save_for_object(a);
    hook.save_for_object(b);
  }
}

// In CLatLon::DistanceTo units; RecordFix multiplies them by 1852 to compare with update_distance
// in metres, so legs are in nautical miles.
double Distance(const CTrackpoint& a, const CTrackpoint& b) {
  return a.position.DistanceTo(b.position);
}

// A point between a and b at fraction f of the way from a.
CLatLon Between(const CLatLon& a, const CLatLon& b, double f) {
  // Straight interpolation in degrees, not along a great circle: f = 0.5 between (10, 20) and (12,
  // 24) gives (11, 22).
  return {a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f};
}

vd::ui::Point ToUiPoint(const ScreenPoint& p) { return {p.x, p.y}; }

// A chart pixel (x, y) in sixteenths of a pixel, within the int range.
vd::ui::Point FinePixelOf(double x, double y) {
  // Scales by 2^kFineBits and rounds; with sixteenths, x = 10.53 becomes round(168.48) = 168.
  const auto sixteenths = [](double v) {
    constexpr double kLimit = 2e9;
    const double s = std::round(v * (1 << CTrackScreenForm::kFineBits));
    // A NaN or infinite value becomes -2e9, and finite values are clamped to plus or minus 2e9, so
    // the cast to int cannot overflow.
    return static_cast<int>(std::isfinite(s) ? std::clamp(s, -kLimit, kLimit) : -kLimit);
  };
  return {sixteenths(x), sixteenths(y)};
}

}  // namespace

// Record layout: latitude and longitude as doubles, a count byte, time as int32, altitude as
// float, then that many uint16 values. Speed is not stored; RecomputeTotals rebuilds it after
// loading.
void CTrackpoint::Serialize(COverlayArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteDouble(position.lat);
    archive.WriteDouble(position.lon);
    // Writes either 0 or 2 extra values. The reader also accepts 1, which means a heart rate only.
    const uint8_t extra = (heart_rate != 0 || other != 0) ? 2 : 0;
    archive.WriteByte(extra);
    archive.WriteInt32(time);
    archive.WriteFloat(altitude);
    if (extra > 0) {
      archive.WriteUInt16(static_cast<uint16_t>(heart_rate));
      archive.WriteUInt16(static_cast<uint16_t>(other));
    }
    return;
  }
  position.lat = archive.ReadDouble();
  position.lon = archive.ReadDouble();
  // Cleared before reading, so a record without extras leaves zeros rather than the previous
  // values.
  heart_rate = 0;
  other = 0;
  const uint8_t extra = archive.ReadByte();
  time = archive.ReadInt32();
  altitude = archive.ReadFloat();
  // Each value is read only when the count covers it; values are kept as the raw 16-bit pattern,
  // so 0xFFFF reads back as -1.
  if (extra > 0) heart_rate = static_cast<int16_t>(archive.ReadUInt16());
  if (extra > 1) other = static_cast<int16_t>(archive.ReadUInt16());
}

// The field defaults are replaced by the profile settings in ReadSettings, which also rewrites the
// program-wide point limit and mode.
CObjTrack::CObjTrack() {
  name = "Track";
  SetCategory("Track");
  style = kTrackLayerStyle;
  context_menu_id = kTrackPopupMenu;
  ReadSettings();
}

// Clears the document's GPS track only when it is this one, so the document keeps no pointer to a
// destroyed track.
CObjTrack::~CObjTrack() {
  if (CTrackDocument* doc = TrackDocument(); doc && doc->PeekGPSTrack() == this) {
    doc->SetGPSTrack(nullptr);
  }
}

const OverlayClass& CObjTrack::GetRuntimeClass() const { return kClass; }

// Each key falls back to its default when the profile lacks it. For example, a missing
// track_update_distance gives 15 metres.
void CObjTrack::ReadSettings() {
  const vd::os::ProfileStore profile = vd::OpenAppProfile();
  const auto get = [&](const char* key, int fallback) {
    return profile.GetInt(vd::kSettingsSection, key).value_or(fallback);
  };
  update_interval = get("track_update_interval", 10);
  update_distance = get("track_update_distance", 15);
  partition_time = get("track_partition_time", 3600);
  // The profile's int is narrowed: colour is reinterpreted as unsigned, and thickness, style and
  // transparency keep only their low byte.
  colour = static_cast<uint32_t>(get("track_color", 255));
  thickness = static_cast<uint8_t>(get("track_thickness", 1));
  line_style = static_cast<uint8_t>(get("track_style", 0));
  transparency = static_cast<uint8_t>(get("track_trans", 0));
  tick_interval = get("tick_interval", 300);
  // Program-wide values, not per track: the last track constructed decides them for every track.
  g_limit_mode = get("tk_mode", 0);
  g_point_limit = get("tk_max", 4000);
}

int CObjTrack::LimitMode() { return g_limit_mode; }
int CObjTrack::PointLimit() { return g_point_limit; }

CTrackDocument* CObjTrack::TrackDocument() const {
  return dynamic_cast<CTrackDocument*>(document());
}

void CObjTrack::RemoveSelf() { Delete(false); }

// Takes back the undo step recorded at the end of the first stroke only while undo_stamp still
// equals that step. If RecordFix has cleared the stamp, or a later step has re-stamped the track,
// the step is left in the ring; the track is removed in either case.
void CObjTrack::DropDrawing() {
  if (drawing_recorded && undo_stamp == drawing_step) CUndoRing::Program().TakeBackStep(drawing_step);
  RemoveSelf();
}

// ---- Archive ----

void CObjTrack::Serialize(COverlayArchive& archive) {
  // The base record comes first, and the fields after it must be written in exactly the order the
  // read branch below reads them.
  COstrelObject::Serialize(archive);
  if (archive.IsStoring()) {
    archive.WriteCount(static_cast<uint32_t>(points_.size()));
    for (CTrackpoint& p : points_) p.Serialize(archive);
    archive.WriteInt32(update_interval);
    archive.WriteDouble(total_distance);
    archive.WriteInt32(update_distance);
    archive.WriteInt32(partition_time);
    // Bit 1 marks the document's GPS track and bit 2 marks a closed line.
    archive.WriteInt32((IsGPSTrack() ? 1 : 0) | (closed ? 2 : 0));
    archive.WriteInt32(tick_interval);
    archive.WriteInt32(static_cast<int32_t>(colour));
    archive.WriteByte(thickness);
    archive.WriteByte(line_style);
    archive.WriteByte(transparency);
    archive.WriteString(other_label);
    archive.WriteFloat(other_scale);
    return;
  }
  // The stored schema decides which trailing fields exist: tick interval from 7, colour from 9,
  // thickness, style and transparency from 18, and the extra-value label and scale from 21. Older
  // records keep the values ReadSettings gave in the constructor.
  const uint16_t schema = archive.GetObjectSchema();
  // The smallest point record: two doubles, the byte, time and altitude.
  const uint32_t count = archive.ReadCount(8 + 8 + 1 + 4 + 4);
  points_.clear();
  // A new revision, so no cached screen form made for the old points can match this track again.
  PointsChanged();
  for (uint32_t i = 0; i < count; ++i) points_.emplace_back().Serialize(archive);
  update_interval = archive.ReadInt32();
  total_distance = archive.ReadDouble();
  update_distance = archive.ReadInt32();
  partition_time = archive.ReadInt32();
  const int32_t flags = archive.ReadInt32();
  if (schema >= 7) tick_interval = archive.ReadInt32();
  if (schema >= 9) colour = static_cast<uint32_t>(archive.ReadInt32());
  if (schema >= 18) {
    thickness = archive.ReadByte();
    line_style = archive.ReadByte();
    transparency = archive.ReadByte();
  }
  if (schema >= 21) {
    other_label = archive.ReadString();
    other_scale = archive.ReadFloat();
  }
  // The first loaded track marked as GPS takes the role; later marked tracks stay ordinary while
  // the document already has one.
  if (flags & 1) {
    if (CTrackDocument* doc = TrackDocument(); doc && !doc->PeekGPSTrack()) doc->SetGPSTrack(this);
  }
  closed = (flags & 2) != 0;
  // Replaces the stored total distance, speeds, maximum speed and (when both ends have a time)
  // created and modified. With no points, the stored total stays as read.
  RecomputeTotals();
  // A loaded track starts deselected. Deselect also ends a drawing state, and drops the track if
  // it was drawing with at most one point.
  Deselect();
}

// ---- Points and totals ----

void CObjTrack::PointsChanged() {
  // A single counter for all tracks, so a revision number is never reused, even by another track.
  // Screen forms and ScreenFormAhead::Keep compare against it.
  static uint64_t revisions = 0;
  revision_ = ++revisions;
}

// The caller must call RecomputeTotals afterwards; AddPoint changes neither distance nor speeds.
void CObjTrack::AddPoint(double lat, double lon, int32_t time, float altitude, int16_t heart_rate,
                         int16_t other) {
  // A timed point with the same time as the last point is skipped. Points with time 0, such as
  // drawn ones, are always added.
  if (time != 0 && !points_.empty() && time == points_.back().time) return;
  // Also refuses a NaN latitude. Longitude is not checked here.
  if (!(lat <= 90.0 && lat >= -90.0)) return;
  PointsChanged();
  CTrackpoint& p = points_.emplace_back();
  p.position = {lat, lon};
  p.time = time;
  // An altitude outside plus or minus kMaxTrackAltitudeMetres, or a NaN, is stored as 0.
  p.altitude = std::fabs(altitude) <= kMaxTrackAltitudeMetres ? altitude : 0.0f;
  p.heart_rate = heart_rate;
  p.other = other;
}

// With update_interval 10, partition_time 3600 and update_distance 15: a fix 5 s after the last
// point is ignored; one 4000 s after goes to a new track; one 30 s after and 0.01 nm (18.5 m) away
// is recorded.
void CObjTrack::RecordFix(const GPS_position_info& fix) {
  CTrackpoint point;
  point.position = {fix.position.lat, fix.position.lon};
  point.time = fix.time;
  point.altitude = fix.altitude;
  point.speed = fix.speed;

  if (!points_.empty()) {
    // The difference is taken in int64 so that it cannot overflow int32.
    const int64_t dt = int64_t{fix.time} - points_.back().time;
    // A fix from before the last point (a demo or a log replayed from its start, a receiver
    // that was reset) begins another recording: what was recorded stays as it is.
    const bool goes_back = fix.time != 0 && dt < 0;
    if (dt < update_interval && !goes_back) return;
    const double d = points_.back().position.DistanceTo(point.position);
    // The document starts a new GPS track, and the fix is passed to it. The check against this
    // stops the call from repeating on this track if the document hands it back.
    if (dt > partition_time || goes_back) {
      // A new part: the document starts a new GPS track; this one stays as it is.
      CTrackDocument* doc = TrackDocument();
      if (!doc) return;
      doc->SetGPSTrack(nullptr);
      CObjTrack* next = doc->GetGPSTrack();
      if (next && next != this) next->RecordFix(fix);
      return;
    }
    // The int conversion truncates: 14.9 m becomes 14, which is below 15 and is skipped.
    if (static_cast<int>(d * 1852.0) < update_distance) return;
    total_distance += d;
  } else {
    // The first point of a recording starts the total again.
    total_distance = 0.0;
  }
  // A depth becomes the extra value in tenths with its sign flipped: 12.3 is kept as -123 and
  // shown as -12.30 with the 0.1 scale.
  if (fix.depth != 0.0f) {
    point.other = static_cast<int16_t>(fix.depth * -10.0f);
    other_label = "Depth (m)";
    other_scale = 0.1f;
  }
  points_.push_back(point);
  PointsChanged();
  // Taken from the receiver's speed as it is; RecomputeTotals later replaces it with the maximum
  // of the clipped computed speeds.
  max_speed = std::max(max_speed, double{fix.speed});
  // Over the limit, mode 1 drops the oldest point, and any other mode halves the track with Thin.
  // Thin also saves an undo step.
  if (points_.size() > static_cast<size_t>(std::max(PointLimit(), 1))) {
    if (LimitMode() == 1) {
      points_.pop_front();
    } else {
      Thin();
    }
  }
  NotifyChange(kChangeMoved);
  NotifyChange(kChangeModified);
  // Clears the stamp, so DropDrawing no longer sees the track as made by an earlier recorded step.
  undo_stamp = 0;
}

// Keeps the even indices and always the last point: 5 points keep 0, 2, 4, and 6 points keep 0, 2,
// 4, 5. The undo step is saved first, so the halving can be undone.
void CObjTrack::Thin() {
  COstrelObject::SaveUndoStepFor(*this);
  std::deque<CTrackpoint> kept;
  for (size_t i = 0; i < points_.size(); ++i) {
    if (i % 2 == 0 || i + 1 == points_.size()) kept.push_back(points_[i]);
  }
  points_.swap(kept);
  PointsChanged();
}

// Speeds are per hour in distance units. Each leg's speed goes on its first point; a leg whose
// time does not advance repeats the previous speed, and the last point repeats the last one. Times
// 100, 110, 110, 130 with legs 0.1, 0.05, 0.1 give 36, 36, 18, 18.
void CObjTrack::RecomputeTotals() {
  if (points_.empty()) return;
  // Both ends must have a time; a drawn track (times 0) keeps its created and modified values.
  if (points_.front().time != 0 && points_.back().time != 0) {
    created = points_.front().time;
    modified = points_.back().time;
  }
  const size_t n = points_.size();
  std::vector<float> speeds(n);
  double total = 0.0;
  float speed = 0.0f;
  for (size_t i = 0; i + 1 < n; ++i) {
    const float d = static_cast<float>(Distance(points_[i], points_[i + 1]));
    total += d;
    // Compared as unsigned, so times stored as negative int32 (past 2038) still order correctly.
    const uint32_t ta = static_cast<uint32_t>(points_[i].time);
    const uint32_t tb = static_cast<uint32_t>(points_[i + 1].time);
    if (tb > ta) speed = d * 3600.0f / static_cast<float>(tb - ta);
    speeds[i] = speed;
  }
  speeds[n - 1] = speed;
  total_distance = total;
  // Spikes are clipped before the maximum is taken, so one bad fix cannot set max_speed.
  ClipSpikes(speeds.data(), 1, static_cast<int>(n), kSpikeHalfWindow, kSpikeFactor);
  max_speed = 0.0;
  for (size_t i = 0; i < n; ++i) {
    points_[i].speed = speeds[i];
    max_speed = std::max(max_speed, double{speeds[i]});
  }
}

// Returns -1 for an empty track; on a tie the earlier index wins because the test is strict.
ptrdiff_t CObjTrack::NearestPoint(const CLatLon& position) const {
  ptrdiff_t best = -1;
  double best_distance = 0.0;
  for (size_t i = 0; i < points_.size(); ++i) {
    const double d = points_[i].position.DistanceTo(position);
    if (best < 0 || d < best_distance) {
      best = static_cast<ptrdiff_t>(i);
      best_distance = d;
    }
  }
  return best;
}

// Sums the legs before index; an index past the end gives the whole length.
double CObjTrack::DistanceFromStart(size_t index) const {
  double total = 0.0;
  for (size_t i = 0; i < index && i + 1 < points_.size(); ++i) {
    total += Distance(points_[i], points_[i + 1]);
  }
  return total;
}

// Does nothing on a locked or empty track. The undo step is saved before the erase.
void CObjTrack::DeletePointNear(const CLatLon& position) {
  if (locked) return;
  const ptrdiff_t nearest = NearestPoint(position);
  if (nearest < 0) return;
  COstrelObject::SaveUndoStepFor(*this);
  points_.erase(points_.begin() + nearest);
  PointsChanged();
  RecomputeTotals();
  NotifyChange(kChangeModified);
}

// Finds the leg with the highest distance per second. Legs whose time does not advance are
// skipped, and if no leg qualifies, only the totals are recomputed.
void CObjTrack::DeleteSpike() {
  total_distance = 0.0;
  ptrdiff_t fastest = -1;
  double fastest_speed = 0.0;
  for (size_t i = 0; i + 1 < points_.size(); ++i) {
    const int64_t dt = int64_t{points_[i + 1].time} - points_[i].time;
    if (dt <= 0) continue;
    const double speed = Distance(points_[i], points_[i + 1]) / static_cast<double>(dt);
    if (fastest < 0 || speed > fastest_speed) {
      fastest = static_cast<ptrdiff_t>(i);
      fastest_speed = speed;
    }
  }
  // Among the two ends of the fastest leg, the point removed is the one whose removal leaves the
  // slower joining leg. For A, B, C with B far off and AB fastest, joining A to C is slow, so B
  // goes.
  if (fastest >= 0) {
    // A fix far off the way makes two fast legs, and the fastest may be either: the start of
    // the one found may be a good fix. Without the fix that goes, its neighbours make one leg;
    // the bad fix is the one whose neighbours make a slow leg.
    const auto leg_without = [this](size_t k) {
      // An end point leaves no joining leg, so it scores 0, the slowest possible: when the fastest
      // leg touches the last point, that point is removed, and when it starts at the first point,
      // the first is removed.
      if (k == 0 || k + 1 == points_.size()) return 0.0;
      const int64_t dt = int64_t{points_[k + 1].time} - points_[k - 1].time;
      // When the neighbours' times do not advance, removing this point would leave a leg with no
      // time, so it scores infinity and loses to the other point.
      if (dt <= 0) return std::numeric_limits<double>::infinity();
      return Distance(points_[k - 1], points_[k + 1]) / static_cast<double>(dt);
    };
    const size_t start = static_cast<size_t>(fastest);
    // Ties keep start, the leg's first point.
    const size_t spike = leg_without(start + 1) < leg_without(start) ? start + 1 : start;
    COstrelObject::SaveUndoStepFor(*this);
    points_.erase(points_.begin() + static_cast<ptrdiff_t>(spike));
    PointsChanged();
  }
  RecomputeTotals();
  NotifyChange(kChangeModified);
}

// Both parts keep the nearest point: with 10 points and nearest 4, the new first part gets points
// 0 to 4 and this track keeps 4 to 9. Nothing happens when the track is locked or empty, or when
// the document has no object list.
void CObjTrack::SplitAt(const CLatLon& position) {
  if (locked) return;
  const ptrdiff_t nearest = NearestPoint(position);
  if (nearest < 0) return;
  COstrelDocBase* doc = document();
  ObjectList* list = doc ? doc->GetObjectList() : nullptr;
  // The first part must belong to a document's list, which owns it.
  if (!list) return;
  // The step holds this track as it was; the new first part is made after it and carries its
  // number, so undoing it removes the part again.
  COstrelObject::SaveUndoStepFor(*this);
  // The new track is given a reference and pushed onto the list before its points are set, so it
  // appears after the undo step saved above.
  auto* first = new CObjTrack;
  first->SetDocument(doc);
  first->name = name + "-split";
  first->other_label = other_label;
  first->other_scale = other_scale;
  first->AddRef();
  list->push_back(first);
  first->NotifyChange(kChangeAdded);
  // Copies the points before the split point, then adds the split point itself.
  first->points_.assign(points_.begin(), points_.begin() + nearest);
  first->points_.push_back(points_[static_cast<size_t>(nearest)]);
  points_.erase(points_.begin(), points_.begin() + nearest);
  PointsChanged();
  first->PointsChanged();
  // When this track was the document's GPS track, the new first part takes that role.
  if (CTrackDocument* track_doc = TrackDocument(); track_doc && track_doc->PeekGPSTrack() == this) {
    track_doc->SetGPSTrack(first);
  }
  first->RecomputeTotals();
  RecomputeTotals();
  first->NotifyChange(kChangeModified);
  NotifyChange(kChangeModified);
}

bool CObjTrack::IsGPSTrack() const {
  const CTrackDocument* doc = TrackDocument();
  return doc && doc->PeekGPSTrack() == this;
}

// An empty track accepts any time; a time of 0 never continues a track. Otherwise, with
// partition_time 3600 and the last point at 1000, times up to 4600 continue and 4601 does not; any
// earlier time also passes.
bool CObjTrack::CanContinueAt(int32_t time) const {
  if (points_.empty()) return true;
  return time != 0 && int64_t{time} - points_.back().time <= partition_time;
}

// Only drawing_state 1 counts, not any other non-zero state.
bool IsDrawingObjTrack(const COstrelObject* object) {
  const auto* track = dynamic_cast<const CObjTrack*>(object);
  return track && track->drawing_state == 1;
}

// ---- Joining ----

bool CObjTrack::JoinNearest(const CLatLon& position, ObjectList& objects) {
  // Joins at whichever end of this track is nearer to position; on a tie, the back end.
  if (points_.empty()) return false;
  const bool at_end = !(points_.front().position.DistanceTo(position) <
                        points_.back().position.DistanceTo(position));
  const CLatLon& end = at_end ? points_.back().position : points_.front().position;
  // Three update distances in nautical miles: update_distance 15 gives about 0.0243 nm (45 m).
  const double threshold = update_distance * kJoinThresholdPerMetre;
  CObjTrack* winner = nullptr;
  bool winner_from_end = false;
  double best = 1e100;
  for (COstrelObject* object : objects) {
    auto* other = dynamic_cast<CObjTrack*>(object);
    // Candidates are other visible, non-empty tracks of the same category. Both ends of each are
    // tested, and the nearest end under the threshold wins.
    if (!other || other == this || !other->visible || other->category() != category() ||
        other->points_.empty()) {
      continue;
    }
    for (const bool from_end : {false, true}) {
      const CLatLon& candidate =
          from_end ? other->points_.back().position : other->points_.front().position;
      const double d = end.DistanceTo(candidate);
      if (d < threshold && d < best) {
        best = d;
        winner = other;
        winner_from_end = from_end;
      }
    }
  }
  if (!winner) return false;
  // Saves both tracks before the merge changes them, so one undo restores both.
  SaveUndoForBoth(*this, *winner);
  // The extra reference keeps winner alive through its Delete in MergePoints and the erase below,
  // while its fields are still read.
  winner->AddRef();  // alive until it has left the caller's list too
  MergePoints(*winner, at_end, winner_from_end);
  if (auto it = std::find(objects.begin(), objects.end(), winner); it != objects.end()) {
    objects.erase(it);
    // This release goes with the list entry just erased.
    winner->Release();
  }
  // Balances the AddRef above; winner may be destroyed here.
  winner->Release();
  return true;
}

// Puts other's near end next to this track's joined end. For this = [X, Y] and other = [A, B, C]
// joined front to front, each point is pushed to the front in turn, giving [C, B, A, X, Y]. Joined
// back to back, C, B, A are appended, giving [X, Y, C, B, A].
void CObjTrack::MergePoints(CObjTrack& other, bool at_end, bool from_other_end) {
  const auto put = [&](const CTrackpoint& p) {
    if (at_end) {
      points_.push_back(p);
    } else {
      points_.push_front(p);
    }
  };
  // Walking other backwards when its back end is the one that joins keeps the appended order
  // right.
  if (from_other_end) {
    for (auto it = other.points_.rbegin(); it != other.points_.rend(); ++it) put(*it);
  } else {
    for (const CTrackpoint& p : other.points_) put(p);
  }
  PointsChanged();
  // other is deleted after its points are copied; the caller must keep its own reference if it
  // still needs the object.
  other.Delete(false);
  RecomputeTotals();
  NotifyChange(kChangeModified);
}

// ---- Text lines ----

bool CObjTrack::WriteText(std::string& out) {
  // An empty track writes nothing at all, not even its TK02 header.
  if (points_.empty()) return true;
  out += vd::os::FormatC("TK02,%s,%s,%d,%d,%d,%d,%d,%d,%d,%d,%d,%s,%f\n",
                         QuotedField(EncodeNameLineBreaks(name)).c_str(),
                         QuotedField(category() ? category()->name() : std::string()).c_str(),
                         visible ? 1 : 0, locked ? 1 : 0, static_cast<int>(points_.size()),
                         closed ? 1 : 0, static_cast<int>(colour), partition_time, tick_interval,
                         update_distance, update_interval, QuotedField(other_label).c_str(),
                         static_cast<double>(other_scale));
  for (size_t i = 0; i < points_.size(); ++i) {
    const CTrackpoint& p = points_[i];
    double speed = 0.0;
    double bearing = 0.0;
    // Speed and bearing are worked out from the previous point; the first point writes 0 for both,
    // and a leg whose time does not advance writes speed 0. ReadTextPoint skips both fields.
    if (i > 0) {
      const CTrackpoint& prev = points_[i - 1];
      double distance = 0.0;
      prev.position.DistanceAndBearingTo(p.position, distance, bearing);
      const int64_t dt = int64_t{p.time} - prev.time;
      if (dt > 0) speed = distance * 3600.0 / static_cast<double>(dt);
    }
    // Times after 2038 are the upper half of the unsigned seconds a point keeps.
    out += vd::os::FormatC("TP03,%.6f,%.6f,%.1f,%u,%.2f,%.1f,%d,%d\n", p.position.lat,
                           p.position.lon, static_cast<double>(p.altitude),
                           static_cast<uint32_t>(p.time), speed,
                           bearing, p.heart_rate, p.other);
  }
  return true;
}

bool CObjTrack::ReadText(std::string_view line) {
  if (line.size() < 2) return true;
  // Dispatches on the second character: 'K' is a track header and 'P' a point. Other lines, and
  // lines shorter than two characters, are accepted and change nothing.
  if (line[1] == 'K') {
    TextTokenizer tokens(line);
    tokens.NextToken();  // the tag
    // A missing name field keeps the current name, and an empty category keeps the current
    // category.
    if (auto text = tokens.NextToken()) name = DecodeNameLineBreaks(*text);
    if (auto text = tokens.NextToken(); text && !text->empty()) SetCategory(*text);
    // Each integer falls back to the current value, or to visible 1 and locked 0, when its field
    // is missing or unreadable.
    visible = tokens.NextTokenInt(1) != 0;
    locked = tokens.NextTokenInt(0) != 0;
    // Skipped: the points come from the TP lines that follow.
    tokens.NextToken();  // the point count
    closed = tokens.NextTokenInt(0) != 0;
    colour = static_cast<uint32_t>(tokens.NextTokenInt(static_cast<int>(colour)));
    partition_time = tokens.NextTokenInt(partition_time);
    tick_interval = tokens.NextTokenInt(tick_interval);
    update_distance = tokens.NextTokenInt(update_distance);
    update_interval = tokens.NextTokenInt(update_interval);
    if (auto text = tokens.NextToken()) other_label = *text;
    if (auto text = tokens.NextToken()) {
      double scale = 0.0;
      // An unreadable scale keeps the old one.
      if (vd::os::ParseDouble(*text, scale)) other_scale = static_cast<float>(scale);
    }
  } else if (line[1] == 'P') {
    // The totals are recomputed once the whole track is read (the reader calls
    // RecomputeTotals), not after every point. A point refused (false) is named with its line
    // by the file's reader.
    const TextPoint point = ReadTextPoint(line);
    if (point.fault) return false;
    // Times above INT32_MAX are kept as the same bits in a negative int32, which the uint32 casts
    // elsewhere read back.
    AddPoint(point.lat, point.lon, static_cast<int32_t>(point.time), point.altitude,
             point.heart_rate, point.other);
  }
  return true;
}

// Runs the same checks as ReadText without adding anything; returns null for a line it would read.
const char* CObjTrack::TextPointFault(std::string_view line) { return ReadTextPoint(line).fault; }

// ---- Screen form and drawing ----

int32_t CObjTrack::OwnCount(const CMappedObject& mapped) const {
  // Own track points sit at the front of the mapped points, before the tick pairs. The count is 0
  // when data holds no track form, and never more than the mapped point count.
  const auto* form = dynamic_cast<const CTrackScreenForm*>(mapped.data.get());
  if (!form) return 0;
  return std::min(static_cast<int32_t>(form->own()), mapped.point_count());
}

// Needs at least one point, since it reads front() and back(). Two forms match only if chart,
// revision, tick interval and both end pixels are all equal.
CTrackScreenForm::Source CObjTrack::SourceFor(const COldQuickChart& chart) const {
  CTrackScreenForm::Source source;
  source.chart = &chart;
  source.revision = revision_;
  source.tick_interval = tick_interval;
  ScreenPoint first, last;
  chart.LatLonToPixel(points_.front().position.lat, points_.front().position.lon, first);
  chart.LatLonToPixel(points_.back().position.lat, points_.back().position.lon, last);
  source.first = ToUiPoint(first);
  source.last = ToUiPoint(last);
  return source;
}

// A hit is moved to the front, so the back of forms_ holds the least recently used form.
std::shared_ptr<CTrackScreenForm> CObjTrack::ScreenFormFor(const COldQuickChart& chart) {
  const CTrackScreenForm::Source source = SourceFor(chart);
  for (auto it = forms_.begin(); it != forms_.end(); ++it) {
    if ((*it)->source() != source) continue;
    std::shared_ptr<CTrackScreenForm> form = *it;
    forms_.erase(it);
    forms_.insert(forms_.begin(), form);  // most recently used first
    return form;
  }
  // A miss builds the form on this thread, with no stop flag.
  auto form = MakeScreenForm(chart.PixelMapping(), source);
  KeepScreenForm(form);
  return form;
}

// Drops forms made from other revisions or for the same source, then, when the cache is full, the
// one at the back, and puts the new form first.
void CObjTrack::KeepScreenForm(std::shared_ptr<CTrackScreenForm> form) {
  // Forms of older points are of no use any more, nor one made again for the same source.
  std::erase_if(forms_, [&](const auto& kept) {
    return kept->source().revision != revision_ || kept->source() == form->source();
  });
  if (forms_.size() >= kKeptForms) forms_.pop_back();
  forms_.insert(forms_.begin(), std::move(form));
}

// Start it on the user-interface thread; Make may run on another while nothing changes the
// track's points, and gives up when `stop` is set; Keep (user-interface thread) gives the track
// what Make made.
class CObjTrack::ScreenFormAhead {
 public:
  // The mapping and the source are taken here, on the user-interface thread. An empty track gets
  // no source, and Make then makes nothing.
  ScreenFormAhead(CObjTrack& track, const COldQuickChart& chart)
      : track_(track), mapping_(chart.PixelMapping()) {
    if (!track.points_.empty()) source_ = track.SourceFor(chart);
  }
  // Returns with form_ null when the points are empty or when stop was set during the build.
  void Make(const std::atomic_bool& stop) {
    if (track_.points_.empty()) return;
    form_ = track_.MakeScreenForm(mapping_, source_, &stop);
    // The lines of every zoom, which the first paints would make otherwise.
    if (form_) form_->LineAt(CTrackScreenForm::kMaxLevel);
  }
  // A form is kept only when the track's revision is still the one it was made from; form_ is
  // released either way.
  void Keep() {
    if (form_ && form_->source().revision == track_.revision_) track_.KeepScreenForm(form_);
    form_.reset();
  }

 private:
  CObjTrack& track_;
  ChartPixelMapping mapping_;
  CTrackScreenForm::Source source_;
  std::shared_ptr<CTrackScreenForm> form_;
};

// Builds the own points (pixels with repeats dropped, then simplified) and then one tick pair per
// tick_interval seconds along the timed legs. Returns null when stop is set.
std::shared_ptr<CTrackScreenForm> CObjTrack::MakeScreenForm(
    const ChartPixelMapping& chart, const CTrackScreenForm::Source& source,
    const std::atomic_bool* stop) const {
  // Asked now and then: a stop is heard within this many points.
  constexpr size_t kStopCheck = 1 << 16;
  // True at i = 0 and at every 65536th point after it, when a stop flag is given and has been set.
  const auto stopped = [stop](size_t i) {
    return stop && i % kStopCheck == 0 && stop->load(std::memory_order_relaxed);
  };
  const size_t n = points_.size();
  // A tick_interval of 0 or below turns ticks off.
  const uint32_t interval = tick_interval > 0 ? static_cast<uint32_t>(tick_interval) : 0;
  uint32_t t0 = 0, t1 = 0;
  // t0 is the first non-zero time and t1 the last; points with time 0 are passed over.
  for (const CTrackpoint& p : points_) {
    if (p.time != 0) {
      if (t0 == 0) t0 = static_cast<uint32_t>(p.time);
      t1 = static_cast<uint32_t>(p.time);
    }
  }
  int64_t ticks_room = 0;
  if (interval > 0) {
    // Room for the ticks: t0 1000, t1 4600 and interval 300 give 3600 / 300 + 2 = 14 pairs. A
    // negative span, or one above kMaxTicks, gives no ticks.
    ticks_room = (int64_t{t1} - t0) / interval + 2;
    if (ticks_room < 0 || ticks_room > kMaxTicks) ticks_room = 0;
  }

  // Points that fall on the pixel before them add nothing to the line, and runs of them (a
  // dense recording on a chart of a small scale) are the simplification's slow case.
  // The positions in sixteenths of a pixel are kept for the zooms that magnify, where the
  // pixels would put the line up to a client pixel per zoom step off its positions.
  std::vector<ScreenPoint> pixels;
  std::vector<vd::ui::Point> fine;
  pixels.reserve(n);
  fine.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (stopped(i)) return nullptr;
    ScreenPoint pixel;
    double x = 0, y = 0;
    chart.LatLonToPixel(points_[i].position.lat, points_[i].position.lon, pixel, x, y);
    // A point on the same pixel as the one before is dropped, but the last point is always kept,
    // so the line reaches the end.
    if (pixels.empty() || !(pixel == pixels.back()) || i + 1 == n) pixels.push_back(pixel);
    const vd::ui::Point sixteenths = FinePixelOf(x, y);
    if (fine.empty() || fine.back() != sixteenths || i + 1 == n) fine.push_back(sixteenths);
  }
  fine.shrink_to_fit();
  // m is the number of points SimplifyScreenPolyline leaves at the front of pixels; only those
  // become own points.
  const size_t m = SimplifyScreenPolyline(pixels, kSimplifyTolerance);
  std::vector<vd::ui::Point> out;
  out.reserve(m + 2 * static_cast<size_t>(ticks_room));
  for (size_t i = 0; i < m; ++i) out.push_back(ToUiPoint(pixels[i]));
  // Frees the pixel buffer before the tick pass.
  pixels = {};

  if (n > 1 && interval > 0) {
    // Nautical miles covered by 100 pixels, measured at pixel (0, 0).
    const double nm_per_pixel_x100 = chart.ScaleAtPixel(0, 0) * 100.0;
    // The first multiple of interval after t0: t0 1000 and interval 300 give 1200; t0 1200 gives
    // 1500.
    uint32_t c = interval * (t0 / interval + 1);
    for (size_t i = 0; i + 1 < n; ++i) {
      if (stopped(i)) return nullptr;
      const CTrackpoint& a = points_[i];
      const CTrackpoint& b = points_[i + 1];
      const uint32_t ta = static_cast<uint32_t>(a.time);
      const uint32_t tb = static_cast<uint32_t>(b.time);
      // c is not advanced here, so its ticks fall into the next leg that has a time span.
      if (tb <= ta) continue;  // no time span to place ticks in
      const double length = Distance(a, b);
      while (c < tb && out.size() + 2 <= m + 2 * static_cast<size_t>(ticks_room)) {
        // Placed at the tick's share of the leg's time: a at 1100, b at 1400 and c = 1200 give 1/3
        // of the way.
        const CLatLon at = Between(a.position, b.position,
                                   (static_cast<double>(c) - ta) / (static_cast<double>(tb) - ta));
        // A direction point beyond b, some 100 chart pixels along the leg.
        const double f = length > 0 ? nm_per_pixel_x100 / length : 0.0;
        // f times the leg length equals the 100-pixel distance, so this point lies about 100
        // pixels beyond b along the leg; Draw aims the arrowhead with it.
        const CLatLon direction{b.position.lat + f * (b.position.lat - a.position.lat),
                                b.position.lon + f * (b.position.lon - a.position.lon)};
        ScreenPoint tick, dir;
        chart.LatLonToPixel(at.lat, at.lon, tick);
        chart.LatLonToPixel(direction.lat, direction.lon, dir);
        out.push_back(ToUiPoint(tick));
        out.push_back(ToUiPoint(dir));
        c += interval;
      }
    }
  }
  // The form holds the own points followed by the tick pairs, with m recording where the own
  // points end, and the sixteenth-pixel positions for magnified zooms.
  return std::make_shared<CTrackScreenForm>(source, std::move(out), m, kSimplifyTolerance,
                                            std::move(fine));
}

// Fills the mapped object from the cached screen form. When there is no chart, no points, or the
// point count cannot be set, data stays empty, so OwnCount is 0 and Draw and HitTest do nothing.
void CObjTrack::PrepareView(CMappedObject& mapped, COldQuickChart* chart, CRubberBand& band) {
  const bool selected = IsSelected();
  // While drawing, the selected track's rubber band is active.
  if (selected) band.active = drawing_state != 0;
  // Cleared first, so an early return leaves no stale form.
  mapped.data.reset();
  if (!chart || points_.empty()) {
    mapped.SetPointCount(0);
    if (selected) band.SetAnchorCount(0);
    return;
  }
  std::shared_ptr<CTrackScreenForm> form = ScreenFormFor(*chart);
  const std::span<const vd::ui::Point> points = form->points();
  // The mapped copy covers the own points and the tick pairs.
  if (!mapped.SetPointCount(static_cast<int>(points.size()))) return;
  std::copy(points.begin(), points.end(), mapped.chart_points().begin());
  const size_t m = form->own();
  if (selected) {
    // While drawing, the band's one anchor is the last own point; otherwise the band gets no
    // anchors.
    if (drawing_state != 0 && m > 0) {
      band.SetAnchorCount(1);
      band.anchors()[0] = points[m - 1];
    } else {
      band.SetAnchorCount(0);
    }
  }
  mapped.data = std::move(form);
  mapped.margins = {2, 2, 2, 2};
  mapped.kind = CMappedObject::kPolyline;
  mapped.Project();
}

// Draws the visible pieces in one of three ways. A quick draw of an unselected track uses a plain
// pen. Transparency or a dash uses an antialiased pen with no outline and no ticks. Otherwise a
// contrasting outline is drawn, then the line, then the time-tick arrowheads.
void CObjTrack::Draw(vd::ui::Surface& dc, vd::ui::Graphics& graphics, CMappedObject& mapped,
                     bool quick_draw) {
  const int32_t m = OwnCount(mapped);
  // A line needs at least two own points.
  if (m < 2) return;
  auto& form = static_cast<CTrackScreenForm&>(*mapped.data);
  // Thickness 0 to 3 picks the width, any other value gives 1, and the result is scaled by the
  // view's factor.
  static constexpr float kWidths[] = {1, 2, 4, 10};
  const float scale = mapped.view() ? mapped.view()->ScaleFactor() : 1.0f;
  const float w = scale * (thickness < 4 ? kWidths[thickness] : 1.0f);
  // Styles above 4 fall back to 0.
  const auto dash = static_cast<vd::ui::LineStyle>(line_style <= 4 ? line_style : 0);
  const bool selected = IsSelected();

  // Only the pieces of the line, thinned for the view's scale, that can show; a closed line
  // drawn in pieces gets its closing leg as a piece of its own.
  std::vector<vd::ui::Point> pieces;
  std::vector<size_t> starts;
  // Widened by the pen width plus 4, so a line just outside the edge still paints its part that
  // shows.
  const int margin = static_cast<int>(w) + 4;
  const vd::ui::Rect visible = dc.VisibleBounds().Inflated(margin, margin);
  bool whole = true;
  if (CMappedView* view = mapped.view()) {
    const auto to_client = [view](vd::ui::Point p) { return view->ChartToClient(p); };
    const auto fine_to_client = [view](vd::ui::Point p, vd::ui::Point sixteenths) {
      return view->ChartToClient(p, sixteenths);
    };
    // whole is true when the line came back as one piece; only then is a closed track drawn as a
    // polygon.
    whole = form.VisiblePieces(to_client, fine_to_client, visible, pieces, starts);
    if (closed && !whole) {
      // The closing leg between the ends of the line drawn.
      const CTrackScreenForm::Line& line = form.LineAt(TrackLevelOf(to_client));
      const auto client = [&](vd::ui::Point p) {
        return CTrackScreenForm::ClientPoint(line.fine, p, to_client, fine_to_client);
      };
      starts.push_back(pieces.size());
      pieces.push_back(client(line.points.back()));
      pieces.push_back(client(line.points.front()));
    }
  } else {
    // Without a view, the mapped client points are used: own points only, as one piece.
    const std::span<const vd::ui::Point> client = mapped.client_points();
    pieces.assign(client.begin(), client.begin() + m);
    starts.push_back(0);
  }
  // The end mark: piece k runs from starts[k] up to starts[k + 1].
  starts.push_back(pieces.size());
  const auto each_piece = [&](const auto& draw) {
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
      draw(std::span<const vd::ui::Point>(pieces).subspan(starts[k], starts[k + 1] - starts[k]));
    }
  };

  // A null brush, so Polygon draws an outline and no fill.
  const vd::ui::Brush old_brush = dc.SelectBrush(vd::ui::Brush::Null());
  const auto figure = [&](const vd::ui::Pen& pen) {
    dc.SelectPen(pen);
    each_piece([&](std::span<const vd::ui::Point> piece) {
      if (closed && whole) {
        dc.Polygon(piece);
      } else {
        dc.PolylineOfSegments(piece);
      }
    });
  };
  const vd::ui::Pen old_pen = dc.SelectPen(vd::ui::Pen{dash, static_cast<int>(w), colour});
  // A quick draw of an unselected track skips the outline and the ticks.
  if (quick_draw && !selected) {
    figure({dash, static_cast<int>(w), colour});
  } else if (transparency != 0 || line_style != 0) {
    static constexpr uint8_t kAlphas[] = {255, 192, 128, 64, 32};
    vd::ui::GraphicsPen pen;
    // Transparency 0 to 4 picks the alpha, from opaque down to 32; any other value is opaque.
    pen.colour = vd::ui::ArgbFromColourRef(colour, transparency <= 4 ? kAlphas[transparency] : 255);
    pen.width = w;
    pen.dash = dash;
    pen.start_cap = pen.end_cap = vd::ui::LineCap::Round;
    pen.join = vd::ui::LineJoin::Round;
    std::vector<vd::ui::PointF> points;
    each_piece([&](std::span<const vd::ui::Point> piece) {
      points.resize(piece.size());
      for (size_t i = 0; i < piece.size(); ++i) {
        points[i] = {static_cast<float>(piece[i].x), static_cast<float>(piece[i].y)};
      }
      if (closed && whole) {
        graphics.DrawPolygon(pen, points);
      } else {
        graphics.DrawLines(pen, points);
      }
    });
  } else {
    // The outline is 2 pixels wider than the line: black when selected, white otherwise. The line
    // is drawn over it.
    figure({vd::ui::LineStyle::Solid, static_cast<int>(w + 2),
            selected ? vd::ui::ColourRef{0} : vd::ui::ColourRef{0xFFFFFF}});
    const vd::ui::Pen track_pen{vd::ui::LineStyle::Solid, static_cast<int>(w), colour};
    figure(track_pen);
    // Time ticks: an arrowhead at each tick pointing along the track.
    const std::span<const vd::ui::Point> chart = mapped.chart_points();
    const std::span<const vd::ui::Point> client = mapped.client_points();
    // Tick pairs follow the m own points: a tick point, then its direction point.
    for (size_t k = static_cast<size_t>(m); k + 1 < chart.size(); k += 2) {
      const double dx = static_cast<double>(chart[k + 1].x) - chart[k].x;
      const double dy = static_cast<double>(chart[k + 1].y) - chart[k].y;
      const double length_sq = dx * dx + dy * dy;
      // A pair under 4 chart pixels apart gives no usable direction and is skipped.
      if (length_sq < 16) continue;
      const double length = std::sqrt(length_sq);
      // Arms about 7 pixels long, at 45 degrees behind the tick. For dx = 10 and dy = 0: d = e =
      // 5, and the head is (x-5, y+5), (x, y), (x-5, y-5).
      const int d = static_cast<int>(std::lround((dy + dx) * 5 / length));
      const int e = static_cast<int>(std::lround((dx - dy) * 5 / length));
      const vd::ui::Point u = client[k];
      const vd::ui::Point head[] = {{u.x - d, u.y + e}, u, {u.x - e, u.y - d}};
      dc.Polyline(head);
    }
  }
  dc.SelectPen(old_pen);
  dc.SelectBrush(old_brush);
}

// The count is cut to the own points for the base test and restored afterwards, so tick pairs
// never register as hits.
bool CObjTrack::HitTest(const vd::ui::Point& chart_point, CMappedObject& mapped, int zoom_step) {
  const int32_t total = mapped.point_count();
  const int32_t m = OwnCount(mapped);
  if (m < 2) return false;
  // Only the track's own points are tested: the tick pairs are left out for the test.
  mapped.SetPointCount(m);
  const bool hit = COstrelObject::HitTest(chart_point, mapped, zoom_step);
  mapped.SetPointCount(total);
  return hit;
}

// ---- Editing ----

void CObjTrack::AddDrawnPoint(const CLatLon& point) {
  // A point is added only when the cursor has moved at least sqrt(10) pixels since the last one: a
  // move of (3, 1) gives 10 and is added, (3, 0) gives 9 and is not. Without a drawing view the
  // distance test always passes.
  int x = 0, y = 0;
  int64_t distance_sq = 10;
  if (const auto* view = dynamic_cast<const CTrackDrawingView*>(drawing_view)) {
    const vd::ui::Point cursor = view->CursorPixel();
    x = cursor.x;
    y = cursor.y;
    const int64_t dx = int64_t{x} - last_drawn_x;
    const int64_t dy = int64_t{y} - last_drawn_y;
    distance_sq = dx * dx + dy * dy;
  }
  if (distance_sq < 10) return;
  // Drawn points have time 0, so AddPoint never drops them as repeats.
  AddPoint(point.lat, point.lon, 0, 0.0f, 0, 0);
  RecomputeTotals();
  last_drawn_x = x;
  last_drawn_y = y;
  NotifyChange(kChangeMoved);
  NotifyChange(kChangeModified);
}

// A drawing track with at most one point is dropped; one with more simply stops drawing.
void CObjTrack::Deselect() {
  COstrelObject::Deselect();
  // DropDrawing may destroy this object, so the return must follow straight after.
  if (drawing_state != 0 && points_.size() <= 1) {
    DropDrawing();
    return;
  }
  if (drawing_state != 0) {
    drawing_state = 0;
    NotifyChange(kChangeEditState);
  }
}

// The hit's view supplies the cursor pixels for AddDrawnPoint.
bool CObjTrack::OnLButtonDown(const CLatLon& point, CMappedObject* hit) {
  if (hit) drawing_view = hit->view();
  // An existing track saves its undo step before each new stroke changes it.
  if (drawing_state != 0) {
    // A new track's making is recorded when its first stroke is done (OnLButtonUp).
    if (!IsBeingPlaced()) COstrelObject::SaveUndoStepFor(*this);
    button_down = true;
    // Far from any real pixel, so the first point of each stroke always passes the distance test.
    last_drawn_x = -1000;
    last_drawn_y = -1000;
    AddDrawnPoint(point);
  } else {
    Select(true);
  }
  return true;
}

bool CObjTrack::OnLButtonUp(const CLatLon& point) {
  button_down = false;
  if (drawing_state != 0) {
    AddDrawnPoint(point);
    // The first stroke of a new track that reaches two points records its undo step, and
    // drawing_step keeps that step so DropDrawing can take it back.
    if (IsBeingPlaced() && points_.size() >= 2) {
      COstrelObject::SaveUndoStepFor(*this);  // stamps the track as made by the step; the step stores nothing of it
      drawing_recorded = true;
      drawing_step = undo_stamp;
    }
  }
  drawing_view = nullptr;
  return true;
}

bool CObjTrack::OnMouseMove(const CLatLon& point) {
  if (drawing_state == 0 || !button_down) return false;
  AddDrawnPoint(point);
  return true;
}

// Outside drawing, the base handles the double-click.
bool CObjTrack::OnDoubleClick(const CLatLon& point) {
  if (drawing_state == 0) return COstrelObject::OnDoubleClick(point);
  EndDrawing();  // this track may be gone now
  return true;
}

// A track of one point or none is dropped through Deselect.
void CObjTrack::EndDrawing() {
  if (points_.size() <= 1) {
    Deselect();  // which drops it
    return;
  }
  drawing_state = 0;
  NotifyChange(kChangeEditState);
}

// A locked track ignores keys, and every branch returns false.
bool CObjTrack::OnKeyDown(int key) {
  if (locked) return false;
  if (key == vd::ui::kVkBack || key == vd::ui::kVkDelete) {
    // Outside drawing, Back or Delete deletes the whole track.
    if (drawing_state == 0) {
      Delete(true);  // this object may be gone now
      return false;
    }
    // While drawing, Back or Delete removes the last point; emptying the track drops it.
    if (!points_.empty()) points_.pop_back();
    PointsChanged();
    if (points_.empty()) {
      DropDrawing();
      return false;
    }
    NotifyChange(kChangeModified);
  } else if ((key == vd::ui::kVkReturn || key == vd::ui::kVkEscape) && drawing_state != 0) {
    EndDrawing();  // this track may be gone now
  }
  return false;
}

// A plain minimum and maximum of the degrees. An empty track gives all zeros and returns false.
bool CObjTrack::GetBounds(double& min_lat, double& max_lat, double& min_lon,
                          double& max_lon) const {
  min_lat = max_lat = min_lon = max_lon = 0.0;
  if (points_.empty()) return false;
  min_lat = max_lat = points_.front().position.lat;
  min_lon = max_lon = points_.front().position.lon;
  for (const CTrackpoint& p : points_) {
    min_lat = std::min(min_lat, p.position.lat);
    max_lat = std::max(max_lat, p.position.lat);
    min_lon = std::min(min_lon, p.position.lon);
    max_lon = std::max(max_lon, p.position.lon);
  }
  return true;
}

// Only the exact class matches, not a derived one. Equal non-zero ids match; otherwise the base
// test, equal point counts and both ends within 1e-5 degrees (squared within 1e-10) must all hold.
bool CObjTrack::IsSameObject(const COstrelObject& object) const {
  if (&object.GetRuntimeClass() != &kClass) return false;
  const auto* other = static_cast<const CObjTrack*>(&object);
  if (id() != 0 && id() == other->id()) return true;
  if (!COstrelObject::IsSameObject(object) || points_.size() != other->points_.size()) return false;
  if (points_.empty()) return true;
  const auto close = [](const CTrackpoint& a, const CTrackpoint& b) {
    const double dlat = a.position.lat - b.position.lat;
    const double dlon = a.position.lon - b.position.lon;
    return dlat * dlat + dlon * dlon <= 1e-10;
  };
  return close(points_.front(), other->points_.front()) &&
         close(points_.back(), other->points_.back());
}

// Over a hit, shows the nearest point's time, distance and time from the start, speed, altitude,
// heart rate and extra value. While drawing, shows a prompt or the length up to the cursor.
bool CObjTrack::GetStatusText(std::string& text, const CLatLon& cursor, CMappedObject* hit) {
  text = name;
  const CAppCommon* app = CAppCommon::Instance();
  if (hit && !points_.empty()) {
    // Safe to index: the test above ensures points, so NearestPoint returns 0 or more.
    const size_t p = static_cast<size_t>(NearestPoint(cursor));
    const CTrackpoint& point = points_[p];
    if (point.time != 0 && app) text += "\n" + app->FormatDateTime(point.time, true);
    if (app) text += "\nFrom start: " + app->FormatDistance(DistanceFromStart(p));
    if (point.time != 0) {
      text += ", " + CAppCommon::FormatDuration(int64_t{point.time} - points_.front().time);
    }
    // Speed is taken across the point's neighbours, or across the point and its one neighbour at
    // either end.
    const CTrackpoint& after = points_[std::min(p + 1, points_.size() - 1)];
    const CTrackpoint& before = points_[p > 0 ? p - 1 : 0];
    if (app && after.time != 0 && before.time != 0 && after.time > before.time) {
      text += "\nSpeed: " + app->FormatSpeed(Distance(before, after) * 3600.0 /
                                              (static_cast<double>(after.time) - before.time));
    }
    // Altitudes of 0 or below are not shown.
    if (app && point.altitude > 0) {
      const std::string altitude = app->FormatDepth(point.altitude);
      if (!altitude.empty()) text += "\nAltitude: " + altitude;
    }
    if (point.heart_rate != 0) text += vd::os::FormatC("\nHeart rate %d", point.heart_rate);
    if (!other_label.empty()) {
      text += vd::os::FormatC("\n%s %.2f", other_label.c_str(),
                              static_cast<double>(point.other * other_scale));
    }
    return true;
  }
  // A hit on an empty track shows only the name.
  if (hit) return true;
  // While drawing, the distance adds the leg from the last point to the cursor.
  if (drawing_state != 0) {
    if (points_.empty()) {
      text = "Click or drag to create track\nDouble-click to end";
    } else if (app) {
      text += "\nFrom start: " +
              app->FormatDistance(total_distance + points_.back().position.DistanceTo(cursor));
    }
    return true;
  }
  return false;
}

// ---- Trainer file ----

namespace {

// One position line of a trainer file, with speed in mph and altitude already in metres.
struct TrainerRecord {
  double seconds;
  double speed_mph;
  double lat;
  double lon;
  float altitude;  // metres
};

}  // namespace

// Reads header lines (session date, description, sport, duration), heart-rate lines binned into
// 10-second bins, and position lines. It then spreads the positions over a running time and adds
// at most one point per 10-second bin, at whole seconds from the session start.
void CObjTrack::ReadTrainerFile(std::istream& file) {
  constexpr size_t kLineLimit = 1024;
  int64_t session = 0;
  std::vector<int32_t> bin_sum, bin_count;
  std::vector<TrainerRecord> records;
  size_t room = 0;
  std::string line;
  while (std::getline(file, line)) {
    // Lines are cut to 1024 characters, and a trailing CR is removed.
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view view(line);
    // Month, day, year, hour, minute and second after the 12-character key, in local time; if
    // parsing fails, session stays 0.
    if (view.starts_with("Sessiondate") && line.size() > 12) {
      std::tm tm{};
      if (vd::os::ScanC(line.c_str() + 12, "%d/%d/%d %d:%d:%d", &tm.tm_mon, &tm.tm_mday,
                        &tm.tm_year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) == 6) {
        tm.tm_mon -= 1;
        tm.tm_year -= 1900;
        tm.tm_isdst = -1;  // the system decides on daylight saving
        session = std::mktime(&tm);
      }
    } else if (view.starts_with("description") && line.size() > 12) {
      const std::string text = line.substr(12);
      // The name is the description up to its first '^'.
      name = text.substr(0, text.find('^'));
    } else if (view.starts_with("sportName") && line.size() > 10) {
      SetCategory(line.substr(10));
    } else if (view.starts_with("duration=")) {
      double duration = 0.0;
      // Bins are ceil(duration / 10): 95 gives (95 + 9) / 10 = 10.
      if (vd::os::ParseDouble(view.substr(9), duration) && duration >= 0 && duration < 1e8) {
        const size_t bins = static_cast<size_t>((static_cast<int64_t>(duration) + 9) / 10);
        bin_sum.assign(bins, 0);
        bin_count.assign(bins, 0);
        // room caps how many position records are kept and grows with the duration; without a
        // duration line it stays 0 and no position is kept.
        room = 10 + static_cast<size_t>(std::floor(duration * 0.2801120448179272));
      }
    } else if (view.starts_with("\"")) {
      TextTokenizer tokens(view);
      double seconds = 0.0;
      const auto first = tokens.NextToken();
      if (!first || !vd::os::ParseDouble(*first, seconds)) continue;
      const int h = tokens.NextTokenInt(0);
      // A non-zero low 16 bits of the second field marks a heart-rate line: seconds 37.2 with
      // value 140 add 140 to bin 3.
      if ((h & 0xFFFF) != 0) {
        const double bin = std::floor(seconds * 0.1);
        if (bin >= 0 && bin < static_cast<double>(bin_sum.size())) {
          bin_sum[static_cast<size_t>(bin)] += h;
          bin_count[static_cast<size_t>(bin)] += 1;
        }
        continue;
      }
      double values[5] = {};  // speed, longitude, latitude, altitude (feet), quality
      bool complete = true;
      // Token 0 becomes speed, tokens 1 and 2 are skipped, and tokens 3 to 6 become values 1 to 4.
      // A missing or unreadable token drops the line.
      for (int i = 0; i < 7 && complete; ++i) {
        const auto token = tokens.NextToken();
        if (!token) complete = false;
        if (i == 1 || i == 2) continue;  // a skipped token and an ignored integer
        const int slot = i == 0 ? 0 : i - 2;
        if (complete && !vd::os::ParseDouble(*token, values[slot])) complete = false;
      }
      if (!complete) continue;
      // Kept only with both coordinates non-zero, quality above 1, and room left; altitude is
      // turned from feet into metres.
      if (values[1] != 0 && values[2] != 0 && values[4] > 1 && records.size() < room) {
        records.push_back({seconds, values[0], values[2], values[1],
                           static_cast<float>(values[3] * 0.3048)});
      }
    }
  }
  // With fewer than two positions, nothing is added.
  if (records.size() < 2) return;

  // Running times from the distances and speeds, then tied back to the recorded seconds in
  // blocks of 100 records.
  const size_t last = records.size() - 1;
  std::vector<double> raw(records.size(), 0.0);
  // raw is a running time built leg by leg from distance and speed; when the combined speed g is
  // 1.5 or less, the recorded seconds difference is used instead.
  for (size_t k = 1; k <= last; ++k) {
    const double d = CLatLon(records[k - 1].lat, records[k - 1].lon)
                         .DistanceTo({records[k].lat, records[k].lon});
    const double g = (records[k - 1].speed_mph + records[k].speed_mph) * 0.43448704103671704;
    raw[k] = raw[k - 1] + (g > 1.5 ? d * 3600.0 / g : records[k].seconds - records[k - 1].seconds);
  }
  std::vector<double> run(records.size());
  double a = records[0].seconds;
  // Each block of up to 100 legs is scaled so it starts at the previous block's end time and ends
  // at its last record's seconds. If raw grows by 50 while the seconds grow by 60, each step is
  // stretched by 1.2.
  for (size_t s = 0; s < last;) {
    const size_t e = std::min(s + 100, last);
    const double span = raw[e] - raw[s];
    const double te = records[e].seconds;
    for (size_t k = s; k <= e; ++k) {
      // A block whose raw span is 0 uses the recorded seconds.
      run[k] = span != 0 ? a + (raw[k] - raw[s]) * (te - a) / span : records[k].seconds;
    }
    a = te;
    s = e;
  }

  // The bin's integer mean; an empty or missing bin gives the fallback.
  const auto average = [&](size_t bin, int16_t fallback) -> int16_t {
    if (bin >= bin_count.size() || bin_count[bin] == 0) return fallback;
    return static_cast<int16_t>(bin_sum[bin] / bin_count[bin]);
  };
  // The first point takes the session time and bin 0's heart rate.
  int16_t heart_rate = average(0, 0);
  AddPoint(records[0].lat, records[0].lon, static_cast<int32_t>(session), records[0].altitude,
           heart_rate, 0);
  int64_t last_bin = 0;
  for (size_t k = 1; k <= last; ++k) {
    const double r = run[k];
    // A record counts only when its run time enters a later 10-second bin: run times 3, 8, 12, 19
    // and 21 give points at 12 and 21.
    const int64_t bin = static_cast<int64_t>(r * 0.1);
    if (bin <= last_bin) continue;
    last_bin = bin;
    const double whole = std::floor(r);
    const double step = r - run[k - 1];
    // Back from this record towards the previous one to the whole second.
    const double back = step > 0 ? (r - whole) / step : 0.0;
    // The position is moved back from record k toward k - 1 to the whole second: r = 12.4 after
    // 9.4 gives back = 0.4 / 3, about 13% of the way.
    const CLatLon at = Between({records[k].lat, records[k].lon},
                               {records[k - 1].lat, records[k - 1].lon}, back);
    heart_rate = average(static_cast<size_t>(bin), heart_rate);
    // Adding 0.1 before the conversion keeps a whole number just under itself from dropping a
    // second.
    AddPoint(at.lat, at.lon, static_cast<int32_t>(session + static_cast<int64_t>(whole + 0.1)),
             records[k].altitude, heart_rate, 0);
  }
  // Totals are computed once, after all points are added.
  RecomputeTotals();
}

void CObjTrack::CentreInView() { ShowExtentInView(*this); }

// The profile command is enabled, and named after the label, only when the track has an
// extra-value label.
void CObjTrack::OnInitPopupMenu(vd::ui::PopupMenu& menu) {
  vd::ui::PopupMenu::Item* item = menu.FindItem(kOtherProfileCommand);
  if (!item) return;
  if (other_label.empty()) {
    item->flags |= vd::ui::PopupMenu::kDisabled;
  } else {
    item->flags &= ~vd::ui::PopupMenu::kDisabled;
    item->text = other_label + " Profile";
  }
}

// Makes a job for each track on each non-null chart, runs all the jobs on a worker thread, and
// polls answer every 20 ms on this thread. When answer returns false, it sets stop, keeps nothing
// and returns false.
bool MakeScreenFormsAhead(const ObjectList& objects,
                          const std::vector<const COldQuickChart*>& charts,
                          const std::function<bool()>& answer) {
  // Constructed on this thread, since each constructor reads the chart and the track's end points.
  std::vector<CObjTrack::ScreenFormAhead> jobs;
  for (COstrelObject* object : objects) {
    if (!object->IsKindOf(CObjTrack::kClass)) continue;
    for (const COldQuickChart* chart : charts) {
      if (chart) jobs.emplace_back(*static_cast<CObjTrack*>(object), *chart);
    }
  }
  if (jobs.empty()) return true;
  std::atomic_bool stop{false};
  // Captures by reference; work.get below returns only after the worker ends, so jobs and stop
  // outlive it.
  std::future<void> work = std::async(std::launch::async, [&] {
    for (CObjTrack::ScreenFormAhead& job : jobs) {
      if (stop.load()) return;
      job.Make(stop);
    }
  });
  constexpr auto kAnswerEvery = std::chrono::milliseconds(20);
  // answer is asked only while the worker runs and stop has not been set.
  while (work.wait_for(kAnswerEvery) != std::future_status::ready) {
    if (!stop.load() && answer && !answer()) stop.store(true);
  }
  // Rethrows anything thrown on the worker thread.
  work.get();
  if (stop.load()) return false;
  // Handing over happens here on the user-interface thread. ScreenFormAhead::Keep drops any form
  // whose track changed revision meanwhile.
  for (CObjTrack::ScreenFormAhead& job : jobs) job.Keep();
  return true;
}
