/*
 * Drives a Garmin device over its packet protocol. It identifies the device and its protocol
 * capabilities, moves waypoints, routes and tracks between the device and either a plain object
 * list or the document's object list, and runs a thread that feeds live positions into the shared
 * position record. Every transfer goes through Transfer, which stops the live thread, identifies
 * the device again, runs the work and restarts the thread if it had been running. Errors collect
 * in message, except on the live thread, and always go to the record's status text. Uploads are
 * sent as a records count, the data packets, then a transfer-complete packet that carries the
 * command.
 */
#include "gps/garmin/garmin_io.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <ctime>

#include "gps/garmin/garmin_status.h"
#include "gps/utc_offset.h"
#include "overlays/object_list.h"
#include "overlays/obj_route.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/codepage.h"
#include "platform/os/numbers.h"

namespace {

// Run waits this long before identifying the device, and again after a failed identify before it
// reports the failure.
constexpr int kStartDelayMs = 1000;
// How long Identify waits for the product data and the protocol array together.
constexpr int kCapabilitiesWaitMs = 5000;
// Run ends after more than this many failed receives in a row; for example, the 26th consecutive
// failure posts "No Position".
constexpr int kMaxQuietReceives = 25;
// With route protocol 201, a link packet of this many zero bytes goes between consecutive route
// points.
constexpr size_t kRouteLinkBytes = 22;
// GetTracks drops any track that ends with fewer points than this.
constexpr int kMinTrackPoints = 5;
// A point of a track type without a new-track flag starts a new track after a gap this long
// (the default partition time of the program's tracks), or when it has no time.
constexpr uint32_t kTrackPartitionSeconds = 3600;
// Squared degrees. For example, dlat = dlon = 5e-5 gives 5e-9, which is below the limit, so the
// two count as the same place.
constexpr double kSameMarkDegrees2 = 1e-8;

// Set only by Run. On that thread SetError leaves message untouched and ClearMessage does nothing;
// status text and logging still happen.
thread_local bool on_live_thread = false;
// The live-position thread's stop request, seen from that thread; null on other threads.
thread_local const std::stop_token* live_stop = nullptr;

// Compares the whole of both strings case-insensitively, so names of different lengths never
// match.
bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// A mark matches only when both its name (any case) and its position agree.
bool SameMark(const GpsMark& m, const GarminWaypoint& w) {
  const double dlat = m.position.lat - w.lat;
  const double dlon = m.position.lon - w.lon;
  return SameName(m.name, w.ident) && dlat * dlat + dlon * dlon < kSameMarkDegrees2;
}

GpsMark ToMark(const GarminWaypoint& w) { return {w.ident, {w.lat, w.lon}}; }

// Only the name and position are carried over; all other record fields keep their defaults.
GarminWaypoint ToWaypoint(const GpsMark& m) {
  GarminWaypoint w;
  w.ident = m.name;
  w.lat = m.position.lat;
  w.lon = m.position.lon;
  return w;
}

// Drops every second point, keeping the last, until the track has at most limit points.
void ThinTrack(std::vector<GarminTrackPoint>& points, int limit) {
  // Without this floor a limit of 1 or less could never be reached. Each pass with more than two
  // points shrinks the vector, so the loop ends.
  limit = std::max(limit, 2);
  while (static_cast<int>(points.size()) > limit) {
    std::vector<GarminTrackPoint> kept;
    // For example, 6 points keep indices 0, 2 and 4, plus the last (5), giving 4 points. 5 points
    // keep 0, 2 and 4, and the last is already among them.
    for (size_t i = 0; i < points.size(); i += 2) kept.push_back(points[i]);
    if (points.size() % 2 == 0) kept.push_back(points.back());
    points.swap(kept);
  }
}

}  // namespace

// A null clock falls back to the system clock. The UTC offset is read once, here.
CGarminIO::CGarminIO(vd::os::MessageWindow& window, const GPSParams& params,
                     GPS_position_info& record, std::shared_ptr<GpsReaderClock> clock)
    : CGPSInterface(&params),
      window_(window),
      clock_(clock ? std::move(clock) : GpsReaderClock::System()),
      record_(record),
      utc_offset_(GetUtcOffsetSeconds()) {
  device_description = "Unknown Garmin";
}

