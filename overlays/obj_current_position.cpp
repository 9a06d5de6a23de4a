/*
 * Shows a vessel, own or target, at its latest fix, with a course vector, an optional heading
 * vector, a range ring and a scaled hull outline, and keeps a short trail of fixes for an averaged
 * speed and course. UpdateFromFix stores each fix, swaps the two icon images on every valid fix,
 * checks waypoint proximity alarms and adds trail points. PrepareView fills a CMappedObject record
 * in a fixed layout: point 0 is the position, 1 the course vector end, 2 the heading vector end, 3
 * and 4 the ring's box corners, and 5 on the outline; Draw reads the projected points in that same
 * layout, so the two must change together. Settings come from the application profile at
 * construction, icons from the program folder with a plain symbol as fallback, and Serialize reads
 * several older schemas.
 */
#include "overlays/obj_current_position.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "charts/old_quick_chart.h"
#include "app/app_common.h"
#include "core/persistent_value.h"
#include "geodesy/degree_length.h"
#include "overlays/mapped_object.h"
#include "overlays/obj_waypoint.h"
#include "overlays/overlay_archive.h"
#include "platform/ui/graphics.h"
#include "platform/ui/icon_bitmaps.h"
#include "platform/ui/surface.h"

const OverlayClass CObjCurrentPosition::kClass("CObjCurrentPosition", kOverlaySchema,
                                               &COstrelObject::kClass,
                                               &CreateArchiveObject<CObjCurrentPosition>);

namespace {

constexpr int32_t kPositionLayerStyle = 0x32000000;
constexpr double kDegToRad = 0.017453292;
// Metres to nautical miles (1 / 1852), used to turn outline offsets into chart distances.
constexpr double kMetresToNm = 0.0005399568034557236;
constexpr vd::ui::ColourRef kBlack = 0;
constexpr vd::ui::ColourRef kGrey = 0x808080;
constexpr vd::ui::ColourRef kRed = vd::ui::MakeColourRef(255, 0, 0);
// Knots of the heading vector when the speed along the heading is unknown.
constexpr double kDefaultHeadingSpeed = 5.0;

float g_position_display_scale = 1.0f;
// Atomic so that only one caller wins the exchange in ReportMissingIcons; ForgetMissingIconsReport
// re-arms it.
std::atomic<bool> g_missing_icons_told{false};

vd::ui::Point ToPoint(const ScreenPoint& p) { return {p.x, p.y}; }

// The chart pixel of a position; (-1, -1) when it has none.
vd::ui::Point PixelOf(COldQuickChart& chart, double lat, double lon) {
  ScreenPoint pixel;
  chart.LatLonToPixel(lat, lon, pixel);
  return ToPoint(pixel);
}

// Puts point i of the record at a position, between pixels where it lies there.
void PlaceAt(CMappedObject& mapped, size_t i, COldQuickChart& chart, double lat, double lon) {
  double x = 0, y = 0;
  chart.LatLonToPixelF(lat, lon, x, y);
  mapped.SetChartPosition(i, x, y);
}

// Puts point i at the end of a vector of `minutes` at `knots` along `degrees` from (lat, lon).
void PlaceVectorEnd(CMappedObject& mapped, size_t i, COldQuickChart& chart, double lat,
                    double lon, double minutes, double knots, double degrees) {
  // The length is minutes / 60 times knots nautical miles; north it is divided by 60 miles per
  // degree, so 10 minutes at 6 knots due north moves the end 1/60 degree. East it is divided by
  // the length of a longitude degree, and none is added where that length is zero.
  const double a = degrees * kDegToRad;
  const double lon_length = LonDegreeLength(lat);
  const double east = minutes * (1.0 / 60.0) * knots * std::sin(a);
  PlaceAt(mapped, i, chart, lat + minutes * (1.0 / 3600.0) * knots * std::cos(a),
          lon + (lon_length > 0 ? east / lon_length : 0.0));
}

double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The two barbs of an arrowhead at `tip` for a direction (dx, dy).
void DrawArrowhead(vd::ui::Surface& dc, vd::ui::Point tip, double dx, double dy) {
  const double len = Length(dx, dy);
  if (len <= 0) return;
  // The barbs come out about 7 pixels long at 45 degrees behind the tip: for (10, 0), t is 0.5, u
  // and v are 5, and the barbs sit at (tip.x - 5, tip.y ± 5). A zero direction draws nothing.
  const double t = 5.0 / len;
  const int u = static_cast<int>((dx + dy) * t);
  const int v = static_cast<int>((dx - dy) * t);
  const vd::ui::Point barbs[] = {{tip.x - u, tip.y + v}, tip, {tip.x - v, tip.y - u}};
  dc.Polyline(barbs);
}

// A line from `from` to `to` with an arrowhead pointing the way of the chart pixels a -> b.
void DrawArrowLine(vd::ui::Surface& dc, vd::ui::Point from, vd::ui::Point to, vd::ui::Point a,
                   vd::ui::Point b) {
  dc.MoveTo(from);
  dc.LineTo(to);
  // The barbs follow the chart pixel direction a -> b, not the client points `from` and `to`.
  DrawArrowhead(dc, to, double(b.x) - a.x, double(b.y) - a.y);
}

vd::ui::Pen OutlinePen(bool selected) {
  return {vd::ui::LineStyle::Solid, selected ? 3 : 0, kBlack};
}

}  // namespace

