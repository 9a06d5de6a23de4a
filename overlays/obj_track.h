#pragma once
// A recorded or drawn path: an ordered list of track points with time, altitude, speed, heart
// rate and one further measured value. A document has at most one GPS track, into which the
// live fixes are recorded (RecordFix); other tracks come from files, from routes or are drawn
// by hand in a chart view.
//
// User-interface thread only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "core/work_progress.h"
#include "overlays/ostrel_object.h"
#include "overlays/profile_sample.h"
#include "overlays/track_screen_form.h"
#include "platform/os/files.h"

struct GPS_position_info;
class CObjRoute;
class CMappedView;
class COldQuickChart;
struct ChartPixelMapping;

// Altitudes further from sea level than this, in metres, are no altitude: no track goes there,
// and they would not fit the whole metres the exchange files write.
inline constexpr float kMaxTrackAltitudeMetres = 100000.0f;

// One point of a track.
struct CTrackpoint {
  CLatLon position;
  int32_t time = 0;       // seconds since 1970 (UTC); 0 = no time
  float altitude = 0.0f;  // metres
  // Knots: the fix's speed for recorded points, the filtered leg speed after
  // CObjTrack::RecomputeTotals. Never stored.
  float speed = 0.0f;
  int16_t heart_rate = 0;  // beats per minute; 0 = none
  int16_t other = 0;       // raw value of the track's extra measurement

  // Latitude, longitude, a byte telling which of heart rate and other value follow, time,
  // altitude, then those values.
  void Serialize(COverlayArchive& archive);
};

class CObjTrack;

// What a track needs of its document beside COstrelDocBase: the document's GPS track. The
// program's document implements both; a document without it has no GPS track.
class CTrackDocument {
 public:
  // The GPS track, null when there is none.
  virtual CObjTrack* PeekGPSTrack() const = 0;
  virtual void SetGPSTrack(CObjTrack* track) = 0;
  // The GPS track; when there is none a new track is made, appended to the document's list
  // and becomes the GPS track.
  virtual CObjTrack* GetGPSTrack() = 0;

 protected:
  ~CTrackDocument() = default;
};

// What hand drawing needs of the view it happens in beside CMappedView.
class CTrackDrawingView {
 public:
  // The view's current mouse position, client pixels.
  virtual vd::ui::Point CursorPixel() const = 0;

 protected:
  ~CTrackDrawingView() = default;
};

class CObjTrack : public COstrelObject {
 public:
  static const OverlayClass kClass;  // "CObjTrack"

  // Spike filter of the leg speeds: half window and factor.
  static constexpr int kSpikeHalfWindow = 8;
  static constexpr float kSpikeFactor = 3.0f;
  // Squared pixels below which screen points are merged before drawing.
  static constexpr float kSimplifyTolerance = 2.3f;
  static constexpr int kMaxTicks = 1000;

  // Name and category "Track", layer 0x1e, the track settings of the profile; also reads the
  // program-wide limit settings.
  CObjTrack();
  // Stops being its document's GPS track.
  ~CObjTrack() override;

  const OverlayClass& GetRuntimeClass() const override;
  void Serialize(COverlayArchive& archive) override;
  bool GetBounds(double& min_lat, double& max_lat, double& min_lon,
                 double& max_lon) const override;
  // Shows the object in a chart window (the best chart for it).
  void CentreInView() override;
  // The "Other profile" entry names the track's extra measurement, and is there only when the
  // track has one.
  void OnInitPopupMenu(vd::ui::PopupMenu& menu) override;
  static constexpr int kOtherProfileCommand = 33544;
  void Deselect() override;
  // A track drawn by hand until its first stroke leaves two points: its making is then one
  // undo step, and a stroke that leaves less makes none (the track goes when deselected).
  bool IsBeingPlaced() const override { return drawing_state != 0 && !drawing_recorded; }
  bool IsSameObject(const COstrelObject& other) const override;
  bool WriteText(std::string& out) override;
  // A "TP" line adds its point unless TextPointFault finds one.
  bool ReadText(std::string_view line) override;
  // Why a track point line ("TP03,lat,lon,altitude,time,speed,bearing,heart rate,extra") is not
  // read, or null when it is: each number it holds must be its field whole (a missing trailing
  // field keeps its default); the position on the globe, and not 0,0, which the format takes
  // for no point; the height within kMaxTrackAltitudeMetres of sea level; the time a second
  // from 1970 to 2106. Speed and bearing are not read.
  static const char* TextPointFault(std::string_view line);
  void PrepareView(CMappedObject& mapped, COldQuickChart* chart, CRubberBand& band) override;
  // The track's screen form for a chart made ahead of the views on another thread, with the
  // lines of every zoom (MakeScreenFormsAhead); PrepareView then takes it as it is.
  class ScreenFormAhead;
  void Draw(vd::ui::Surface& dc, vd::ui::Graphics& graphics, CMappedObject& mapped,
            bool quick_draw) override;
  bool HitTest(const vd::ui::Point& chart_point, CMappedObject& mapped, int zoom_step) override;
  bool OnLButtonDown(const CLatLon& point, CMappedObject* hit) override;
  bool OnLButtonUp(const CLatLon& point) override;
  bool OnMouseMove(const CLatLon& point) override;
  bool OnDoubleClick(const CLatLon& point) override;
  bool OnKeyDown(int key) override;
  bool GetStatusText(std::string& text, const CLatLon& cursor, CMappedObject* hit) override;

