/*
 * Keeps the list of recorded tracks, saves and loads them, and turns GPS fixes into track points
 * while the persisted recording flag is on. Each manager registers itself in a static list on
 * construction, and Instance returns the newest one; all managers share one settings object. The
 * last track in `tracks` is the one recording appends to: fixes add points to it, and
 * ToggleRecording, ResumeRecordingInto and the start timer change it by appending a track or
 * rotating one to the end. Deleted tracks stay in the list, marked and emptied, until a save finds
 * them flagged for purging. Manager listeners fire when recording changes, and track listeners
 * fire on each recorded fix.
 */
#include "overlays/model/track_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/serializable_stream.h"
#include "geodesy/units.h"
#include "overlays/model/mark_manager.h"
#include "overlays/model/nearest_object.h"
#include "overlays/model/overlay_time.h"
#include "overlays/model/record_list.h"
#include "platform/os/numbers.h"

const CSerializable::TypeOf<CTrackManager> CTrackManager::cType(CTrackManager::kTypeId);

namespace {

// Live managers, oldest first: the newest is the program's.
std::vector<CTrackManager*>& LiveTrackManagers() {
  // A function-local static is built on first use, so a manager constructed during static
  // initialisation still finds the list ready.
  static std::vector<CTrackManager*> live;
  return live;
}
// Shared by every manager: Settings returns it, SetRecording writes it, and the event handlers
// read `doRecordTrack` from it.
CTrackManager::Persistant track_settings;

// Knots to metres per second (1852 / 3600), used by the fix handler for steps of 10 s or less.
constexpr double kKnotsToMetresPerSecond = 0.5144444444444445;
// Loaded tracks denser than this (seconds per point) are thinned.
constexpr double kDenseInterval = 5.0;
// Only tracks of more than this many points are checked; 200 points over 600 s give 3 s per point,
// below 5, so the track is thinned.
constexpr size_t kDenseMinPoints = 100;
constexpr double kLoadThinTolerance = 4.0;  // square metres
// Tolerance handed to AppendToRoute when a track becomes a route.
constexpr double kConvertTolerance = 400.0;
// The timer handler acts only while the start is less than this far ahead and no more than 0.1 s
// past.
constexpr double kStartWindow = 3600.0;  // seconds before a start that start a new track

// Tracks dropped on loading: never synchronised, and with nothing a user would keep.
bool PurgedOnLoad(const COverlayTrack& track) {
  // A synchronised track (non-zero `sync_id`) is kept even when it is empty.
  return track.sync_id == 0 && (!track.HasPoints() || track.name.starts_with(":chunk"));
}

}  // namespace

CTrackManager::Persistant::Persistant() : PersistantData("CTrackManager") {}

void CTrackManager::Persistant::Exchange() { ExchangeBool("doRecordTrack", doRecordTrack); }

CTrackManager::Persistant& CTrackManager::Settings() { return track_settings; }

CTrackManager::CTrackManager() { LiveTrackManagers().push_back(this); }

CTrackManager::~CTrackManager() {
  std::erase(LiveTrackManagers(), this);
}

CTrackManager* CTrackManager::Instance() {
  // Returns nullptr when no manager exists.
  return LiveTrackManagers().empty() ? nullptr : LiveTrackManagers().back();
}

bool CTrackManager::Serialize(CSerializableStream& stream) {
  if (stream.IsWriting()) {
    // Flagged tracks are taken out of the list itself before writing, not just skipped, so they
    // are gone from memory as well.
    std::erase_if(tracks, [](const auto& track) { return track->deleted && track->purge; });
  }
  // Reading appends to `tracks`, so this index marks where the newly loaded tracks begin; the
  // steps below touch only those.
  const size_t first_new = tracks.size();
  bool ok;
  {
    CSerializableStream::Block block(stream);
    // The block is scoped so that it closes before the loaded tracks are filtered and thinned; at
    // most `kMaxCount` records are exchanged.
    ok = block.ok() && ExchangeRecordList(
                           stream, tracks, COverlayTrack::kMaxCount,
                           [] { return std::make_unique<COverlayTrack>(); },
                           [&](COverlayTrack& track) { return track.Serialize(stream); });
  }
  if (stream.IsReading()) {
    // Erase-remove over the new tracks only; tracks that were in the list before reading are never
    // purged here.
    tracks.erase(std::remove_if(tracks.begin() + static_cast<std::ptrdiff_t>(first_new),
                                tracks.end(),
                                [](const auto& track) { return PurgedOnLoad(*track); }),
                 tracks.end());
    for (size_t i = first_new; i < tracks.size(); ++i) {
      COverlayTrack& track = *tracks[i];
      const size_t count = track.PointCount();
      // The duration-per-point test runs only for tracks of enough points, and `modified` changes
      // only when Thin reports that it removed something.
      if (count > kDenseMinPoints &&
          track.GetDuration() / static_cast<double>(count) < kDenseInterval &&
          track.Thin(kLoadThinTolerance)) {
        track.modified = GetNow();
      }
      track.AnnounceSections(COverlayObject::kAppeared);
    }
  }
  // False if the block did not open, the record list failed, or the stream reports a failure.
  return ok && !stream.Failed();
}