void CObjCurrentPosition::SetDisplayScale(float scale) { g_position_display_scale = scale; }

CObjCurrentPosition::CObjCurrentPosition() {
  // Icons are loaded first, since they set the hot spot, hit margin and size used by drawing and
  // hit testing.
  LoadIcons();
  const vd::os::ProfileStore profile = vd::OpenAppProfile();
  const auto get = [&](const char* key, int fallback) {
    return profile.GetInt(vd::kSettingsSection, key).value_or(fallback);
  };
  show_vector = get("cur_pos_show_vector", 1) != 0;
  colour = static_cast<vd::ui::ColourRef>(get("cur_pos_color", 255));
  // The setting is in seconds; the factor is 1/60, so the default 600 gives a 10-minute vector.
  vector_minutes = get("cur_pos_vector_secs", 600) * 0.016666668;
  // The setting holds the bit pattern of the float (nautical miles), as the position's property
  // window writes it; 0 is 0.0.
  range_radius_nm = std::bit_cast<float>(static_cast<int32_t>(get("cur_pos_radius", 0)));
  // A NaN, infinite or negative value turns the ring off.
  if (!std::isfinite(range_radius_nm) || range_radius_nm < 0.0f) range_radius_nm = 0.0f;
  context_menu_id = kPositionPopupMenu;
  valid = 0;
  style = kPositionLayerStyle;
  name = "Position";
  SetCategory("Position");
  // No heading until a fix brings one; PointingAngle then uses the course.
  heading = kNoHeadingSet;
  undo_stamp = 0;
}

CObjCurrentPosition::~CObjCurrentPosition() {
  // The document's pointer is cleared only when it still refers to this object.
  if (auto* doc = dynamic_cast<CCurrentPositionDocument*>(document());
      doc && doc->PeekCurrentPosition() == this) {
    doc->SetCurrentPosition(nullptr);
  }
}

const OverlayClass& CObjCurrentPosition::GetRuntimeClass() const { return kClass; }