CGarminIO::~CGarminIO() {
  // Derived classes have stopped it; this only makes sure nothing outlives the object.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

// The first argument is ignored; only waypoints, routes and tracks can be moved.
bool CGarminIO::CanTransfer(int, int kind) const {
  return kind == kWaypoints || kind == kRoutes || kind == kTracks;
}

// Appends the formatted text as a new line of message, except on the live thread. It always
// replaces the record's status and writes the text to the log.
void CGarminIO::SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vd::os::VFormatC(format, args);
  va_end(args);
  if (!on_live_thread) {
    if (!message.empty()) message += '\n';
    message += text;
  }
  record_.status = GarminStatusText(text);
  GpsLogPrintf(this, "set_err: %s", text.c_str());
}

// Only the live thread has a stop token, so on any other thread this is always false and waits
// there run to their deadline.
bool CGarminIO::StopRequested() const { return live_stop && live_stop->stop_requested(); }

void CGarminIO::ClearMessage() {
  if (!on_live_thread) message.clear();
}

// Logs the id, the length and every data byte; with printable set, bytes from 0x20 to 0x7E are
// shown as characters.
void CGarminIO::LogPacket(const char* prefix, const GarminPacket& packet, bool printable) {
  GpsLogPrintf(this, "%s%d\t%d: ", prefix, packet.id, static_cast<int>(packet.data.size()));
  for (uint8_t b : packet.data) {
    if (printable && b >= 0x20 && b < 0x7F)
      GpsLogPrintf(this, "%c ", b);
    else
      GpsLogPrintf(this, "%02x ", b);
  }
  GpsLogPrintf(this, "\r\n");
}

void CGarminIO::PostNotice(GpsNotice notice) { PostGpsNotice(window_, notice, record_); }

// Needs the port opened by Open. Capabilities are reset first, so a value from an earlier device
// never survives.
bool CGarminIO::Identify() {
  if (!Open()) return false;
  capabilities = GarminCapabilities();
  // The result is not checked: a device that ignores the stop command can still be identified, and
  // stray positions are passed over below.
  SendPacket(CommandPacket(kCmdStopPvt));

  GarminPacket packet;
  // A failed send ends here without an error text of its own.
  if (!SendPacket({kPidProductRequest, {}})) return false;
  // The product data comes first and the capabilities after it, unasked, from devices that
  // report them. Positions sent before the device took the stop command may come before both.
  const uint64_t deadline = clock_->NowMs() + kCapabilitiesWaitMs;
  bool got_product = false;
  bool got_array = false;
  int first_id = -1;
  while (!got_array && clock_->NowMs() < deadline && !StopRequested()) {
    // A failed receive does not end the wait; only the deadline, a complete protocol array or a
    // stop request does.
    if (!ReceivePacket(packet)) continue;
    // Remembers the first packet id that is not a position, for the log line below.
    if (first_id < 0 && packet.id != kPidPvt) first_id = packet.id;
    // Only the first product data packet is read; later copies are ignored.
    if (packet.id == kPidProductData && !got_product) {
      got_product = true;
      PacketReader r(packet.data);
      product_id = r.U16();
      software_version = r.U16();
      device_description = vd::os::Cp1252ToUtf8(r.CString());
      GpsLogPrintf(this, "GetProductID: %s", device_description.c_str());
    } else if (packet.id == kPidProtocolArray) {
      ParseProtocolArray(packet.data, capabilities, [this](const std::string& line) {
        GpsLogPrintf(this, "%s", line.c_str());
      });
      got_array = true;
    }
  }
  if (!got_product) GpsLogPrintf(this, "Garmin GPS: Failed to get product id (%d)", std::max(first_id, 0));
  // Devices that send no protocol array are looked up by product id and software version. If
  // neither source gives a link protocol, it stays 0 and the check below fails.
  if (!got_array) LookupDeviceCapabilities(product_id, software_version, GarminDeviceTable(), capabilities);
  ClearMessage();  // time-outs while waiting for the capabilities are no failure

  using C = GarminCapabilities;
  if (capabilities[C::kLink] == 0) {
    SetError("Garmin GPS: Failed to get device protocol capabilities");
    return false;
  }
  if (capabilities[C::kLink] != 1) {
    SetError("Garmin GPS: Unsupported link protocol: %d", capabilities[C::kLink]);
    return false;
  }
  if (capabilities[C::kCommand] != 10) {
    SetError("Garmin GPS: Unsupported command protocol: %d", capabilities[C::kCommand]);
    return false;
  }

  // A failed receive here fails Identify, unlike the wait loop above.
  if (!SendPacket(CommandPacket(kCmdTransferTime)) || !ReceivePacket(packet)) return false;
  if (packet.id != kPidDateTime) {
    SetError("Protocol error: expected Pid_Date_Time_Data, got %d", packet.id);
    return false;
  }
  GpsLogPrintf(this, "GetTime");
  PacketReader r(packet.data);
  const unsigned month = r.U8(), day = r.U8();
  const int year = r.U16();
  const int hour = r.U16(), minute = r.U8(), second = r.U8();
  // Only the month and day are range-checked; a rejected date leaves device_time and
  // device_clock_offset as they were.
  if (r.ok() && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = static_cast<int>(month) - 1;
    t.tm_mday = static_cast<int>(day);
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC. The offset is the device time minus the reader clock; for
    // example, a device 1000 s ahead gives 1000.
    device_time = timegm(&t);
    device_clock_offset = device_time - clock_->NowSeconds1970();
  }

  // For other waypoint types name_length keeps whatever value it already had.
  if (HasSixCharacterNames(capabilities[C::kWaypointType])) name_length = 6;
  return true;
}