  // Appends a point (speed 0) unless its latitude is beyond ±90 or its time (not 0) repeats
  // the last point's. An altitude that is not a number or lies beyond kMaxTrackAltitudeMetres
  // is stored as 0 (none). Totals are left alone.
  void AddPoint(double lat, double lon, int32_t time, float altitude, int16_t heart_rate,
                int16_t other);
  // Records one GPS fix with the interval, distance, partition and point-limit rules. A gap
  // above the partition time, or a fix timed before the last point, records into a new GPS
  // track of the document instead; the points recorded before stay as they were.
  void RecordFix(const GPS_position_info& fix);
  // Distance, filtered leg speeds, maximum speed, created and modified times from the points.
  void RecomputeTotals();
  // Removes every point at an odd position except the last (an undo step first).
  void Thin();
  // Hand drawing: appends the point when the view's cursor moved far enough.
  void AddDrawnPoint(const CLatLon& point);
  // The index of the point nearest the position (the first of equals); -1 when empty.
  ptrdiff_t NearestPoint(const CLatLon& position) const;
  // Nautical miles along the track from the first point to the point at index.
  double DistanceFromStart(size_t index) const;
  void DeletePointNear(const CLatLon& position);
  // Removes the fix that makes the fastest leg: of its two ends, the one whose removal leaves
  // the slower leg in its place (an end of the track leaves none), the start on a tie.
  void DeleteSpike();
  // Moves the points before the nearest one into a new track "<name>-split"; the nearest
  // point ends up in both.
  void SplitAt(const CLatLon& position);
  bool IsGPSTrack() const;
  bool CanContinueAt(int32_t time) const;
  // Joins the nearest visible track of the same category whose end lies within three times
  // the update distance of this track's nearer end; the other track leaves the list.
  bool JoinNearest(const CLatLon& position, ObjectList& objects);
  // Copies the other track's points next to this track's end (at_end) or start, walking it
  // from its end (from_other_end) or its start; the other track then deletes itself.
  void MergePoints(CObjTrack& other, bool at_end, bool from_other_end);
  // Reads the lines after the "[Timex Trainer Data File]" line.
  void ReadTrainerFile(std::istream& file);

  // ---- Profiles and measurements ----
  // Recomputes the totals, then spreads the records evenly along the track with the terrain
  // heights (SampleEvenly); the records are zeroed even for a track without points.
  void SamplePositions(std::span<ProfileSample> records);
  // The point values along the track, not interpolated: record i takes the position and value
  // of the start of the leg within which distance i / n of the way lies (rounded to the
  // nearest record). Nothing changes for a track without length.
  void SampleAltitude(std::span<ProfileSample> records) const;
  void SampleSpeed(std::span<ProfileSample> records) const;
  void SampleHeartRate(std::span<ProfileSample> records) const;
  // The raw extra value times other_scale.
  void SampleOtherValue(std::span<ProfileSample> records) const;
  // The area (square metres) inside the points taken as a closed outline, closed flag or not;
  // 0 for fewer than 3 points.
  double GetEnclosedArea() const;

