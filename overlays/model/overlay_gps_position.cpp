/*
 * Keeps the own-position object: a registry of live instances whose newest is returned by
 * Instance, persistent settings shared by every instance, and the motion values drawn on the
 * chart. UpdateAveraged is the step for each fix. It restarts the fix timeout, passes the position
 * on for magnetic variation at set intervals, and takes position samples from which TakeSample
 * derives an averaged speed and course. It then picks the motion source and notifies listeners. A
 * heartbeat countdown calls OnFixTimeout, which marks the fix invalid. Project and Draw add a
 * heading shape when the motion source is the heading.
 */
#include "overlays/model/overlay_gps_position.h"

#include <cmath>
#include <vector>

#include "core/key_value_file.h"
#include "geodesy/chart_view_georef.h"
#include "geodesy/default_units.h"
#include "geodesy/local_projection.h"
#include "overlays/model/overlay_painter.h"
#include "overlays/model/overlay_selection.h"

namespace {

// Live objects, oldest first: the newest is the program's.
std::vector<COverlayGPSPosition*>& LivePositions() {
  // Built on first use; the constructor appends and the destructor erases, so Instance only sees
  // objects not yet destroyed.
  static std::vector<COverlayGPSPosition*> live;
  return live;
}

// Shared by every instance; Project takes gc_color2 and show_vector from it, and TakeSample takes
// averaging_time.
COverlayGPSPosition::Persistant position_settings;
COverlayGPSPosition::SettingsType settings_type;

constexpr double kDegrees = M_PI / 180.0;
constexpr double kMetresPerNm = 1852.0;
// A new sample is due after a tenth of the averaging time: with a 60 s window that is every 6 s,
// about ten samples per window.
constexpr double kSampleSpacing = 0.1;    // of the averaging time
constexpr double kMinAveragedSpeed = 0.1;  // knots
constexpr double kHeadingProbeMetres = 100.0;

}  // namespace

COverlayGPSPosition::Persistant::Persistant() : PersistantData("COverlayGPSPosition") {}

// An older key is converted only when the newer key is absent and the older one is present. The
// bool becomes mode 0 or 1, and a damping d becomes the time constant 1/(1-d): 0.75 gives 4. A
// damping of 1 or more leaves the field as it was.
void COverlayGPSPosition::Persistant::ReadOlderKeys() {
  const CKeyValueFile* map = CurrentMap();
  if (map == nullptr) return;
  const std::string prefix = section() + ":";
  if (!map->Has(prefix + "record_in_background_mode") &&
      map->Has(prefix + "record_in_background")) {
    bool record_in_background = false;
    ExchangeBool("record_in_background", record_in_background);
    record_in_background_mode = record_in_background ? 1 : 0;
  }
  if (!map->Has(prefix + "compass_damping_time_const") && map->Has(prefix + "compass_damping")) {
    float damping = 0.0f;
    ExchangeFloat("compass_damping", damping);
    if (1.0f - damping > 0) compass_damping_time_const = 1.0f / (1.0f - damping);
  }
}

void COverlayGPSPosition::Persistant::Exchange() {
  // The older keys are read only when loading, before the fields are exchanged.
  if (!IsSaving()) ReadOlderKeys();
  ExchangeFloat("vector_scale", vector_scale);
  ExchangeColour("gc_color2", gc_color2);
  ExchangeDouble("averaging_time", averaging_time);
  ExchangeBool("show_heading", show_heading);
  ExchangeBool("show_vector", show_vector);
  ExchangeInt("record_in_background_mode", record_in_background_mode);
  ExchangeBool("use_averaged_direction", use_averaged_direction);
  ExchangeBool("screen_keep_alive", screen_keep_alive);
  ExchangeFloat("compass_damping_time_const", compass_damping_time_const);
  ExchangeString("compass_calibration", compass_calibration);
}

COverlayGPSPosition::Persistant& COverlayGPSPosition::Settings() { return position_settings; }

COverlayGPSPosition::COverlayGPSPosition() : COverlayMovingTarget(kOwnPosition) {
  LivePositions().push_back(this);
}

COverlayGPSPosition::~COverlayGPSPosition() { std::erase(LivePositions(), this); }

COverlayGPSPosition* COverlayGPSPosition::Instance() {
  return LivePositions().empty() ? nullptr : LivePositions().back();
}

void COverlayGPSPosition::SetCurrentCourseSpeed(float course, float speed) {
  motion.course = course;
  // Speeds at or below kMinGroundSpeed count as standing still: speed 0 and a zero vector, while
  // the course is still stored. For example course 90 at 5 knots gives the vector (5, 0), all
  // east.
  if (speed > CDataSpeedDirection::kMinGroundSpeed) {
    motion.speed = speed;
    course_velocity_ = {speed * std::sin(course * kDegrees), speed * std::cos(course * kDegrees)};
  } else {
    motion.speed = 0.0f;
    course_velocity_ = UnitVector{};
  }
}

void COverlayGPSPosition::SetCurrentHeading(float heading, double now_seconds) {
  if (heading < CDataSpeedDirection::kNoHeading) {
    // fmod keeps the sign, so -30 becomes 330 after the adjustment, and 450 becomes 90.
    heading = std::fmod(heading, 360.0f);
    if (heading < 0) heading += 360.0f;
    motion.heading = heading;
    // motion.heading keeps the raw value, while the direction vector follows the filtered heading.
    damped_heading_ = heading_filter_.Update(heading, now_seconds);
    motion.heading_direction = {std::sin(damped_heading_ * kDegrees),
                                std::cos(damped_heading_ * kDegrees)};
  } else {
    motion.heading = heading;
    motion.heading_direction = UnitVector{};
    damped_heading_ = kNoCourse;
    // A missing heading clears the filter, so the next valid heading starts it afresh.
    heading_filter_.Reset();
  }
}