// The live thread is stopped even when it will not be restarted, and it is restarted after a
// failed transfer too. The work is not run when Identify fails, and the result is false if either
// step fails.
bool CGarminIO::Transfer(const std::function<bool()>& work) {
  const bool was_running = thread_.joinable();
  StopLivePosition();
  message.clear();
  const bool ok = Identify() && work();
  if (was_running) StartLivePosition();
  return ok;
}

int CGarminIO::Import(int kind, GpsObjectList& objects) {
  int moved = 0;
  if (kind == kWaypoints) {
    std::vector<GarminWaypoint> waypoints;
    // On failure the list is left unchanged, because nothing is added before the result is
    // checked.
    if (!Transfer([&] { return GetWaypoints(waypoints); })) return 0;
    for (const GarminWaypoint& w : waypoints) {
      // A waypoint already in the list under the same name and place is not added again, but it
      // still counts as moved.
      if (std::none_of(objects.marks.begin(), objects.marks.end(),
                       [&](const GpsMark& m) { return SameMark(m, w); }))
        objects.marks.push_back(ToMark(w));
      ++moved;
    }
  } else if (kind == kRoutes) {
    std::vector<GarminRoute> routes;
    if (!Transfer([&] { return GetRoutes(routes); })) return 0;
    for (const GarminRoute& route : routes) {
      GpsRoute& r = objects.routes.emplace_back();
      r.name = route.name;
      for (const GarminWaypoint& w : route.points) r.points.push_back(ToMark(w));
      ++moved;
    }
  } else {
    // Tracks cannot be imported into this plain list.
    message = "Import type not supported";
  }
  return moved;
}

int CGarminIO::Export(int kind, const GpsObjectList& objects) {
  if (kind == kWaypoints) {
    std::vector<GarminWaypoint> waypoints;
    for (const GpsMark& m : objects.marks) waypoints.push_back(ToWaypoint(m));
    // The count is every waypoint passed in, or 0 when any step fails.
    return Transfer([&] { return PutWaypoints(waypoints); }) ? static_cast<int>(waypoints.size()) : 0;
  }
  if (kind == kRoutes) {
    std::vector<GarminRoute> routes;
    for (const GpsRoute& r : objects.routes) {
      GarminRoute& route = routes.emplace_back();
      route.name = r.name;
      for (const GpsMark& m : r.points) route.points.push_back(ToWaypoint(m));
    }
    return Transfer([&] { return PutRoutes(routes); }) ? static_cast<int>(routes.size()) : 0;
  }
  message = "Export type not supported";
  return 0;
}