void CObjCurrentPosition::LoadIcons() {
  const CAppCommon* app = CAppCommon::Instance();
  // Two red images alternate on valid fixes and a grey one is used without a fix.
  const bool large = g_position_display_scale > 1.6f;
  // Without icons the vessel is drawn as a plain symbol of the icons' own size.
  int width = large ? 2 * kFallbackIconSide : kFallbackIconSide;
  if (app) {
    const std::string suffix = large ? "@2x.png" : ".png";
    const std::string first = app->program_folder + "/Icons/gps_icon1" + suffix;
    const std::string second = app->program_folder + "/Icons/gps_icon2" + suffix;
    bool has_layer = false;
    image_a_ = vd::ui::LoadColouredIconBitmap(first, kRed, has_layer);
    image_b_ = vd::ui::LoadColouredIconBitmap(second, kRed, has_layer);
    image_no_fix_ = vd::ui::LoadColouredIconBitmap(first, kGrey, has_layer);
    // All three images must load and the first must have a width; otherwise all are dropped, so
    // Draw falls back to the plain symbol for every state.
    if (image_a_ && image_b_ && image_no_fix_ && image_a_->Width() > 0) {
      width = image_a_->Width();
    } else {
      // Names the first file when the first red image failed, otherwise the second.
      ReportMissingIcons(image_a_ ? second : first);
      image_a_.reset();
      image_b_.reset();
      image_no_fix_.reset();
    }
  }
  // For a 32-pixel icon the hot spot is 15, the hit margin 17 and the size 32.
  hot_x_ = hot_y_ = width * 31 / 64;
  hit_margin_ = width * 34 / 64;
  icon_size_ = width;
}

void CObjCurrentPosition::ReportMissingIcons(const std::string& path) {
  // Told once per run: every own vessel and target made afterwards would say the same.
  if (g_missing_icons_told.exchange(true)) return;
  if (CAppCommon* app = CAppCommon::Instance()) {
    app->ShowUserMessage("The vessel icon " + path +
                         " is missing or is not an image. The vessel is shown with a plain "
                         "symbol instead.");
  }
}

void CObjCurrentPosition::ForgetMissingIconsReport() { g_missing_icons_told = false; }

void CObjCurrentPosition::DrawPlainSymbol(vd::ui::Surface& dc, vd::ui::Point c,
                                          bool valid_fix) const {
  // A ring with a dot in the icons' colours (red with a fix, grey without) and a black rim,
  // so that it shows on any chart.
  const int r = std::max(3, icon_size_ * 3 / 10);
  const vd::ui::ColourRef ink = valid_fix ? kRed : kGrey;
  dc.SelectBrush(vd::ui::Brush::Null());
  dc.SelectPen({vd::ui::LineStyle::Solid, 1, kBlack});
  dc.Ellipse({c.x - r - 2, c.y - r - 2, c.x + r + 3, c.y + r + 3});
  dc.SelectPen({vd::ui::LineStyle::Solid, std::max(2, icon_size_ / 8), ink});
  dc.Ellipse({c.x - r, c.y - r, c.x + r + 1, c.y + r + 1});
  dc.SelectPen({vd::ui::LineStyle::Solid, 0, kBlack});
  dc.SelectBrush(vd::ui::Brush::Solid(ink));
  dc.Ellipse({c.x - 2, c.y - 2, c.x + 3, c.y + 3});
}

// ---- Archive ----

