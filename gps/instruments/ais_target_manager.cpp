/*
 * Keeps a table of AIS stations keyed by MMSI, built from decoded VDM messages about other
 * stations, VDO messages from the own transponder, and own position fixes. OnVDM creates or
 * updates a CAISTarget with its position, motion, static details and colour. OnVDO turns an
 * own-transponder report into a position fix that is fired to listeners. OnGPSPosition moves the
 * local plane's origin, works out the own velocity, and recomputes closest approach for every
 * target. Recompute raises collision and man-overboard notices, and CheckContacts ages silent
 * targets to lost contact and then removes them. CAISTarget listeners are fired after each change.
 */
#include "gps/instruments/ais_target_manager.h"

#include <cmath>
#include <numbers>

#include "geodesy/default_units.h"
#include "app/user_notification_manager.h"
#include "overlays/model/mark_manager.h"
#include "overlays/model/overlay_mark.h"
#include "overlays/model/overlay_painter.h"
#include "overlays/model/overlay_time.h"
#include "overlays/model/screen_points.h"
#include "overlays/model/screen_transform.h"
#include "platform/os/clock.h"
#include "platform/os/numbers.h"

namespace {

// One knot is 1852 m per 3600 s, about 0.5144 m/s.
constexpr double kMetresPerSecondPerKnot = 0.5144445;
constexpr double kDegrees = std::numbers::pi / 180.0;
// A man-overboard station within this range of the own position alarms whatever its motion.
constexpr double kManOverboardRange = 10000.0;  // metres
// When a man-overboard station is nearer than this, its mark gets an alarm radius of this same
// size.
constexpr double kManOverboardMarkRange = 500.0;

// Packs an opaque 0xAARRGGBB colour. For example, Argb(255, 0, 0) is 0xFFFF0000.
constexpr uint32_t Argb(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}
constexpr uint32_t kGreen = Argb(0, 220, 0), kGrey = Argb(128, 128, 128),
                   kMagenta = Argb(200, 50, 200), kBlue = Argb(0, 148, 234),
                   kClassB = Argb(100, 200, 100), kAircraft = Argb(100, 100, 200),
                   kRed = Argb(255, 0, 0), kYellow = Argb(220, 220, 0),
                   kWhite = Argb(255, 255, 255);

struct NavStatus {
  const char* name;
  uint32_t colour;
};
// Indexed by AIS navigational status 0 to 8. OnVDM maps any other value to entry 0, so the index
// stays within these nine entries.
constexpr NavStatus kNavStatus[] = {
    {"Under way using engine", kGreen},    {"At anchor", kGrey},
    {"NOT UNDER COMMAND", kMagenta},       {"RESTRICTED MANOEVRABILITY", kMagenta},
    {"CONSTRAINED BY DRAFT", kMagenta},    {"Moored", kGrey},
    {"AGROUND", kMagenta},                 {"FISHING", kMagenta},
    {"Under way sailing", kBlue},
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

constexpr const char kNotAvailable[] = "n/a";

// The ship and cargo type as its number, or "n/a".
std::string ShipTypeText(const CNEMA_AIS::Message& m) {
  return m.HasShipType() ? std::to_string(m.ship_type) : kNotAvailable;
}

// The length over all as "%dm", or "n/a".
std::string LengthText(const CNEMA_AIS::Message& m) {
  // For example, to_bow 30 and to_stern 10 give "40m".
  return m.HasLength() ? std::to_string(m.to_bow + m.to_stern) + "m" : kNotAvailable;
}

// "hh:mm d/m" with "--" for each part not told, or "n/a" when none is.
std::string EtaText(const CNEMA_AIS::Message& m) {
  // Each part is checked against its own range. For example, month 3, day 0, hour 24 and minute 5
  // give "--:05 --/3".
  const bool month = m.eta_month >= 1 && m.eta_month <= 12;
  const bool day = m.eta_day >= 1 && m.eta_day <= 31;
  const bool hour = m.eta_hour >= 0 && m.eta_hour <= 23;
  const bool minute = m.eta_minute >= 0 && m.eta_minute <= 59;
  if (!month && !day && !hour && !minute) return kNotAvailable;
  auto part = [](bool known, int value, const char* format) {
    return known ? vd::os::FormatC(format, value) : std::string("--");
  };
  return part(hour, m.eta_hour, "%02d") + ":" + part(minute, m.eta_minute, "%02d") + " " +
         part(day, m.eta_day, "%d") + "/" + part(month, m.eta_month, "%d");
}

// The speed vector of a target: along its course at its speed when both are known, else none.
void SetVector(CAISTarget& t) {
  CDataSpeedDirection& v = t.motion;
  // 1000 stands for no heading, and course -1 stands for no course.
  v.heading = t.heading != CAISTarget::kNoHeading ? static_cast<float>(t.heading) : 1000.0f;
  if (t.HasSpeed() && t.HasCourse()) {
    v.speed = static_cast<float>(t.speed_knots);
    v.course = static_cast<float>(t.course);
    // The vector is clockwise from north, first component sin and second cos. Course 90 gives (1,
    // 0).
    v.ground_direction = {std::sin(t.course * kDegrees), std::cos(t.course * kDegrees)};
    v.direction = v.ground_direction;
    v.source_kind = CDataSpeedDirection::kGround;
  } else {
    v.speed = 0.0f;
    v.course = -1.0f;
    v.ground_direction = {};
    v.direction = {};
    v.source_kind = CDataSpeedDirection::kNone;
  }
}

}  // namespace

// ---- CAISTarget ----

CAISTarget::CAISTarget(uint32_t mmsi_number)
    : COverlayMovingTarget(kKindAis), mmsi(mmsi_number), mmsi_text(std::to_string(mmsi_number)) {}

std::string CAISTarget::Tooltip() const {
  // info is the static text from a type 5, 19, 21 or 24 message. Only without it is a line built
  // from the MMSI, kind, speed and status.
  if (!info.empty()) return info;
  return vd::os::FormatC("MMSI:%u, %s\nSpeed:%s, %s", mmsi, kind_text.c_str(),
                         SpeedText().c_str(), nav_status_name.c_str());
}

std::string CAISTarget::SpeedText() const {
  return HasSpeed() ? vd::os::FormatC("%.1f kts", speed_knots) : std::string(kNotAvailable);
}

void CAISTarget::Draw(vd::ui::Surface& dc, const CScreenTransform& view,
                      const CScreenPoints& points) {
  // Nothing is drawn when NoteDrawnPosition refuses the target or there is no painter.
  if (!NoteDrawnPosition(view, points)) return;
  COverlayPainter* painter = COverlayPainter::Get();
  if (painter == nullptr) return;
  DrawVector(dc, view, points);
  const vd::ui::Point at = view.ToScreenPixel(points.points[0]);
  const float unit = DisplayScale() * (kind_text == "Class B" ? 0.8f : 1.0f);
  // Corners in display units, x east and y north, turned to the heading.
  struct Corner {
    double x, y;
  };
  Corner corners[3];
  // With a heading the triangle is longer, with its tip 19.6 units ahead, so it reads as a
  // direction. Without one it is short and squat.
  if (heading != kNoHeading) {
    corners[0] = {0.0, 19.6};
    corners[1] = {-8.0, -8.4};
    corners[2] = {8.0, -8.4};
  } else {
    corners[0] = {0.0, 9.856};
    corners[1] = {-8.0, -4.0};
    corners[2] = {8.0, -4.0};
  }
  const double turn = heading != kNoHeading ? heading * kDegrees : 0.0;
  vd::ui::Point screen[3];
  for (int i = 0; i < 3; ++i) {
    // Turns each corner clockwise by the heading. At heading 90 the tip (0, 19.6) becomes (19.6,
    // 0) and points east. Screen y grows downward, so y is subtracted from at.y.
    const double x = corners[i].x * std::cos(turn) + corners[i].y * std::sin(turn);
    const double y = -corners[i].x * std::sin(turn) + corners[i].y * std::cos(turn);
    screen[i] = {at.x + static_cast<int>(std::lround(x * unit)),
                 at.y - static_cast<int>(std::lround(y * unit))};
  }
  painter->DrawTargetSymbol(dc, screen, colour);
}

// ---- CAISTargetManager ----

CAISTargetManager::Persistant::Persistant() : PersistantData("CAISTargetManager") {}

void CAISTargetManager::Persistant::Exchange() {
  ExchangeFloat("alarm_distance", alarm_distance);
  ExchangeFloat("cpa_classB_distance", cpa_classB_distance);
  ExchangeFloat("alarm_time", alarm_time);
  ExchangeFloat("min_closing_velocity_knots", min_closing_velocity_knots);
  ExchangeBool("alarm_beep", alarm_beep);
  ExchangeBool("record_tracks", record_tracks);
  ExchangeBool("enable_settings", enable_settings);
}

CAISTargetManager::Persistant& CAISTargetManager::Settings() {
  // Built on the first call and shared by every caller. ais_ready below makes that first call at
  // startup.
  static Persistant record;
  return record;
}

CAISTargetManager::CAISTargetManager() : CHeartbeat::Counter(kHeartbeatPeriod) {}

CAISTargetManager& CAISTargetManager::Instance() {
  static CAISTargetManager manager;
  return manager;
}

// Every heard time and every age is measured on this clock, in seconds since 1970. The injected
// clock_ is used when it is set.
double CAISTargetManager::Now() const { return clock_ ? clock_() : vd::os::NowSecondsAndFraction1970(); }

CAISTarget* CAISTargetManager::Find(uint32_t mmsi) const {
  const auto it = targets_.find(mmsi);
  return it == targets_.end() ? nullptr : it->second.get();
}

void CAISTargetManager::Clear() {
  // Each target is fired once more after its alarm is cleared, before the table is emptied.
  for (auto& [mmsi, target] : targets_) {
    ClearAlarm(*target);
    Listener<CAISTarget>::Fire(*target);
  }
  selected_ = nullptr;
  targets_.clear();
  // The origin and the own-position flags are reset, so the next fix sets a fresh plane.
  plane_ = CLocalProjection();
  have_own_position_ = false;
  is_position_source_ = false;
}

// Each sentence or fix is passed to the matching handler.
void CAISTargetManager::OnEvent(CNEMA_AIS::VDM& sentence) { OnVDM(sentence.message); }

void CAISTargetManager::OnEvent(CNEMA_AIS::VDO& sentence) { OnVDO(sentence.message); }

void CAISTargetManager::OnEvent(CDataGPSPosition& fix) { OnGPSPosition(fix); }

void CAISTargetManager::OnVDM(const CNEMA_AIS::Message& m) {
  const int type = m.type;
  // Type 19 counts as both a position report and a static report.
  const bool position_type = (type >= 1 && type <= 3) || type == 9 || type == 18 || type == 19;
  const bool static_type = type == 5 || type == 19 || type == 21 || type == 24;
  if (!position_type && !static_type) return;
  // A message that should place the station and does not (its position "not available" or
  // out of range) makes no target; of a known one it changes only what else it tells.
  const bool located = m.HasPosition();
  // Type 1 without a position is dropped, even for a known target. Types 19 and 21 without one
  // update only a target that already exists.
  if ((position_type || type == 21) && !located) {
    if (type != 19 && type != 21) return;
    if (Find(m.mmsi) == nullptr) return;
  }
  // operator[] inserts an empty slot, which is filled on the next line, so no entry is left
  // holding null.
  std::unique_ptr<CAISTarget>& slot = targets_[m.mmsi];
  if (!slot) slot = std::make_unique<CAISTarget>(m.mmsi);
  CAISTarget& t = *slot;
  t.last_message = type;
  t.heard = Now();
  auto take_motion = [&] {
    t.latitude = m.latitude;
    t.longitude = m.longitude;
    t.valid = true;
    t.speed_knots = m.HasSpeed() ? m.speed_knots : CAISTarget::kNoSpeed;
    t.course = m.HasCourse() ? m.course : CAISTarget::kNoCourse;
    if (m.HasHeading()) {
      t.heading = m.heading;
    } else {
      // The heading is taken from the course only above 1 knot. Course 359.6 rounds to 360, and %
      // 360 gives 0.
      t.heading = t.HasSpeed() && t.HasCourse() && t.speed_knots > 1.0
                      ? static_cast<int>(std::lround(t.course)) % 360
                      : CAISTarget::kNoHeading;
    }
    SetVector(t);
  };
  auto dims = [&] {
    t.to_bow = m.to_bow;
    t.to_stern = m.to_stern;
    t.to_port = m.to_port;
    t.to_starboard = m.to_starboard;
  };
  switch (type) {
    case 1: case 2: case 3: {
      t.kind_text = "Class A";
      take_motion();
      // A status outside 0 to 8 shows as entry 0.
      t.nav_status = m.nav_status >= 0 && m.nav_status <= 8 ? m.nav_status : 0;
      t.nav_status_name = kNavStatus[t.nav_status].name;
      t.colour = kNavStatus[t.nav_status].colour;
      if (StartsWith(t.mmsi_text, "970")) t.kind_text = "Search and Rescue Transponder";
      if (StartsWith(t.mmsi_text, "972")) t.kind_text = "Man Overboard";
      if (StartsWith(t.mmsi_text, "974")) t.kind_text = "EPIRB";
      // Any MMSI prefix matched above changes the kind, and each such kind is drawn red.
      if (t.kind_text != "Class A") t.colour = kRed;
      break;
    }
    case 5:
      // Type 5 sets only names, dimensions and the info text. It does not touch position, kind or
      // colour.
      t.name = m.name;
      t.call_sign = m.call_sign;
      t.destination = m.destination;
      t.type_text = ShipTypeText(m);
      dims();
      t.info = vd::os::FormatC(
          "\"%s\" Type:%s LOA:%s\nCallsign:%s, MMSI:%u\nDest:%s, ETA:%s", t.name.c_str(),
          t.type_text.c_str(), LengthText(m).c_str(), t.call_sign.c_str(), t.mmsi,
          t.destination.c_str(), EtaText(m).c_str());
      break;
    case 9:
      t.kind_text = "Aircraft";
      t.colour = kAircraft;
      take_motion();
      if (m.HasAltitude()) t.altitude = m.altitude;
      break;
    case 18:
    case 19:
      // A type 19 message without a position still updates the static fields below.
      if (located) {
        t.kind_text = "Class B";
        t.type_text = kNotAvailable;
        t.colour = kClassB;
        take_motion();
      }
      if (type == 19) {
        t.name = m.name;
        t.type_text = ShipTypeText(m);
        dims();
        t.info = vd::os::FormatC("\"%s\" Type:%s, LOA:%s\nClass B MMSI:%u", t.name.c_str(),
                                 t.type_text.c_str(), LengthText(m).c_str(), t.mmsi);
      }
      break;
    case 21:
      // An aid gets a position but no speed or course, so Recompute treats it as not moving.
      t.kind_text = "Aid to Navigation";
      t.name = m.name;
      if (located) {
        t.latitude = m.latitude;
        t.longitude = m.longitude;
        t.valid = true;
      }
      dims();
      // Type 0 is an aid of no stated kind.
      t.info = vd::os::FormatC("\"%s\" Aid to Navigation, Type:%s, MMSI:%u", t.name.c_str(),
                               m.aid_type > 0 ? std::to_string(m.aid_type).c_str() : kNotAvailable,
                               t.mmsi);
      break;
    case 24:
      // Part 0 carries only the name. Any other part replaces the info text with call sign, type
      // and length.
      if (m.part_number == 0) {
        t.name = m.name;
      } else {
        t.call_sign = m.call_sign;
        t.type_text = ShipTypeText(m);
        dims();
        t.info = vd::os::FormatC("Call:%s\nType:%s LOA:%s MMSI:%u", t.call_sign.c_str(),
                                 t.type_text.c_str(), LengthText(m).c_str(), t.mmsi);
      }
      break;
  }
  t.lost_contact = false;
  // Closest approach needs an own position, so before the first fix it is left as it was.
  if (have_own_position_) Recompute(t);
  t.NotifyChange(COverlayObject::kChanged);
  Listener<CAISTarget>::Fire(t);
}

void CAISTargetManager::OnVDO(const CNEMA_AIS::Message& m) {
  if (!((m.type >= 1 && m.type <= 3) || m.type == 18)) return;
  // The first VDO is ignored while another source reports. Once this manager has become the
  // source, it stays so until Clear.
  if (!is_position_source_ && other_source_ && other_source_()) return;
  is_position_source_ = true;
  own_transponder_speed_known_ = m.HasSpeed();
  CDataGPSPosition fix;
  fix.valid = m.HasPosition();
  fix.latitude = m.latitude;
  fix.longitude = m.longitude;
  fix.time = Now();
  // The fix record has no mark for an unknown speed: 0 along no course, and the own motion
  // counts as unknown here.
  fix.motion.course = m.HasCourse() && m.HasSpeed() ? static_cast<float>(m.course) : -1.0f;
  fix.motion.speed = m.HasSpeed() ? static_cast<float>(m.speed_knots) : 0.0f;
  if (m.HasHeading()) fix.motion.heading = static_cast<float>(m.heading);
  Listener<CDataGPSPosition>::Fire(fix);
}

void CAISTargetManager::OnGPSPosition(const CDataGPSPosition& fix) {
  // Written as !(lat < 90) so that NaN is also rejected.
  if (!fix.valid || !(fix.latitude < 90.0)) return;
  plane_.SetOrigin(fix.latitude, fix.longitude);
  have_own_position_ = true;
  // GetSpeed() is used when it is positive, and the speed field otherwise.
  const double speed = fix.motion.GetSpeed() > 0 ? fix.motion.GetSpeed() : fix.motion.speed;
  const bool course_known = fix.motion.course >= 0 && fix.motion.course < 360;
  // Moving along a course not known, the own velocity is not known either.
  own_motion_known_ = (course_known || speed < 0.1) &&
                      !(is_position_source_ && !own_transponder_speed_known_);
  const double course = course_known ? fix.motion.course : 0.0;
  const double own_speed = own_motion_known_ ? speed : 0.0;
  // These are east and north in m/s. Ten knots at course 90 give about 5.144 and 0.
  own_vx_ = own_speed * kMetresPerSecondPerKnot * std::sin(course * kDegrees);
  own_vy_ = own_speed * kMetresPerSecondPerKnot * std::cos(course * kDegrees);
  // Every target is recomputed and fired on each fix, even when nothing else has changed.
  for (auto& [mmsi, target] : targets_) {
    Recompute(*target);
    Listener<CAISTarget>::Fire(*target);
  }
}

void CAISTargetManager::ClearAlarm(CAISTarget& target) {
  if (!target.alarm_active) return;
  target.alarm_active = false;
  // The notification keyed by the MMSI is acknowledged only when beeps are enabled.
  if (Settings().alarm_beep) UserNotificationManager::Instance().Acknowledge(target.mmsi);
}

void CAISTargetManager::Recompute(CAISTarget& t) {
  if (!t.valid) return;
  const RangeBearing rb = plane_.RangeBearingTo(t.latitude, t.longitude);
  t.range = rb.range_metres;
  t.bearing = rb.bearing_degrees;
  const bool overboard = StartsWith(t.mmsi_text, "972") && t.range < kManOverboardRange;
  // A speed or course not told (either side) leaves nothing to work out; someone overboard
  // without them drifts where they were seen.
  const bool moving = t.HasSpeed() && t.HasCourse();
  // tcpa 0 with cpa 1e10 means there is no approach, and any alarm is dropped.
  if (!overboard && (!moving || !own_motion_known_ || t.speed_knots < 0.1)) {
    t.tcpa = 0.0;
    t.cpa = 1e10;
    ClearAlarm(t);
    return;
  }
  const EastNorth offset = plane_.Project(t.latitude, t.longitude);
  const double tv = moving ? t.speed_knots * kMetresPerSecondPerKnot : 0.0;
  const double course = moving ? t.course : 0.0;
  const double vx = tv * std::sin(course * kDegrees) - own_vx_;
  const double vy = tv * std::cos(course * kDegrees) - own_vy_;
  const double v2 = vx * vx + vy * vy;
  // tcpa is -(r·v)/|v|² and cpa is |r + v·tcpa|. For a target 1000 m north closing at 5 m/s south,
  // tcpa = 5000/25 = 200 s and cpa = hypot(0, 0) = 0.
  t.tcpa = v2 > 1e-6 ? -(offset.east_metres * vx + offset.north_metres * vy) / v2 : 0.0;
  t.cpa = t.tcpa > 0 ? std::hypot(offset.east_metres + vx * t.tcpa,
                                  offset.north_metres + vy * t.tcpa)
                     : 1e10;
  t.cpa -= t.to_bow + t.to_stern;  // both 0 when the length is not known
  // After the length is subtracted, a cpa at or below zero is held just above zero.
  if (t.cpa < 0) t.cpa = 0.0001;

  const Persistant& s = Settings();
  // Always raised for man overboard. The mark named "AIS MOB: <mmsi>" is found by name or added,
  // then moved to the latest position.
  if (overboard) {
    t.alarm_active = true;
    std::string text;
    CDefaultUnits::Global().AppendValueText(t.range, text);
    text += vd::os::FormatC(" away, bearing %.0f", t.bearing);
    UserNotificationManager::Instance().Raise(t.mmsi,
                                              reinterpret_cast<intptr_t>("AIS Man Overboard"),
                                              reinterpret_cast<intptr_t>(text.c_str()));
    if (CMarkManager* marks = CMarkManager::Instance()) {
      const std::string name = vd::os::FormatC("AIS MOB: %u", t.mmsi);
      COverlayMark* found = nullptr;
      for (const auto& mark : marks->marks)
        if (mark->name == name) found = mark.get();
      if (!found) {
        auto mark = std::make_unique<COverlayMark>(false);
        mark->name = name;
        mark->icon = "X";
        found = marks->AddMark(std::move(mark));
      }
      found->latitude = t.latitude;
      found->longitude = t.longitude;
      found->modified = GetNow();
      // The radius is only ever set here, never cleared, once the station has been within 500 m.
      if (t.range < kManOverboardMarkRange) found->alarm_radius = kManOverboardMarkRange;
      found->NotifyChange(COverlayObject::kChanged);
    }
    return;
  }
  // A non-positive tcpa means the closest point is already behind.
  if (t.tcpa <= 0) {
    ClearAlarm(t);
    return;
  }
  const double threshold = t.kind_text == "Class B" ? s.cpa_classB_distance : s.alarm_distance;
  // The size of the relative velocity, not the rate at which the range falls.
  const double closing = std::sqrt(v2);
  // All three must hold. With alarm_time 600 and threshold 1852, tcpa 300 s at cpa 500 m and 5 m/s
  // alarms. tcpa 900 s at cpa 3000 m only turns yellow, as both are under double the limits.
  // Otherwise the colour is left as the last message set it.
  if (t.tcpa < s.alarm_time && t.cpa < threshold &&
      closing > s.min_closing_velocity_knots * kMetresPerSecondPerKnot) {
    t.colour = kRed;
    t.alarm_active = true;
    if (s.alarm_beep) {
      const std::string caption =
          vd::os::FormatC("AIS collision alert, %s", t.name.empty() ? "Unknown name" : t.name.c_str());
      const std::string text = vd::os::FormatC(
          "%s, CPA %d m, %d min", t.name.empty() ? "Unknown name" : t.name.c_str(),
          static_cast<int>(t.cpa), static_cast<int>(t.tcpa / 60));
      UserNotificationManager::Instance().Raise(t.mmsi, reinterpret_cast<intptr_t>(caption.c_str()),
                                                reinterpret_cast<intptr_t>(text.c_str()));
    }
  } else if (t.tcpa < 2 * s.alarm_time && t.cpa < 2 * threshold) {
    t.colour = kYellow;
  }
}

// Works in two stages by the silence since a target was last heard. Past kLostContactSeconds it is
// marked lost once, in white. Past kRemoveSeconds it is erased.
void CAISTargetManager::CheckContacts() {
  const double now = Now();
  for (auto it = targets_.begin(); it != targets_.end();) {
    CAISTarget& t = *it->second;
    const double silent = now - t.heard;
    if (silent > kRemoveSeconds) {
      ClearAlarm(t);
      Listener<CAISTarget>::Fire(t);
      // Cleared so the selection does not refer to the erased target.
      if (selected_ == &t) selected_ = nullptr;
      // erase returns the next entry, so the loop skips its ++ here.
      it = targets_.erase(it);  // the target announces its going away as it is destroyed
      continue;
    }
    if (silent > kLostContactSeconds && !t.lost_contact) {
      t.lost_contact = true;
      t.colour = kWhite;
      t.kind_text = "Lost contact";
      ClearAlarm(t);
      t.NotifyChange(COverlayObject::kChanged);
      Listener<CAISTarget>::Fire(t);
    }
    ++it;
  }
}

namespace {
// Built when the program starts, listening for messages wherever a dispatcher feeds them.
CAISTargetManager::SettingsType ais_settings_type;
// Builds the settings record and the manager when the program starts, not at first use.
[[maybe_unused]] const bool ais_ready = [] {
  CAISTargetManager::Settings();
  CAISTargetManager::Instance();
  return true;
}();
// The AIS sentence types are registered with the manager that reads them.
[[gnu::used]] CNMEASentenceType* const kAisTypes[] = {&CNEMA_AIS::VDM::Type,
                                                     &CNEMA_AIS::VDO::Type};
}  // namespace