namespace {

constexpr char kCadenceSeries[] = "Cadence (rpm)";
constexpr char kShortNameExtras[] = "-+";

// A mark of the list with the record's short name (any case) at its position, or a new one
// added to the list.
CObjWaypoint* FindOrAddMark(const GarminWaypoint& w, ObjectList& document, int& added) {
  // Linear search; the first matching mark wins.
  for (COstrelObject* object : document) {
    if (!object->IsKindOf(CObjWaypoint::kClass)) continue;
    auto* mark = static_cast<CObjWaypoint*>(object);
    const double dlat = mark->position.lat - w.lat;
    const double dlon = mark->position.lon - w.lon;
    if (SameName(mark->short_name, w.ident) && dlat * dlat + dlon * dlon < kSameMarkDegrees2)
      return mark;
  }
  // The new mark goes to the end of the document and is counted in added.
  auto* mark = new CObjWaypoint;
  mark->being_placed = false;
  // The device's proximity distance becomes the mark's radius.
  mark->radius = w.proximity;
  // The device's name is the mark's name as well as its name on the device: Set names a mark
  // only while it has no name, and a new mark starts with the default one.
  mark->name.clear();
  mark->Set(w.lat, w.lon, w.ident, w.comment, w.symbol, w.display);
  mark->AddRef();  // the list's reference, which Delete gives back
  document.push_back(mark);
  ++added;
  return mark;
}

GarminWaypoint RecordOf(CObjWaypoint& mark, const ObjectList& document, int name_length) {
  // Called before the short name is read, so the record carries the name as it stands after this
  // call. Any change that call makes stays on the mark itself; the length is at least 1.
  MakeUniqueObjectName(mark, document, static_cast<size_t>(std::max(name_length, 1)),
                       kShortNameExtras, true);
  GarminWaypoint w;
  w.ident = mark.short_name;
  w.comment = mark.comment;
  w.lat = mark.position.lat;
  w.lon = mark.position.lon;
  w.symbol = mark.symbol;
  w.display = mark.label_mode;
  w.proximity = mark.radius;
  // The alarm flag is set only for marks whose circle mode is the proximity alarm; other marks
  // keep their radius but no alarm.
  w.proximity_alarm = mark.circle_mode == CObjWaypoint::kProximityAlarm;
  return w;
}

// Hidden objects are left out; the rest keep their document order.
template <class T>
std::vector<T*> VisibleOf(const ObjectList& document) {
  std::vector<T*> out;
  for (COstrelObject* object : document)
    if (object->visible && object->IsKindOf(T::kClass)) out.push_back(static_cast<T*>(object));
  return out;
}

}  // namespace

int CGarminIO::Import(int kind, ObjectList& document) {
  int moved = 0;
  int added_marks = 0;
  if (kind == kWaypoints) {
    std::vector<GarminWaypoint> waypoints;
    const bool ok = Transfer([&] { return GetWaypoints(waypoints); });
    // Waypoints received before a failure are still added to the document, yet the result is 0.
    for (const GarminWaypoint& w : waypoints) FindOrAddMark(w, document, added_marks);
    return ok ? static_cast<int>(waypoints.size()) : 0;
  }
  if (kind == kRoutes) {
    std::vector<GarminRoute> routes;
    const bool ok = Transfer([&] { return GetRoutes(routes); });
    for (const GarminRoute& r : routes) {
      auto* route = new CObjRoute;
      route->name = r.name;
      for (const GarminWaypoint& w : r.points)
        route->LinkWaypoint(FindOrAddMark(w, document, added_marks));
      route->EndEditing();
      route->AddRef();
      document.push_back(route);
      route->SetLocked(true);
      route->NotifyChange(2);
      ++moved;
    }
    return ok ? moved : 0;
  }
  if (kind == kTracks) {
    std::vector<GarminTrack> tracks;
    const bool ok = Transfer([&] { return GetTracks(tracks); });
    for (const GarminTrack& t : tracks) {
      auto* track = new CObjTrack;
      track->name = t.name;
      for (const GarminTrackPoint& p : t.points) {
        // Times are narrowed to 32-bit signed. A negative cadence (none) is stored as 0, and the
        // cadence series label is set as soon as one point has a cadence.
        track->AddPoint(p.lat, p.lon, static_cast<int32_t>(p.time), p.altitude,
                        static_cast<int16_t>(p.heart_rate),
                        static_cast<int16_t>(std::max(p.cadence, 0)));
        if (p.cadence >= 0) track->other_label = kCadenceSeries;
      }
      track->RecomputeTotals();
      track->AddRef();
      document.push_back(track);
      track->NotifyChange(2);
      ++moved;
    }
    return ok ? moved : 0;
  }
  message = "Import type not supported";
  return 0;
}

int CGarminIO::Export(int kind, const ObjectList& document) {
  if (kind == kWaypoints) {
    std::vector<GarminWaypoint> waypoints;
    for (CObjWaypoint* mark : VisibleOf<CObjWaypoint>(document))
      if (!mark->HasRoutes()) waypoints.push_back(RecordOf(*mark, document, name_length));
    return Transfer([&] { return PutWaypoints(waypoints); }) ? static_cast<int>(waypoints.size()) : 0;
  }
  if (kind == kRoutes) {
    std::vector<GarminRoute> routes;
    for (CObjRoute* r : VisibleOf<CObjRoute>(document)) {
      GarminRoute& route = routes.emplace_back();
      route.name = r->name;
      for (CObjWaypoint* mark : r->points())
        route.points.push_back(RecordOf(*mark, document, name_length));
    }
    return Transfer([&] { return PutRoutes(routes); }) ? static_cast<int>(routes.size()) : 0;
  }
  if (kind == kTracks) {
    std::vector<GarminTrack> tracks;
    for (CObjTrack* t : VisibleOf<CObjTrack>(document)) {
      GarminTrack& track = tracks.emplace_back();
      track.name = t->name;
      for (const CTrackpoint& p : t->points()) {
        GarminTrackPoint& point = track.points.emplace_back();
        point.lat = p.position.lat;
        point.lon = p.position.lon;
        point.time = static_cast<uint32_t>(p.time);
        point.altitude = p.altitude;
        point.heart_rate = p.heart_rate;
        // Cadence is sent only for tracks whose extra series is the cadence; other points keep the
        // record's default.
        if (t->other_label == kCadenceSeries) point.cadence = p.other;
      }
    }
    return Transfer([&] { return PutTracks(tracks); }) ? static_cast<int>(tracks.size()) : 0;
  }
  message = "Export type not supported";
  return 0;
}