void CObjCurrentPosition::Serialize(COverlayArchive& archive) {
  COstrelObject::Serialize(archive);
  // Storing always writes the newest layout: no colour, no four skipped values, and the outline;
  // the read order below must match it field by field.
  if (archive.IsStoring()) {
    archive.WriteDouble(position.lat);
    archive.WriteDouble(position.lon);
    archive.WriteInt32(time);
    for (float v : {course, speed, variation, precision, altitude}) archive.WriteFloat(v);
    archive.WriteString(short_name);
    archive.WriteInt32(display_mode);
    archive.WriteString(description);
    archive.WriteFloat(heading);
    archive.WriteInt32(static_cast<int32_t>(outline.size()));
    for (const vd::ui::Point& p : outline) {
      archive.WriteInt32(p.x);
      archive.WriteInt32(p.y);
    }
    return;
  }
  const uint16_t schema = archive.GetObjectSchema();
  position.lat = archive.ReadDouble();
  position.lon = archive.ReadDouble();
  time = archive.ReadInt32();
  for (float* v : {&course, &speed, &variation, &precision, &altitude}) *v = archive.ReadFloat();
  // Only schema 15 stored a colour, and schema 19 four values that are read and discarded.
  if (schema == 15) colour = static_cast<vd::ui::ColourRef>(archive.ReadInt32());
  if (schema >= 19) {
    short_name = archive.ReadString();
    display_mode = archive.ReadInt32();
    description = archive.ReadString();
    if (schema == 19) {
      for (int i = 0; i < 4; ++i) archive.ReadInt32();
    }
    heading = archive.ReadFloat();
  }
  if (schema >= 20) {
    const int32_t count = archive.ReadInt32();
    // Each outline point takes 8 bytes (two int32), so a count the remaining bytes cannot hold is
    // rejected before anything is allocated.
    if (count < 0 || static_cast<uint64_t>(count) * 8 > archive.BytesLeft()) {
      throw COverlayArchiveException(COverlayArchiveException::kBadCount,
                                     "vessel outline longer than the bytes left");
    }
    outline.assign(static_cast<size_t>(count), {});
    for (vd::ui::Point& p : outline) {
      p.x = archive.ReadInt32();
      p.y = archive.ReadInt32();
    }
  }
  // Loaded targets are shown white and standing still.
  if (display_mode == kTarget) {
    speed = 0.0f;
    colour = 0xffffff;
  }
  // A loaded position counts as without a fix until a new one arrives, and is never loaded
  // selected.
  valid = 0;
  if (IsSelected()) Deselect();
}

bool CObjCurrentPosition::GetBounds(double& min_lat, double& max_lat, double& min_lon,
                                    double& max_lon) const {
  if (!HasPosition()) return false;
  // A single position gives bounds of zero size.
  min_lat = max_lat = position.lat;
  min_lon = max_lon = position.lon;
  return true;
}

// ---- Fixes and trail ----

void CObjCurrentPosition::UpdateFromFix(const GPS_position_info& fix) {
  valid = fix.valid;
  status = fix.status;
  position = fix.position;
  // A fix from before the last timed one restarts the trail; one without a time (a damaged
  // line) is no step back, and the next good fix carries the trail on.
  if (fix.time != 0 && fix.time < last_timed_fix_) {
    trail_.clear();
    next_trail_time = 0;
  }
  if (fix.time != 0) last_timed_fix_ = fix.time;
  time = fix.time;
  satellite_update = fix.satellite_update;
  // The fix quality and the satellites used come with GGA, with or without satellite tables.
  fix_quality = fix.fix_quality;
  satellites_used = fix.satellites_used;
  // A satellite-table update replaces only the satellites; speed, course and the other motion
  // fields keep their values.
  if (satellite_update) {
    satellites = fix.satellites;
  } else if (valid) {
    speed = fix.speed;
    course = fix.course;
    variation = fix.variation;
    precision = fix.precision;
    altitude = fix.altitude;
    heading = fix.heading;
    water_speed = fix.water_speed;
    depth = fix.depth;
    simulated = fix.simulated;
    visible = true;
    // Draw shows `image_a_`, so swapping on each valid fix makes the icon alternate.
    std::swap(image_a_, image_b_);
    CheckMarkAlarms();
    if (next_trail_time < time) AddTrailPoint();
  }
  // Listeners are told of every fix, valid or not.
  NotifyChange(kChangeMoved);
  NotifyChange(kChangeModified);
}

void CObjCurrentPosition::CheckMarkAlarms() {
  ObjectList* list = document() ? document()->GetObjectList() : nullptr;
  if (!list) return;
  const CLatLon here = Where();
  for (COstrelObject* object : *list) {
    auto* mark = dynamic_cast<CObjWaypoint*>(object);
    // Only visible marks with a non-zero radius are checked.
    if (mark && mark->visible && mark->radius != 0.0f) mark->CheckProximity(here);
  }
}