void COverlayGPSPosition::UpdateAveraged() {
  timeout_.Restart();
  fix_present_ = valid;
  // Hands the position on at most once per kHandOffInterval, and only while no object is selected.
  if (fix_present_ && time - last_hand_off_ >= kHandOffInterval) {
    last_hand_off_ = time;
    if (COverlaySelection::Current().object == nullptr) {
      CDefaultUnits::Global().UpdateMagneticVariation(latitude, longitude, time);
    }
  }
  // Without this reset, the interval test would wait until the clock passed the later time again.
  if (last_hand_off_ > time) last_hand_off_ = 0.0;  // the clock went back
  // Samples from after this fix (the clock went back) would give no velocity for a whole window.
  if (!samples_.empty() && samples_.back().time > time) {
    samples_.clear();
    next_sample_time_ = 0.0;
  }
  // Only valid fixes with a quality below kMaxSampleQuality, arriving after the next due time, are
  // sampled.
  if (fix_present_ && quality < kMaxSampleQuality && time > next_sample_time_) TakeSample();
  motion.ChooseSource();
  FirePositionListeners();
  NotifyChange(kAppeared);
}

void COverlayGPSPosition::TakeSample() {
  // The velocity runs from the oldest kept sample to this fix in a local plane. For example 926 m
  // north in 300 s gives knots_per_metre = 3600 / 1852 / 300 ≈ 0.00648, so about 6 knots north at
  // course 0.
  const double window = position_settings.averaging_time;
  next_sample_time_ = time + window * kSampleSpacing;
  samples_.push_back({latitude, longitude, time});
  // Cleared on every sample: with a single sample, or no time elapsed, the speed and direction
  // stay zero.
  averaged_ = AveragedVelocity{};
  const Sample& oldest = samples_.front();
  const double elapsed = time - oldest.time;
  if (samples_.size() > 1 && elapsed > 0) {
    CLocalProjection plane;
    plane.SetOrigin(oldest.latitude, oldest.longitude);
    const EastNorth moved = plane.Project(latitude, longitude);
    const double knots_per_metre = 3600.0 / kMetresPerNm / elapsed;
    const double east = moved.east_metres * knots_per_metre;
    const double north = moved.north_metres * knots_per_metre;
    averaged_.speed = std::hypot(east, north);
    if (averaged_.speed > kMinAveragedSpeed) {
      averaged_.east = east / averaged_.speed;
      averaged_.north = north / averaged_.speed;
      // atan2(east, north) measures clockwise from north; equal east and north give 45.
      averaged_.course = std::atan2(east, north) / kDegrees;
      if (averaged_.course < 0) averaged_.course += 360.0;
    }
  }
  // Expired samples are dropped only after the velocity has been taken. The fix just added is kept
  // whenever the window is positive.
  motion.ground_direction = {averaged_.east, averaged_.north};
  while (!samples_.empty() && samples_.front().time <= time - window) samples_.pop_front();
}

void COverlayGPSPosition::FirePositionListeners() {
  Listener<CDataGPSPosition>::Fire(*this);
}

void COverlayGPSPosition::FixTimeout::OnEvent(CHeartbeat&) {
  // Counts down only while positive. The tick that reaches zero calls OnFixTimeout once, until the
  // countdown is restarted.
  if (ticks_left_ > 0 && --ticks_left_ == 0) owner_.OnFixTimeout();
}

void COverlayGPSPosition::OnFixTimeout() {
  // Runs only once for each loss of fix.
  if (!fix_present_) return;
  fix_present_ = false;
  // The listeners ignore fixes without the valid flag: a stale fix raises no alarm and is not
  // recorded again.
  valid = false;
  FirePositionListeners();
  NotifyChange(kChanged);
}

void COverlayGPSPosition::Project(CScreenPoints& points, const ChartViewGeoref& georef) {
  // A record that has no valid points yet gets a cleared shape offset and the colour from the
  // settings.
  if (!points.valid) {
    shape_offset_ = vd::ui::PointF{};
    colour = position_settings.gc_color2;
  }
  show_vector = position_settings.show_vector;
  COverlayMovingTarget::Project(points, georef);
  screen_heading_ = UnitVector{};
  // The screen heading is computed only when the motion source is the heading.
  if (points.points.empty() || motion.source_kind != CDataSpeedDirection::kHeading) return;
  CLocalProjection plane;
  plane.SetOrigin(latitude, longitude);
  float x;
  float y;
  // Probes a point 100 m along the direction, converted into a latitude and longitude offset by
  // the plane's factors. Its screen offset from the drawn position gives the heading on screen as
  // the chart shows it.
  if (!georef.LatLonToScreen(
          latitude + kHeadingProbeMetres * motion.direction.north / plane.north_factor(),
          longitude + kHeadingProbeMetres * motion.direction.east / plane.east_factor(), x, y)) {
    return;
  }
  const double dx = x - points.points[0].x;
  const double dy = y - points.points[0].y;
  const double length = std::hypot(dx, dy);
  // A probe that lands on the position itself leaves the heading zero.
  if (length > 0) screen_heading_ = {dx / length, dy / length};
}

void COverlayGPSPosition::Draw(vd::ui::Surface& dc, const CScreenTransform& view,
                               const CScreenPoints& points) {
  // Other motion sources are drawn as an ordinary moving target.
  if (motion.source_kind != CDataSpeedDirection::kHeading) {
    COverlayMovingTarget::Draw(dc, view, points);
    return;
  }
  if (!NoteDrawnPosition(view, points)) return;
  if (COverlayPainter* painter = COverlayPainter::Get()) {
    painter->DrawHeadingShape(*this, dc, view, points);
  }
}