// Returns the record count from the records packet, or -1 after a receive failure or an unexpected
// packet.
int CGarminIO::ReceiveRecords() {
  GarminPacket packet;
  if (!ReceivePacket(packet)) return -1;
  if (packet.id != kPidRecords) {
    SetError("Protocol error: expected Pid_Records, got pid %d", packet.id);
    return -1;
  }
  return PacketReader(packet.data).U16();
}

bool CGarminIO::Cancelled(int done, int total, const char* what) {
  // With no progress callback nothing is ever cancelled. A callback that returns false cancels and
  // sets the given text as the error.
  if (!progress || progress(done, total)) return false;
  SetError("%s", what);
  return true;
}

bool CGarminIO::GetWaypoints(std::vector<GarminWaypoint>& waypoints) {
  using C = GarminCapabilities;
  const int type = capabilities[C::kWaypointType];
  // Only waypoint protocol A100 with a waypoint type the decoder supports is accepted.
  if (capabilities[C::kWaypointProtocol] != 100 || !IsSupportedWaypointType(type)) {
    SetError("Waypoint datatype not supported: A%d D%d", capabilities[C::kWaypointProtocol], type);
    return false;
  }
  // The announced record count is only checked for failure; reading stops at transfer-complete,
  // whatever the count said.
  if (!SendPacket(CommandPacket(kCmdTransferWaypoints)) || ReceiveRecords() < 0) return false;
  for (;;) {
    GarminPacket packet;
    if (!ReceivePacket(packet)) return false;
    if (packet.id == kPidTransferComplete) return true;
    if (packet.id != kPidWaypoint) {
      SetError("Protocol error: expected Pid_Wpt_Data, got pid %d", packet.id);
      return false;
    }
    GarminWaypoint w;
    if (!DecodeWaypoint(type, packet.data, w)) {
      SetError("Protocol error: short waypoint record (%d bytes)", static_cast<int>(packet.data.size()));
      return false;
    }
    waypoints.push_back(std::move(w));
  }
}

bool CGarminIO::RouteTypesSupported() {
  using C = GarminCapabilities;
  const int protocol = capabilities[C::kRouteProtocol];
  const int header_type = capabilities[C::kRouteHeaderType];
  const int point_type = capabilities[C::kRouteWaypointType];
  // Route protocol A200 or A201, header type D200 to D202, and a supported waypoint type are
  // required for both directions.
  if ((protocol != 200 && protocol != 201) || header_type < 200 || header_type > 202 ||
      !IsSupportedWaypointType(point_type)) {
    SetError("Route datatype not supported: A%d D%d D%d", protocol, header_type, point_type);
    return false;
  }
  return true;
}

bool CGarminIO::GetRoutes(std::vector<GarminRoute>& routes) {
  if (!RouteTypesSupported()) return false;
  using C = GarminCapabilities;
  const int header_type = capabilities[C::kRouteHeaderType];
  const int point_type = capabilities[C::kRouteWaypointType];
  if (!SendPacket(CommandPacket(kCmdTransferRoutes)) || ReceiveRecords() < 0) return false;
  GarminRoute* route = nullptr;
  for (;;) {
    GarminPacket packet;
    if (!ReceivePacket(packet)) return false;
    switch (packet.id) {
      case kPidTransferComplete:
        return true;
      case kPidRouteHeader:
        // Each header starts a new route, and later points go to this latest route.
        route = &routes.emplace_back();
        if (!DecodeRouteHeader(header_type, packet.data, route->name)) {
          SetError("Protocol error: short route header");
          return false;
        }
        break;
      case kPidRouteWaypoint:
      case kPidWaypoint: {
        GarminWaypoint w;
        if (!DecodeWaypoint(point_type, packet.data, w)) {
          SetError("Protocol error: short waypoint record (%d bytes)", static_cast<int>(packet.data.size()));
          return false;
        }
        // Points that come before any header go into a route with no name.
        if (!route) route = &routes.emplace_back();
        route->points.push_back(std::move(w));
        break;
      }
      // Link data between points is skipped.
      case kPidRouteLink:
        break;
      default:
        SetError("Protocol error: got pid %d", packet.id);
        return false;
    }
  }
}