void CObjCurrentPosition::AddTrailPoint() {
  // Held at the last second an int counts: a fix may carry any time, up to INT32_MAX.
  next_trail_time = static_cast<int32_t>(
      std::min<int64_t>(int64_t{time} + trail_seconds / 8, std::numeric_limits<int32_t>::max()));
  CTrackpoint point;
  point.position = Where();
  point.time = time;
  point.altitude = altitude;
  // The newest point is at the front; points older than `trail_seconds` before the current time
  // are dropped from the back.
  trail_.push_front(point);
  while (!trail_.empty() && int64_t{trail_.back().time} + trail_seconds < time) trail_.pop_back();
  // A trail of one point has no average: none is shown rather than an older one.
  if (!GetTrailSpeedAndCourse(trail_speed, trail_course)) trail_speed = trail_course = 0.0f;
  if (CAppCommon* app = CAppCommon::Instance()) {
    // The magnetic variation is refreshed at the same rate as the trail.
    app->UpdateMagneticVariation(position.lat, position.lon, time);
  }
}

void CObjCurrentPosition::ClearTrail() {
  trail_.clear();
  next_trail_time = 0;
  // Clearing the last timed fix lets a fix of any time continue the trail.
  last_timed_fix_ = 0;
  trail_speed = trail_course = 0.0f;
}

bool CObjCurrentPosition::GetTrailSpeedAndCourse(float& speed_knots,
                                                 float& course_degrees) const {
  if (trail_.empty()) return false;
  const CTrackpoint& start = trail_.back();
  // Measures from the oldest trail point to the current position with a fix, otherwise to the
  // newest trail point.
  const CLatLon end = valid ? Where() : trail_.front().position;
  const int32_t end_time = valid ? time : trail_.front().time;
  if (start.time >= end_time) return false;
  double distance = 0.0;
  double bearing = 0.0;
  start.position.DistanceAndBearingTo(end, distance, bearing);
  // Distance per second times 3600: with the distance in nautical miles, 1 over 600 s gives 6
  // knots.
  speed_knots = static_cast<float>(3600.0 / (double(end_time) - start.time) * distance);
  course_degrees = static_cast<float>(bearing);
  return true;
}

void CObjCurrentPosition::SetStatusText(std::string text) {
  status_text_ = std::move(text);
  // `status` points into the owned string, so it stays valid until the next call; UpdateFromFix
  // replaces it with the fix's own pointer.
  status = status_text_.c_str();
}

void CObjCurrentPosition::SaveVesselName() const {
  vd::OpenAppProfile().SetString("Settings", "Vessel", name);
}

std::string CObjCurrentPosition::GetVesselName() {
  return vd::OpenAppProfile().GetString("Settings", "Vessel").value_or("Position");
}

// ---- Screen ----

double CObjCurrentPosition::PointingAngle() const {
  if (HasHeading()) return heading;
  // Below 0.1 knots the course is ignored and the vessel points north.
  return speed > 0.1f ? course : 0.0;
}

