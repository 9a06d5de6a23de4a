/*
 * Keeps the race start timer and start line as saved records, and sends them out as PVDQ sentences
 * or takes them in from received ones. Feed_StartInfo writes a PVDQ sentence for each timer or
 * line event. For each received sentence it stores the values, saves them and fires the event
 * again, with echoing_ set so that nothing is sent back. CDataDistanceToStart combines the latest
 * fix, line and start time into a signed distance to the line, a time to start and a time to burn.
 * It recomputes and fires on each of those three events.
 */
#include "gps/instruments/race_start.h"

#include <cmath>

#include "platform/os/clock.h"
#include "platform/os/numbers.h"

namespace {

// The start sentences are registered with the race start that uses them.
CNMEASentenceTypeOf<NMEA_PVDQ::SetStartTimer> start_timer_type{NMEA_PVDQ::kNameOffset,
                                                              "PVDQ,SetStartTimer", true};
CNMEASentenceTypeOf<NMEA_PVDQ::SetStartLine> start_line_type{NMEA_PVDQ::kNameOffset,
                                                            "PVDQ,SetStartLine", true};

// Knots per metre per second.
constexpr double kKnotsPerMetrePerSecond = 1.9438444924406046;
// Longest sentence that still takes its checksum and line end within the 200-character limit.
constexpr size_t kMaxSentenceText = 194;

}  // namespace

CDataStartTimer::Persistant::Persistant() : PersistantData("CDataStartTimer") {}

void CDataStartTimer::Persistant::Exchange() {
  ExchangeDouble("time_of_start", values.time_of_start);
  ExchangeInt("period_minutes", values.period_minutes);
  ExchangeString("after_start_layout", values.after_start_layout);
  ExchangeBool("new_track_at_start", values.new_track_at_start);
}

CDataStartLine::Persistant::Persistant() : PersistantData("CDataStartLine") {}

void CDataStartLine::Persistant::Exchange() {
  ExchangeDouble("left_lat", values.left_lat);
  ExchangeDouble("left_lon", values.left_lon);
  ExchangeDouble("right_lat", values.right_lat);
  ExchangeDouble("right_lon", values.right_lon);
  ExchangeFloat("axis", values.axis);
  // Only when reading and outside an echo: the record then announces the loaded line. During an
  // echo the received-sentence handler fires the line itself once the save is done.
  if (CurrentMap() && !IsSaving() && !Feed_StartInfo::Instance().echoing()) FireStartLine();
}

CDataStartTimer::Persistant& StartTimerSettings() {
  static CDataStartTimer::Persistant record;
  return record;
}

CDataStartLine::Persistant& StartLineSettings() {
  static CDataStartLine::Persistant record;
  return record;
}

void FireStartTimer() {
  // A copy of the stored values, stamped with the current time.
  CDataStartTimer event = StartTimerSettings().values;
  event.clock = vd::os::NowSecondsAndFraction1970();
  Listener<CDataStartTimer>::Fire(event);
}

void FireStartLine() {
  CDataStartLine event = StartLineSettings().values;
  Listener<CDataStartLine>::Fire(event);
}

// ---- Feed_StartInfo ----

Feed_StartInfo& Feed_StartInfo::Instance() {
  static Feed_StartInfo feed;
  return feed;
}

void Feed_StartInfo::Send(std::string sentence) {
  // A sentence that is too long is dropped whole, never cut short.
  if (sentence.size() > kMaxSentenceText) return;
  NMEAAppendChecksum(sentence);
  sentence += "\r\n";
  // With no output set, the finished sentence goes nowhere.
  if (output_) output_(sentence);
}

void Feed_StartInfo::OnEvent(CDataStartTimer& timer) {
  if (echoing_) return;
  Send(vd::os::FormatC("$PVDQ,SetStartTimer,%.0f,%d", timer.time_of_start,
                       timer.period_minutes));
}

void Feed_StartInfo::OnEvent(CDataStartLine& line) {
  // A zero latitude at either end counts as a line not yet set, so nothing is sent.
  if (echoing_ || line.left_lat == 0.0 || line.right_lat == 0.0) return;
  Send(vd::os::FormatC("$PVDQ,SetStartLine,%.6f,%.6f,%.6f,%.6f", line.left_lat, line.left_lon,
                       line.right_lat, line.right_lon));
}