bool CGarminIO::GetTracks(std::vector<GarminTrack>& tracks) {
  using C = GarminCapabilities;
  const int protocol = capabilities[C::kTrackProtocol];
  // Protocol 300 has no track headers, so its header type is taken as 0. Protocol 301 must report
  // one.
  const int header_type = protocol == 301 ? capabilities[C::kTrackHeaderType] : 0;
  const int point_type = capabilities[C::kTrackPointType];
  if ((protocol != 300 && protocol != 301) || !IsSupportedTrackTypes(point_type, header_type) ||
      (protocol == 301 && header_type == 0)) {
    SetError("Track datatype not supported: A%d Hdr:D%d Wpt:D%d", protocol, header_type, point_type);
    return false;
  }
  if (!SendPacket(CommandPacket(kCmdTransferTracks))) return false;
  const int total = ReceiveRecords();
  if (total < 0) return false;

  std::string name;
  GarminTrack current;
  const auto finish = [&] {
    if (static_cast<int>(current.points.size()) >= kMinTrackPoints) {
      current.name = name;
      tracks.push_back(std::move(current));
    }
    current = GarminTrack();
  };
  // Point types up to 302 carry their own new-track flag. Later types are split by time.
  const bool flagged = point_type <= 302;
  for (int done = 1;; ++done) {
    GarminPacket packet;
    if (!ReceivePacket(packet)) return false;
    // Progress is counted per packet, from 1, including the closing one, against the announced
    // total.
    if (Cancelled(done, total, "Track import canceled")) return false;
    if (packet.id == kPidTransferComplete) break;
    if (packet.id == kPidTrackHeader) {
      // The track under way is closed under its old name before the new header's name is read.
      finish();
      if (!DecodeTrackHeader(header_type, packet.data, name)) {
        SetError("Protocol error: short track header");
        return false;
      }
    } else if (packet.id == kPidTrackPoint) {
      GarminTrackPoint p;
      if (!DecodeTrackPoint(point_type, packet.data, p)) {
        SetError("Protocol error: short track point (%d bytes)", static_cast<int>(packet.data.size()));
        return false;
      }
      // For example, with the last time at 1000 and a new point at 4700, the 3700 s gap is over
      // 3600 and starts a new track. A time of 0 or an earlier time also splits, and checking the
      // earlier case first keeps the unsigned subtraction from wrapping.
      const bool split =
          flagged ? p.new_track
                  : !current.points.empty() &&
                        (p.time == 0 || p.time < current.points.back().time ||
                         p.time - current.points.back().time > kTrackPartitionSeconds);
      if (split) finish();
      current.points.push_back(p);
    } else {
      SetError("Protocol error: got pid %d", packet.id);
      return false;
    }
  }
  // The last track is closed here; like every other, it is kept only with at least kMinTrackPoints
  // points.
  finish();
  return true;
}

bool CGarminIO::SendAll(const std::vector<GarminPacket>& packets, uint16_t command) {
  // The count is narrowed to 16 bits; the closing packet carries the command the batch answers.
  if (!SendPacket(U16Packet(kPidRecords, static_cast<uint16_t>(packets.size())))) return false;
  for (const GarminPacket& p : packets)
    if (!SendPacket(p)) return false;
  return SendPacket(U16Packet(kPidTransferComplete, command));
}