void CObjCurrentPosition::PrepareView(CMappedObject& mapped, COldQuickChart* chart,
                                      CRubberBand& band) {
  if (!chart || !HasPosition()) {
    mapped.SetPointCount(0);
  } else if (mapped.SetPointCount(static_cast<int>(outline.size()) + 5)) {
    const double lat = position.lat;
    const double lon = position.lon;
    auto points = mapped.chart_points();
    double x = 0, y = 0;
    chart->LatLonToPixelF(lat, lon, x, y);
    // All five start at the position, so a vector or ring that is not set stays on the centre, and
    // Draw treats a point equal to the centre as absent.
    for (size_t i = 0; i < 5; ++i) mapped.SetChartPosition(i, x, y);
    const vd::ui::Point here = points[0];
    if (show_vector && vector_minutes > 0) {
      PlaceVectorEnd(mapped, 1, *chart, lat, lon, vector_minutes, speed, course);
      if (HasHeading()) {
        // The heading vector uses the speed through water, or 5 knots when none is known.
        const double knots = water_speed != 0.0f ? water_speed : kDefaultHeadingSpeed;
        PlaceVectorEnd(mapped, 2, *chart, lat, lon, vector_minutes, knots, heading);
      }
    }
    if (range_radius_nm != 0.0f) {
      // The ring radius in pixels is the distance to a point range_radius_nm / 60 degrees north;
      // points 3 and 4 are the corners of its box.
      const vd::ui::Point top = PixelOf(*chart, lat + range_radius_nm / 60.0, lon);
      const int g = static_cast<int>(Length(double(top.x) - here.x, double(top.y) - here.y));
      points[3] = {here.x - g, here.y - g};
      points[4] = {here.x + g + 1, here.y + g + 1};
    }
    const double a = PointingAngle() * kDegToRad;
    const double sin_a = std::sin(a);
    const double cos_a = std::cos(a);
    const double lat_length = LatDegreeLength(lat);
    const double lon_length = LonDegreeLength(lat);
    for (size_t i = 0; i < outline.size(); ++i) {
      const double x = outline[i].x;
      const double y = outline[i].y;
      // Outline points are metres with y ahead and x to starboard, turned by the pointing angle:
      // at 90 degrees the point (0, 10) ends up 10 m east.
      const double north = (y * cos_a - x * sin_a) * kMetresToNm;
      const double east = (x * cos_a + y * sin_a) * kMetresToNm;
      PlaceAt(mapped, 5 + i, *chart, lat + (lat_length > 0 ? north / lat_length : 0.0),
              lon + (lon_length > 0 ? east / lon_length : 0.0));
    }
  }
  mapped.kind = CMappedObject::kPoints;
  mapped.margins = {hit_margin_, hit_margin_, hit_margin_, hit_margin_};
  // The rubber band is reset while selected.
  if (IsSelected()) band.Reset();
  mapped.Project();
}