  // ---- Conversions ----
  // A new route in the track's document through new marks "WP01", "WP02", ... at the points
  // kept when the track is simplified to within four update distances (in the track's local
  // plane); closed when the track is. An undo step holds the track and the route; the track
  // hides itself. Null, making nothing, for fewer than 2 points or a document without an object
  // list.
  CObjRoute* ConvertToRoute();
  // Writes the track as "$GPRMC" sentences, one per 2 seconds of track time, for the GPS input
  // to replay as a moving receiver; legs without usable times are paced at 4 knots from the
  // previous leg's end (the first from now). Times are UTC. The file is replaced only when
  // complete; with Links::kReplace a symbolic link at the path is replaced, not written
  // through. False for fewer than 2 points or when the file can't be written. progress, when
  // given, hears of the sentences written and may stop the writing: false then, and the file
  // is left as it was.
  bool WriteNmeaFile(const std::string& path, vd::os::Links links = vd::os::Links::kFollow,
                     const ProgressFn& progress = {}) const;

  // The program-wide point limit: mode 0 halves a recorded track above the limit, mode 1
  // drops its oldest point.
  static int LimitMode();
  static int PointLimit();

  const std::deque<CTrackpoint>& points() const { return points_; }
  // The points to change in place: the track's screen forms are made again at their next use.
  std::deque<CTrackpoint>& mutable_points() {
    PointsChanged();
    return points_;
  }

  // ---- Fields ----
  int32_t drawing_state = 0;  // 1 while drawn by hand
  bool drawing_recorded = false;  // the making of a track drawn by hand is an undo step
  int32_t drawing_step = 0;       // that step
  bool button_down = false;
  int32_t last_drawn_x = 0;
  int32_t last_drawn_y = 0;
  double total_distance = 0.0;  // nautical miles
  double max_speed = 0.0;       // knots
  int32_t update_interval = 10;  // seconds
  int32_t update_distance = 15;  // metres
  int32_t partition_time = 3600;  // seconds
  uint32_t colour = 255;          // 0x00BBGGRR
  uint8_t thickness = 1;          // 0..3
  uint8_t line_style = 0;         // 0..4
  uint8_t transparency = 0;       // 0..4
  bool closed = false;
  int32_t tick_interval = 300;  // seconds
  std::string other_label;
  float other_scale = 1.0f;
  CMappedView* drawing_view = nullptr;

 private:
  CTrackDocument* TrackDocument() const;
  // Copies the given fields of the settings in the profile.
  void ReadSettings();
  void RemoveSelf();
  // A track drawn by hand that the user takes back before the drawing is done goes, and so
  // does the step of its making when nothing came after it.
  void DropDrawing();
  // Ends drawing by hand. A track left before a line of it was drawn holds nothing the user
  // made: it leaves the document with no undo step.
  void EndDrawing();
  // Fills the records as the value samplers describe, with value(point) as each value.
  template <class Value>
  void SampleValues(std::span<ProfileSample> records, Value value) const;
  // The points of the record drawn as the track's line (the rest are tick pairs).
  int32_t OwnCount(const CMappedObject& mapped) const;
  // A new revision of the points: the screen forms made before are not used again.
  void PointsChanged();
  // The track's screen form in the chart's pixels: the one kept when it was made from the
  // points and the chart as they are, else a new one.
  std::shared_ptr<CTrackScreenForm> ScreenFormFor(const COldQuickChart& chart);
  // What a screen form for the chart is made from, as the chart places the points now.
  CTrackScreenForm::Source SourceFor(const COldQuickChart& chart) const;
  // Null when `stop` was set meanwhile.
  std::shared_ptr<CTrackScreenForm> MakeScreenForm(const ChartPixelMapping& chart,
                                                   const CTrackScreenForm::Source& source,
                                                   const std::atomic_bool* stop = nullptr) const;
  // Keeps a form made for the current points as the most recently used one.
  void KeepScreenForm(std::shared_ptr<CTrackScreenForm> form);

  std::deque<CTrackpoint> points_;
  uint64_t revision_ = 0;
  // The latest screen forms, for views of up to that many charts at once.
  static constexpr size_t kKeptForms = 2;
  std::vector<std::shared_ptr<CTrackScreenForm>> forms_;
};

bool IsDrawingObjTrack(const COstrelObject* object);

// Makes the screen forms of the tracks among `objects` for each of `charts` ahead of the views
// (CObjTrack::ScreenFormAhead) on another thread, calling `answer` on this one every few
// hundredths of a second meanwhile (it handles the user interface's waiting events; false
// stops the work). Nothing but the caller may reach the tracks until it returns: the objects of
// an import before they join the document. True when the forms were made.
bool MakeScreenFormsAhead(const ObjectList& objects,
                          const std::vector<const COldQuickChart*>& charts,
                          const std::function<bool()>& answer);