bool CGarminIO::PutWaypoints(const std::vector<GarminWaypoint>& waypoints) {
  using C = GarminCapabilities;
  const int type = capabilities[C::kWaypointType];
  if (capabilities[C::kWaypointProtocol] != 100 || !IsSupportedWaypointType(type)) {
    SetError("Waypoint datatype not supported: A%d D%d", capabilities[C::kWaypointProtocol], type);
    return false;
  }
  std::vector<GarminPacket> marks, alarms;
  // All waypoints are encoded before any is sent, so an encoding failure sends nothing.
  for (const GarminWaypoint& w : waypoints) {
    GarminPacket& p = marks.emplace_back(GarminPacket{kPidWaypoint, {}});
    if (!EncodeWaypoint(type, w, p.data)) {
      SetError("Waypoint does not fit a packet: %s", w.ident.c_str());
      return false;
    }
  }
  if (!SendAll(marks, kCmdTransferWaypoints)) return false;

  const int proximity_type = capabilities[C::kProximityType];
  // Proximity alarms go as a second batch, only for waypoints that have the flag. Their type is
  // checked only when one exists, after the waypoints have already been sent.
  for (const GarminWaypoint& w : waypoints) {
    if (!w.proximity_alarm) continue;
    GarminPacket& p = alarms.emplace_back(GarminPacket{kPidProximityWaypoint, {}});
    if (!IsSupportedProximityType(proximity_type)) {
      SetError("Proximity alarm datatype not supported: %d", proximity_type);
      return false;
    }
    if (!EncodeProximityWaypoint(proximity_type, w, p.data)) {
      SetError("Waypoint does not fit a packet: %s", w.ident.c_str());
      return false;
    }
  }
  return alarms.empty() || SendAll(alarms, kCmdTransferProximity);
}

bool CGarminIO::PutRoutes(const std::vector<GarminRoute>& routes) {
  if (!RouteTypesSupported()) return false;
  using C = GarminCapabilities;
  const int protocol = capabilities[C::kRouteProtocol];
  const int header_type = capabilities[C::kRouteHeaderType];
  const int point_type = capabilities[C::kRouteWaypointType];
  GpsLogPrintf(this, "SendRoutesWaypoints");
  // Routes longer than the device takes are cut into pieces that share their joining point.
  const size_t limit = static_cast<size_t>(std::max(route_points, 2));
  std::vector<GarminRoute> pieces;
  for (const GarminRoute& route : routes) {
    size_t start = 0;
    int part = 0;
    do {
      GarminRoute& piece = pieces.emplace_back();
      // For example, 70 points with a limit of 30 give "R" with points 0 to 29, "R-1" with 29 to
      // 58 and "R-2" with 58 to 69. An empty route still gives one empty piece.
      piece.name = part == 0 ? route.name : vd::os::FormatC("%s-%d", route.name.c_str(), part);
      const size_t end = std::min(route.points.size(), start + limit);
      piece.points.assign(route.points.begin() + static_cast<ptrdiff_t>(start),
                          route.points.begin() + static_cast<ptrdiff_t>(end));
      start = end - 1;
      ++part;
      if (end == route.points.size()) break;
    } while (true);
  }

  std::vector<GarminPacket> packets;
  for (size_t i = 0; i < pieces.size(); ++i) {
    GarminPacket& header = packets.emplace_back(GarminPacket{kPidRouteHeader, {}});
    // Route numbers start at 1 and run across all pieces of all routes.
    if (!EncodeRouteHeader(header_type, static_cast<int>(i + 1), pieces[i].name, header.data)) {
      SetError("Route header does not fit a packet: %s", pieces[i].name.c_str());
      return false;
    }
    for (size_t k = 0; k < pieces[i].points.size(); ++k) {
      if (k > 0 && protocol == 201)
        packets.push_back({kPidRouteLink, std::vector<uint8_t>(kRouteLinkBytes, 0)});
      GarminPacket& p = packets.emplace_back(GarminPacket{kPidRouteWaypoint, {}});
      if (!EncodeWaypoint(point_type, pieces[i].points[k], p.data)) {
        SetError("Waypoint does not fit a packet: %s", pieces[i].points[k].ident.c_str());
        return false;
      }
    }
  }
  for (const GarminRoute& piece : pieces) GpsLogPrintf(this, "PutRoute: %s", piece.name.c_str());
  return SendAll(packets, kCmdTransferRoutes);
}