void CObjCurrentPosition::Draw(vd::ui::Surface& dc, vd::ui::Graphics& graphics,
                               CMappedObject& mapped, bool quick_draw) {
  const auto client = mapped.client_points();
  // Fewer than five points means PrepareView found no chart or position.
  if (client.size() < 5) return;
  const auto chart = mapped.chart_points();
  const vd::ui::Point c = client[0];
  const float scale = mapped.view() ? mapped.view()->ScaleFactor() : 1.0f;
  const bool selected = IsSelected();
  dc.Save();
  dc.SetBackgroundMode(vd::ui::BackgroundMode::Transparent);

  // The ring is skipped in quick drawing and when its corner equals the centre.
  if (!quick_draw && client[3] != c) {
    dc.SelectPen({vd::ui::LineStyle::Solid, 1, colour});
    dc.SelectBrush(vd::ui::Brush::Null());
    dc.Ellipse({client[3].x, client[3].y, client[4].x, client[4].y});
  }
  // The heading vector is drawn for the own vessel only, thin and black.
  if (display_mode == kOwnVessel && client[2] != c) {
    dc.SelectPen({vd::ui::LineStyle::Solid, 0, kBlack});
    DrawArrowLine(dc, c, client[2], chart[0], chart[2]);
  }
  if (client[1] != c) {
    vd::ui::ColourRef pen_colour = colour;
    // Without a fix the course vector is grey, and for a selected target black.
    if (!valid) {
      pen_colour = kGrey;
    } else if (selected && display_mode == kTarget) {
      pen_colour = kBlack;
    }
    dc.SelectPen({vd::ui::LineStyle::Solid, static_cast<int>(2 * scale), pen_colour});
    if (TurnShowsAsArc(c, client[1])) {
      DrawArcVector(dc, c, client[1]);
    } else {
      DrawArrowLine(dc, c, client[1], chart[0], chart[1]);
    }
  }

  bool outline_drawn = false;
  // The record holds the outline's points after the first five, unless it was made for an
  // outline of another size (it is then made again at the next change).
  if (outline.size() >= 2 && client.size() >= 5 + outline.size()) {
    const vd::ui::Point p5 = client[5];
    const vd::ui::Point p6 = client[6];
    // The outline is drawn only when its first two points are more than 4.125 × scale pixels apart
    // (4 at scale 1), so a hull too small to see is left out.
    if (Length(double(p6.x) - p5.x, double(p6.y) - p5.y) > static_cast<int>(4.125 * scale)) {
      dc.SelectPen(OutlinePen(selected));
      dc.SelectBrush(vd::ui::Brush::Solid(colour));
      dc.Polygon(client.subspan(5));
      for (const vd::ui::Point d : {vd::ui::Point{0, 1}, {0, -1}, {1, 0}, {-1, 0}}) {
        dc.SetPixel({c.x + d.x, c.y + d.y}, kBlack);
      }
      outline_drawn = true;
    }
  }

  // The own vessel's icon or symbol is always drawn, over any outline; a target gets an arrow only
  // when no outline was drawn.
  if (display_mode == kOwnVessel) {
    const std::optional<vd::ui::Image>& image = valid ? image_a_ : image_no_fix_;
    if (image && !image->IsNull()) {
      graphics.DrawImage(*image, {static_cast<float>(c.x - hot_x_), static_cast<float>(c.y - hot_y_),
                                  static_cast<float>(icon_size_), static_cast<float>(icon_size_)});
    } else {
      DrawPlainSymbol(dc, c, valid != 0);
    }
  } else if (!outline_drawn) {
    // The chart view's rotation is not known to the screen record yet: north-up views.
    const double a = PointingAngle() * kDegToRad;
    // At angle 0 and scale 1, dx is 0 and dy 22: the tip is 22 pixels up, the base corners are at
    // (±5, +5), the line runs on to 44 pixels up, and a positive rate of turn adds a hook 5 pixels
    // to the right.
    const int dx = static_cast<int>(std::lround(22 * scale * std::sin(a)));
    const int dy = static_cast<int>(std::lround(22 * scale * std::cos(a)));
    const int g = dy / 4;
    const int h = dx / 4;
    const vd::ui::Point tip{c.x + dx, c.y - dy};
    const vd::ui::Point arrow[] = {tip, {c.x + g - h, c.y + h + g}, {c.x - g - h, c.y + g - h}};
    dc.SelectPen(OutlinePen(selected));
    dc.SelectBrush(vd::ui::Brush::Solid(colour));
    dc.Polygon(arrow);
    std::vector<vd::ui::Point> line{tip, {tip.x + dx, tip.y - dy}};
    if (rate_of_turn > 0) {
      line.push_back({tip.x + dx + g, tip.y + h - dy});
    } else if (rate_of_turn < 0) {
      line.push_back({tip.x + dx - g, tip.y - h - dy});
    }
    dc.Polyline(line);
    dc.SetPixel(c, kBlack);
  }
  dc.Restore();
}

bool CObjCurrentPosition::TurnShowsAsArc(vd::ui::Point from, vd::ui::Point to) const {
  // Beyond this radius (client pixels) the arc is a straight line on any screen, and its
  // centre would lie outside the drawing coordinates.
  constexpr double kMaxArcRadius = 1e6;
  // The turn over the vector time in radians: 10 minutes at 3 degrees a minute is about 0.52, so a
  // 100-pixel vector gives an arc radius near 191 pixels.
  const double m = vector_minutes * rate_of_turn * kDegToRad;
  const double d = Length(double(to.x) - from.x, double(to.y) - from.y);
  return std::isfinite(m) && m != 0.0 && d > 0.0 && std::fabs(d / m) < kMaxArcRadius;
}