COverlayTrack* CTrackManager::AddTrack(std::unique_ptr<COverlayTrack> track) {
  tracks.push_back(std::move(track));
  return tracks.back().get();
}

// Only names of exactly "T" plus a number count, since from_chars must reach the end: with "T3",
// "T12", "T5a" and "Track" present the result is "T13", and an empty list gives "T1". Deleted
// tracks stay in the list, so their numbers are not reused.
std::string CTrackManager::NextTrackName() const {
  int largest = 0;
  for (const auto& track : tracks) {
    const std::string& name = track->name;
    if (name.size() < 2 || name[0] != 'T') continue;
    int value = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + 1, end, value);
    if (error == std::errc() && stop == end) largest = std::max(largest, value);
  }
  return vd::os::FormatC("T%d", largest + 1);
}

// Tracks with no points give no position to compare.
COverlayTrack* CTrackManager::FindTrackStartingNearest(double latitude, double longitude) const {
  return NearestObject(tracks, latitude, longitude,
                       [](const COverlayTrack& track) -> std::optional<GeoPoint> {
                         const std::optional<CTrackPoint> point = track.GetFirstPoint();
                         if (!point) return std::nullopt;
                         return GeoPoint{point->latitude, point->longitude};
                       });
}

COverlayTrack* CTrackManager::FindTrackEndingNearest(double latitude, double longitude) const {
  return NearestObject(tracks, latitude, longitude,
                       [](const COverlayTrack& track) -> std::optional<GeoPoint> {
                         const std::optional<CTrackPoint> point = track.GetLastPoint();
                         if (!point) return std::nullopt;
                         return GeoPoint{point->latitude, point->longitude};
                       });
}

COverlayTrack* CTrackManager::RecordingTrack() const {
  // Only the last track can be the recording one, and only while the flag is on.
  return IsRecording() && !tracks.empty() ? tracks.back().get() : nullptr;
}

std::optional<double> CTrackManager::LastFixTime() const {
  // Set by every valid fix, whether or not recording is on.
  if (!last_fix_) return std::nullopt;
  return last_fix_->time;
}

void CTrackManager::SetRecording(bool on) {
  // The flag is saved at once; callers fire the manager listeners themselves.
  track_settings.doRecordTrack = on;
  track_settings.MarkDirty();
  PersistantData::SaveAll();
}

COverlayTrack* CTrackManager::StartNewTrack() {
  auto track = std::make_unique<COverlayTrack>();
  track->name = NextTrackName();
  return AddTrack(std::move(track));
}

void CTrackManager::ToggleRecording() {
  // Turning on always starts a fresh track; turning off deletes the last track only if it is
  // disposable and not already deleted.
  SetRecording(!track_settings.doRecordTrack);
  if (track_settings.doRecordTrack) {
    StartNewTrack();
  } else if (!tracks.empty() && !tracks.back()->deleted && tracks.back()->IsDisposable()) {
    DeleteTrack(tracks.back().get());
  }
  Listener<CTrackManager>::Fire(*this);
}

void CTrackManager::ResumeRecordingInto(COverlayTrack* track) {
  // Stopping must not dispose of the track that recording resumes into.
  if (track_settings.doRecordTrack) {
    // Taken before stopping so the old target can be deleted unless it is the track being resumed.
    COverlayTrack* newest = tracks.empty() ? nullptr : tracks.back().get();
    SetRecording(false);
    if (newest != nullptr && newest != track && !newest->deleted && newest->IsDisposable()) {
      DeleteTrack(newest);
    }
    Listener<CTrackManager>::Fire(*this);
  }
  const auto found = std::find_if(tracks.begin(), tracks.end(),
                                  [&](const auto& owned) { return owned.get() == track; });
  // Rotating the chosen track to the end makes it the recording track, keeping the order of the
  // others.
  if (found != tracks.end()) std::rotate(found, found + 1, tracks.end());
  if (last_fix_) {
    // The last fix is added at once so the resumed track continues from the current position;
    // `track` must not be null here.
    track->AddPoint(CTrackPoint{last_fix_->latitude, last_fix_->longitude, last_fix_->time,
                                last_fix_->altitude, 0},
                    true);
  }
  SetRecording(true);
  Listener<CTrackManager>::Fire(*this);
}