bool CGarminIO::PutTracks(const std::vector<GarminTrack>& tracks) {
  using C = GarminCapabilities;
  const int protocol = capabilities[C::kTrackProtocol];
  const int header_type = protocol == 301 ? capabilities[C::kTrackHeaderType] : 0;
  const int point_type = capabilities[C::kTrackPointType];
  if ((protocol != 300 && protocol != 301) || !IsSupportedTrackTypes(point_type, header_type) ||
      (protocol == 301 && header_type == 0)) {
    SetError("Track datatype not supported: A%d Hdr:D%d Wpt:D%d", protocol, header_type, point_type);
    return false;
  }
  GpsLogPrintf(this, "SendTracks");
  std::vector<GarminPacket> packets;
  for (size_t i = 0; i < tracks.size(); ++i) {
    // Empty tracks are skipped, but header indices still count them, since the index is the
    // track's place in the list.
    if (tracks[i].points.empty()) continue;
    if (protocol == 301) {
      GarminPacket& header = packets.emplace_back(GarminPacket{kPidTrackHeader, {}});
      EncodeTrackHeader(header_type, tracks[i].name, static_cast<int>(i), header.data);
    }
    std::vector<GarminTrackPoint> points = tracks[i].points;
    // Thins a copy, so the caller's tracks are untouched; the limit is raised to at least 2 by
    // ThinTrack.
    ThinTrack(points, track_points);
    for (size_t k = 0; k < points.size(); ++k) {
      // Only the first point of each track carries the new-track flag, so the device sees where
      // each track begins.
      points[k].new_track = k == 0;
      GarminPacket& p = packets.emplace_back(GarminPacket{kPidTrackPoint, {}});
      EncodeTrackPoint(point_type, points[k], p.data);
    }
  }
  // The total includes the header packets, and progress is checked before each packet is sent.
  const int total = static_cast<int>(packets.size());
  if (!SendPacket(U16Packet(kPidRecords, static_cast<uint16_t>(total)))) return false;
  for (int i = 0; i < total; ++i) {
    if (Cancelled(i + 1, total, "Track export canceled")) return false;
    if (!SendPacket(packets[static_cast<size_t>(i)])) return false;
  }
  return SendPacket(U16Packet(kPidTransferComplete, kCmdTransferTracks));
}

void CGarminIO::StartLivePosition() {
  // Does nothing while the thread is running.
  if (thread_.joinable()) return;
  GpsLogPrintf(this, "StartPVT");
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void CGarminIO::StopLivePosition() {
  if (!thread_.joinable()) return;
  GpsLogPrintf(this, "StopPVT");
  thread_.request_stop();
  thread_.join();
  // Leaves an empty thread object behind, so joinable reports not running and StartLivePosition
  // can start again.
  thread_ = std::jthread();
  // Sent from the calling thread after the join, and only to devices using PVT protocol 800, the
  // only ones Run starts.
  if (capabilities[GarminCapabilities::kPvtProtocol] == 800) SendPacket(CommandPacket(kCmdStopPvt));
}

void CGarminIO::Run(std::stop_token stop) {
  on_live_thread = true;
  // Points to this thread's own stop token, which lives until Run returns.
  live_stop = &stop;
  GpsLogPrintf(this, "Garmin_input_thread: Starting thread");
  // A false Sleep means a stop was requested during the wait.
  if (!clock_->Sleep(kStartDelayMs, stop)) return;
  if (!Identify()) {
    if (!clock_->Sleep(kStartDelayMs, stop)) return;
    record_.valid = 0;
    // Keeps any status SetError already wrote during Identify; otherwise a generic text is used.
    if (!record_.status) record_.status = "Communication failure";
    PostNotice(kGpsNoticeFailure);
    return;
  }
  // Only the D800 position data is decoded, so any other device ends the thread at once.
  if (capabilities[GarminCapabilities::kPvtProtocol] != 800) {
    record_.valid = 0;
    SetError("This Garmin does not support D800 protocol: use NMEA setting");
    PostNotice(kGpsNoticeFailure);
    return;
  }
  record_.precision = 0;
  record_.time = 0;
  SendPacket(CommandPacket(kCmdStartPvt));
  int quiet = 0;
  while (!stop.stop_requested()) {
    GarminPacket packet;
    if (!ReceivePacket(packet)) {
      // A failed receive after a stop request is not counted as silence.
      if (stop.stop_requested()) return;
      GpsLogPrintf(this, "Garmin_input_thread: timeout_count=%d", ++quiet);
      if (quiet > kMaxQuietReceives) {
        record_.valid = 0;
        record_.status = "No Position";
        PostNotice(kGpsNoticeFailure);
        return;
      }
      continue;
    }
    GarminPvt pvt;
    // Other packets and undecodable positions are logged and skipped, and they do not reset the
    // silence count.
    if (packet.id != kPidPvt || !DecodePvt(packet.data, pvt)) {
      GpsLogPrintf(this, "Garmin_input_thread: Got packet id %d", packet.id);
      continue;
    }
    quiet = 0;
    ApplyPvt(pvt, record_);
    GpsLogPrintf(this, "Garmin_input_thread: PVT, status=%s", record_.status);
    PostNotice(kGpsNoticeFix);
  }
}

const std::vector<GarminDeviceRow>& GarminDeviceTable() {
  // Generated at build time from garmin_product_capabilities.txt, ascending product id.
  static const std::vector<GarminDeviceRow> table{
#include "garmin_device_table.inc"
  };
  return table;
}