void CObjCurrentPosition::DrawArcVector(vd::ui::Surface& dc, vd::ui::Point from,
                                        vd::ui::Point to) const {
  // The vector bends by the turn it makes in the vector time; its arc is as long as the
  // straight vector would be.
  const double m = vector_minutes * rate_of_turn * kDegToRad;
  const double dx = double(to.x) - from.x;
  const double dy = double(to.y) - from.y;
  const double d = Length(dx, dy);
  const double r = d / m;
  // The centre lies |r| pixels from the start at right angles to the straight vector, on the side
  // given by the sign of r and so of the turn.
  const double cx = from.x + r * -dy / d;
  const double cy = from.y + r * dx / d;
  const double b = course * kDegToRad + m;
  const double s = std::sin(b);
  const double k = std::cos(b);
  // The end lies on the circle at the course turned by `m`, and the arrowhead barbs are placed
  // from the same angle.
  const vd::ui::Point end{static_cast<int>(cx - k * r), static_cast<int>(cy - s * r)};
  const int ar = static_cast<int>(std::fabs(r));
  const vd::ui::Rect box{static_cast<int>(cx) - ar, static_cast<int>(cy) - ar,
                         static_cast<int>(cx) + ar, static_cast<int>(cy) + ar};
  dc.Arc(box, from, end, rate_of_turn > 0);
  const int i = static_cast<int>(5 * s + 5 * k);
  const vd::ui::Point barbs[] = {{end.x - i, end.y + static_cast<int>(5 * (k - s))},
                                 end,
                                 {end.x - static_cast<int>(5 * (s - k)), end.y + i}};
  dc.Polyline(barbs);
}

bool CObjCurrentPosition::HitTest(const vd::ui::Point& chart_point, CMappedObject& mapped,
                                  int zoom_step) {
  // Cleared first so a miss leaves no index behind.
  mapped.hit_index = -1;
  if (!HasPosition() || mapped.point_count() == 0 || !visible) return false;
  const double scale = mapped.view() ? mapped.view()->ScaleFactor() : 1.0;
  // Only point 0, the position, can be hit; the tolerance grows with the zoom step and the view's
  // scale.
  const double tolerance = ShiftByZoom(zoom_step) * scale;
  const vd::ui::Point first = mapped.chart_points()[0];
  if (Length(double(chart_point.x) - first.x, double(chart_point.y) - first.y) > tolerance) {
    return false;
  }
  mapped.hit_index = 0;
  return true;
}

bool CObjCurrentPosition::GetStatusText(std::string& text, const CLatLon&, CMappedObject*) {
  const CAppCommon* app = CAppCommon::Instance();
  text = name;
  // The time is shown only without a valid fix, as the time of the last known position.
  if (!valid && time != 0 && app) text += " at " + app->FormatDateTime(time, true);
  if (status && *status) text += std::string("\n") + status;
  if (!description.empty()) text += "\n" + description;
  if (speed > 0 && app) {
    text += "\n" + app->FormatSpeed(speed) + " " + app->FormatBearing(course);
  }
  if (altitude > 0 && app) {
    if (const std::string height = app->FormatDepth(altitude); !height.empty()) {
      text += "\nAltitude: " + height;
    }
  }
  // The position is left out when either coordinate is exactly zero.
  if (position.lat * position.lon != 0) {
    std::string where;
    FormatPositionText(position.lat, position.lon, where);
    text += "\n" + where;
  }
  // Leading spaces are removed; a text of only spaces becomes empty, since npos is clamped to the
  // size.
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return true;
}

void CObjCurrentPosition::CentreInView() {
  if (document()) document()->OpenBestChartAt(position.lat, position.lon, 0.0, 2.0, 1);
}