void Feed_StartInfo::OnEvent(NMEA_PVDQ::SetStartTimer& sentence) {
  CDataStartTimer::Persistant& record = StartTimerSettings();
  record.values.time_of_start = sentence.start_time;
  record.values.period_minutes = sentence.period_minutes;
  // MarkDirty before SaveAll makes the save include this record. echoing_ stays set through the
  // save and the fire, so neither Exchange nor this feed's own OnEvent sends the sentence back
  // out.
  record.MarkDirty();
  echoing_ = true;
  PersistantData::SaveAll();
  FireStartTimer();
  echoing_ = false;
}

void Feed_StartInfo::OnEvent(NMEA_PVDQ::SetStartLine& sentence) {
  CDataStartLine::Persistant& record = StartLineSettings();
  // The axis is not carried by the sentence and keeps its stored value.
  record.values.left_lat = sentence.left_lat;
  record.values.left_lon = sentence.left_lon;
  record.values.right_lat = sentence.right_lat;
  record.values.right_lon = sentence.right_lon;
  record.MarkDirty();
  echoing_ = true;
  PersistantData::SaveAll();
  FireStartLine();
  echoing_ = false;
}

// ---- CDataDistanceToStart ----

CDataDistanceToStart& CDataDistanceToStart::Instance() {
  static CDataDistanceToStart distance;
  return distance;
}

void CDataDistanceToStart::OnEvent(CDataGPSPosition& fix) {
  fix_ = fix;
  Recompute();
}

void CDataDistanceToStart::OnEvent(CDataStartLine& line) {
  SetUpLine(line);
  Recompute();
}

void CDataDistanceToStart::OnEvent(CDataStartTimer& timer) {
  start_time_ = timer.time_of_start;
  Recompute();
}

void CDataDistanceToStart::SetUpLine(const CDataStartLine& line) {
  // The line stays unusable on every early return below.
  line_usable_ = false;
  if (line.right_lat == 0.0 || line.right_lon == 0.0) return;
  plane_.SetOrigin(line.right_lat, line.right_lon);
  const EastNorth left = plane_.Project(line.left_lat, line.left_lon);
  const double length = std::hypot(left.east_metres, left.north_metres);
  // The negated test also turns away a NaN length.
  if (!(length >= kMinLineMetres && length <= kMaxLineMetres)) return;
  // Perpendicular to the line, turned from it towards the side the start is made from.
  normal_north_ = -left.east_metres / length;
  // Worked example: a left end 100 m due west of the right end gives left (-100, 0), so the normal
  // is east 0, north 1.
  normal_east_ = left.north_metres / length;
  line_usable_ = true;
}

void CDataDistanceToStart::Recompute() {
  has_result_ = false;
  distance_ = time_to_start_ = time_to_burn_ = 0.0;
  burn_valid_ = false;
  if (line_usable_ && fix_.valid && fix_.latitude < 90.0) {
    const EastNorth boat = plane_.Project(fix_.latitude, fix_.longitude);
    // With that north normal, a boat 50 m south of the line gives -(0 + -50 × 1) = 50 m. This
    // distance is positive on the side opposite the normal.
    distance_ = -(boat.east_metres * normal_east_ + boat.north_metres * normal_north_);
    // A negative value means the start time has passed.
    time_to_start_ = start_time_ - (clock_ ? clock_() : vd::os::NowSecondsAndFraction1970());
    has_result_ = true;
    if (time_to_start_ > 0 && distance_ > 0) {
      const UnitVector& direction = fix_.motion.direction;
      // The boat's speed component along the normal.
      const double towards = fix_.motion.GetSpeed() *
                             (direction.east * normal_east_ + direction.north * normal_north_);
      // Below this closing speed there is no time to burn: the division would blow up.
      if (towards > 0.1) {
        // Worked example: towards 5, distance 100 m and 60 s left give 1.9438 / 5 × 100 − 60 ≈
        // −21.1 s.
        time_to_burn_ = kKnotsPerMetrePerSecond / towards * distance_ - time_to_start_;
        burn_valid_ = true;
      }
    }
  }
  // Fired on every recompute; has_result_ tells listeners whether the values mean anything.
  Listener<CDataDistanceToStart>::Fire(*this);
}

namespace {
// Built when the program starts, so that the settings file and other instruments' sentences
// find them: the timer record, the feed and the distance object, then the line record (whose
// reading announces the line to them).
[[maybe_unused]] const bool race_start_ready = [] {
  StartTimerSettings();
  Feed_StartInfo::Instance();
  CDataDistanceToStart::Instance();
  StartLineSettings();
  return true;
}();
}  // namespace