void CTrackManager::DeleteTrack(COverlayTrack* track) {
  // Recording stops first, so the next fix starts a new track instead of writing into the deleted
  // one.
  if (RecordingTrack() == track) {
    SetRecording(false);
    Listener<CTrackManager>::Fire(*this);
  }
  // The track stays in the list, emptied and marked; a save drops it only if `purge` is also set.
  track->MarkDeleted();
  track->Reset();
  track->AnnounceSections(COverlayObject::kAppeared);
}

COverlayRoute* CTrackManager::ConvertTrackToRoute(COverlayTrack* track) {
  CMarkManager* marks = CMarkManager::Instance();
  // Without a mark manager nothing is converted and the track is left as it is.
  if (marks == nullptr) return nullptr;
  auto route = std::make_unique<COverlayRoute>();
  route->name = track->name + "-converted";
  track->AppendToRoute(kConvertTolerance, *route);
  COverlayRoute* added = marks->AddRoute(std::move(route));
  added->AnnounceAll(COverlayObject::kAppeared);
  DeleteTrack(track);
  return added;
}

void CTrackManager::OnEvent(CDataGPSPosition& fix) {
  // Invalid fixes are ignored altogether, not even kept as the last fix.
  if (!fix.valid) return;
  last_fix_ = fix;
  if (!track_settings.doRecordTrack) return;
  const CTrackPoint point{fix.latitude, fix.longitude, fix.time, fix.altitude, 0};

  COverlayTrack* track = tracks.empty() ? nullptr : tracks.back().get();
  std::optional<CTrackPoint> last = track != nullptr ? track->GetLastPoint() : std::nullopt;
  if (track == nullptr || track->deleted ||
      (last && (fix.time - last->time > kNewTrackGap || fix.time < last->time))) {
    track = StartNewTrack();
    // With no previous point, the first point of a new track is always taken.
    last.reset();
  }

  bool take = true;
  double dt = 0.0;
  double d = 0.0;
  if (last) {
    dt = fix.time - last->time;
    d = track->Plane().DistanceBetween(last->latitude, last->longitude, fix.latitude,
                                       fix.longitude);
    const CDataSpeedDirection& motion = fix.motion;
    bool turned = false;
    if (motion.source_kind == CDataSpeedDirection::kSource3 &&
        (motion.speed_source3 > 0.5 || motion.speed > 0.5)) {
      // The water and ground vectors part: current or leeway changed, worth a point at once.
      const double s1 = motion.speed_source3;
      const double s2 = motion.speed;
      const double east = s1 * motion.source3_direction.east - s2 * motion.ground_direction.east;
      const double north =
          s1 * motion.source3_direction.north - s2 * motion.ground_direction.north;
      // The threshold grows with both speeds: at 6 and 6 knots it is 1.75; with the ground
      // direction 20 degrees off a due-north water direction, the difference is about 2.08, so a
      // point is taken.
      turned = std::hypot(east, north) > (s1 + s2) * 0.125 + 0.25;
    }
    // Otherwise both the time step and the distance must reach `kMinStep`.
    take = turned || (dt >= kMinStep && d >= kMinStep);
  }
  if (take) {
    if (last) {
      // A zero total is treated as unset: the totals are first rebuilt by GetStats from the points
      // already held, then this step is added.
      if (track->total_distance == 0.0) {
        track->moving_time = 0.0;
        track->max_speed = 0.0;
        track->total_distance = track->GetStats(track->moving_time, track->max_speed);
      }
      track->total_distance += d;
      const double speed =
          dt > 10.0 ? d / dt : fix.motion.GetSpeed() * kKnotsToMetresPerSecond;
      if (speed > COverlayTrack::kMovingSpeed) {
        track->moving_time += dt;
        track->max_speed = std::max(track->max_speed, speed);
      }
    }
    track->AddPoint(point, true);
  }
  // Fires for every valid fix while recording, even when the point was not taken.
  Listener<COverlayTrack>::Fire(*track);
}

void CTrackManager::OnEvent(CDataStartTimer& timer) {
  if (!timer.new_track_at_start) return;
  // A start time of zero or less stops recording.
  if (timer.time_of_start <= 0) {
    if (track_settings.doRecordTrack) ToggleRecording();
    return;
  }
  const double ahead = timer.time_of_start - timer.clock;
  if (ahead <= -0.1 || ahead >= kStartWindow) return;
  // Stopping first, then starting, always gives a fresh track; the second toggle appends it, so
  // `tracks.back()` is that track.
  if (track_settings.doRecordTrack) ToggleRecording();
  ToggleRecording();
  COverlayTrack* track = tracks.back().get();
  track->name = "Start at " + CUnits::FormatClockTime(timer.time_of_start);
  track->AnnounceSections(COverlayObject::kChanged);
}
