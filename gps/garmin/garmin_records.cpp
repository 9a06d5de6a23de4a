/*
 * Converts the records a receiver exchanges (waypoints, proximity waypoints, route headers, track
 * points and headers, position-velocity-time records) between program fields and their byte
 * layouts. On the program side, text is UTF-8, positions are degrees, symbols are small indexes
 * and times are 1970-based; on the wire, text is code page 1252, positions are semicircles,
 * symbols are device codes and times are counted from kDeviceEpoch1970. ParseProtocolArray fills
 * the capability slots whose type numbers callers then pass to the Encode and Decode functions.
 * Writing goes through PacketWriter and reading through PacketReader, and the functions return the
 * writer's or reader's ok() so short data shows up as failure. ApplyPvt turns a decoded position
 * record into the program's position info.
 */
#include "gps/garmin/garmin_records.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gps/packet_name.h"
#include "platform/os/codepage.h"
#include "platform/os/numbers.h"

namespace {

// 2^31 semicircles span 180 degrees, so 90 degrees becomes 1073741824.
constexpr double kSemicirclesPerDegree = 2147483648.0 / 180.0;
constexpr double kDegreesPerRadian = 57.29577951308238;
constexpr double kKnotsPerMetreSecond = 1.9438444924406046;
// Written into float fields the program holds no value for; ReadProximity turns it back into 0.
constexpr float kUnknownFloat = 1.0e25f;
// On reading, both this and kNoTimeToo mean no time, but only this value is ever written.
constexpr uint32_t kNoTime = 0xFFFFFFFF;
constexpr uint32_t kNoTimeToo = 0x7FFFFFFF;
constexpr uint8_t kNoCadence = 255;
constexpr size_t kLongTextLimit = 51;  // ident and comment of the variable-length types

// Indexed by program symbol 0 to 15. Several entries share kDotSymbol, so ProgramSymbol returns
// the first match: program symbol 5 writes 18, which reads back as 0.
constexpr uint16_t kSymbolTable[16] = {18, 10, 8, 170, 7, 18, 0, 19, 18, 14, 18, 151, 18, 171, 156, 18};
constexpr uint16_t kDotSymbol = 18;
// Display values of types 104 and 155 as the program's modes.
constexpr int kDeviceDisplayModes[6] = {1, 1, 1, 0, 1, 2};

// Degrees are clamped to the half-open range, scaled and rounded to the nearest unit, so -180
// gives -2147483648.
int32_t ToSemicircles(double degrees) {
  return static_cast<int32_t>(std::lround(std::clamp(degrees, -180.0, 180.0 - 1e-9) *
                                          kSemicirclesPerDegree));
}
double FromSemicircles(int32_t s) { return s / kSemicirclesPerDegree; }

void WritePosition(PacketWriter& w, double lat, double lon) {
  w.I32(ToSemicircles(lat)).I32(ToSemicircles(lon));
}
void ReadPosition(PacketReader& r, double& lat, double& lon) {
  lat = FromSemicircles(r.I32());
  lon = FromSemicircles(r.I32());
}

// The text is truncated after conversion, so the limit counts code-page bytes, one per character.
std::string WireText(const std::string& utf8, size_t limit) {
  std::string bytes = vd::os::Utf8ToCp1252(utf8);
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}
std::string ProgramText(const std::string& bytes) { return vd::os::Cp1252ToUtf8(bytes); }
// A fixed-width field with its trailing blanks dropped.
std::string TrimmedText(const std::string& bytes) {
  // An empty or all-blank field gives npos and yields an empty string; only blanks are dropped.
  const size_t end = bytes.find_last_not_of(' ');
  return ProgramText(end == std::string::npos ? std::string() : bytes.substr(0, end + 1));
}

// Values outside 1 to 10000, including kUnknownFloat and NaN (every comparison with it is false),
// read as 0, meaning no distance.
float ReadProximity(float distance) {
  return distance >= 1.0f && distance <= 10000.0f ? distance : 0.0f;
}

int ModeFromDevice(int value) {
  return value >= 0 && value < 6 ? kDeviceDisplayModes[value] : 0;
}
// A mode absent from the table writes 0, which reads back as mode 1.
uint8_t ModeToDevice(int mode) {
  for (int i = 0; i < 6; ++i)
    if (kDeviceDisplayModes[i] == mode) return static_cast<uint8_t>(i);
  return 0;
}
// Used by the types that carry the mode as it is; values outside 0 to 2 become 0.
int DirectMode(int value) { return value >= 0 && value <= 2 ? value : 0; }

// The fields every fixed-width type starts with: ident, position, an unused word, comment.
void WriteBase(PacketWriter& w, const GarminWaypoint& p) {
  // The ident is cut to 6 bytes and the comment to 40. ReadBase skips the zero word written
  // between them.
  w.Fixed(WireText(p.ident, 6), 6);
  WritePosition(w, p.lat, p.lon);
  w.U32(0).Fixed(WireText(p.comment, 40), 40);
}
void ReadBase(PacketReader& r, GarminWaypoint& p) {
  p.ident = TrimmedText(r.Fixed(6));
  ReadPosition(r, p.lat, p.lon);
  r.Skip(4);
  p.comment = TrimmedText(r.Fixed(40));
}

// Types 108 to 110 share all but their first byte, the display/colour byte and the fields
// between the country code and the texts.
void WriteLong(int type, PacketWriter& w, const GarminWaypoint& p) {
  // Type 108 holds the mode in its own byte. Types 109 and 110 pack it into bits 5 and 6 above
  // 0x1F: mode 2 gives 0x5F, and (0x5F >> 5) & 3 reads back 2.
  if (type == 108) {
    w.U8(0).U8(0xFF).U8(static_cast<uint8_t>(DirectMode(p.display))).U8(0x60);
  } else {
    w.U8(1).U8(0).U8(static_cast<uint8_t>(0x1F | DirectMode(p.display) << 5))
        .U8(type == 109 ? 0x70 : 0x80);
  }
  // The 6 zero bytes and the 12 0xFF bytes make up the 18 bytes ReadLong skips after the symbol.
  w.U16(DeviceSymbol(p.symbol)).Zeros(6).Fixed("", 12, '\xFF');
  WritePosition(w, p.lat, p.lon);
  // A zero distance is written as kUnknownFloat, which ReadProximity turns back into 0. ReadLong
  // skips the first two floats as 8 bytes.
  w.F32(kUnknownFloat).F32(kUnknownFloat).F32(p.proximity > 0 ? p.proximity : kUnknownFloat);
  w.Fixed("", 2).Fixed("", 2);
  // Type 109 adds a 4-byte time, and type 110 adds 4 + 4 + 2 = 10 more bytes. ReadLong skips the
  // same counts, so the two functions must change together.
  if (type >= 109) w.U32(kNoTime);
  if (type == 110) w.F32(kUnknownFloat).U32(kNoTime).U16(0);
  // Of the six strings written, ReadLong reads only the first two and ignores the rest.
  w.CString(WireText(p.ident, kLongTextLimit)).CString(WireText(p.comment, kLongTextLimit));
  w.CString("").CString("").CString("").CString("");
}
void ReadLong(int type, PacketReader& r, GarminWaypoint& p) {
  if (type == 108) {
    r.Skip(2);
    p.display = DirectMode(r.U8());
    r.Skip(1);
  } else {
    r.Skip(2);
    p.display = DirectMode((r.U8() >> 5) & 3);
    r.Skip(1);
  }
  p.symbol = ProgramSymbol(r.U16());
  // 6 zero bytes plus the 12-byte field that WriteLong fills.
  r.Skip(18);
  ReadPosition(r, p.lat, p.lon);
  r.Skip(8);
  p.proximity = ReadProximity(r.F32());
  r.Skip(4);
  if (type >= 109) r.Skip(4);
  if (type == 110) r.Skip(10);
  p.ident = ProgramText(r.CString());
  p.comment = ProgramText(r.CString());
}

// Types 152 to 155: the base, the distance, then place fields the program does not keep.
void WritePlace(int type, PacketWriter& w, const GarminWaypoint& p) {
  WriteBase(w, p);
  // After the distance come 30 + 24 + 2 + 2 + 2 + 1 + 1 = 62 bytes, the total ReadPlace skips. The
  // distance is written as it is, so 0 stays 0.
  w.F32(p.proximity).Fixed("", 30).Fixed("", 24).Fixed("", 2).I16(0).Fixed("", 2).U8(0).U8(0);
  if (type >= 154) w.U16(DeviceSymbol(p.symbol));
  if (type == 155) w.U8(ModeToDevice(p.display));
}
void ReadPlace(int type, PacketReader& r, GarminWaypoint& p) {
  ReadBase(r, p);
  p.proximity = ReadProximity(r.F32());
  r.Skip(30 + 24 + 2 + 2 + 2 + 1 + 1);
  if (type >= 154) p.symbol = ProgramSymbol(r.U16());
  if (type == 155) p.display = ModeFromDevice(r.U8());
}

void Log(const std::function<void(const std::string&)>& log, const std::string& text) {
  if (log) log(text);
}

// Route names of types 201 and 202: letters, digits, '-' and blank, upper case, at most width
// characters, trailing blanks dropped.
std::string RouteText(const std::string& text, int width) {
  // One extra byte beyond width; the result's length comes from TrimPacketName, not from a
  // terminator.
  std::vector<char> buffer(static_cast<size_t>(width) + 1);
  CopyPacketName(buffer.data(), width, text, "- ", true, true);
  const int n = TrimPacketName(buffer.data(), width);
  return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace

// Rows whose product matches and whose lowest_version does not exceed version all apply in turn,
// so the last such row in table wins. When no row matches, caps is left untouched and false is
// returned.
bool LookupDeviceCapabilities(uint16_t product_id, uint16_t version,
                              const std::vector<GarminDeviceRow>& table, GarminCapabilities& caps) {
  bool found = false;
  for (const GarminDeviceRow& row : table) {
    if (row.product_id != product_id || row.lowest_version > version) continue;
    caps = row.caps;
    found = true;
  }
  return found;
}

// The array is a run of 3-byte entries: a tag byte and a U16 number. A trailing entry shorter than
// 3 bytes is ignored. For example, A201 D202 D110 D210 stores 202 as the route header, 110 as the
// route waypoint and 210 as the link type.
void ParseProtocolArray(const std::vector<uint8_t>& data, GarminCapabilities& caps,
                        const std::function<void(const std::string&)>& log) {
  using C = GarminCapabilities;
  PacketReader r(data);
  int app = 0;
  int types_seen = 0;
  // The slots an application fills with the data types that follow it, in order.
  std::vector<C::Slot> app_slots;
  // P and L entries end the current application, so any D entry after them is logged as
  // unexpected.
  while (r.remaining() >= 3) {
    const char tag = static_cast<char>(r.U8());
    const uint16_t n = r.U16();
    if (tag == 'P' || tag == 'L') {
      caps[tag == 'P' ? C::kPhysical : C::kLink] = n;
      Log(log, vd::os::FormatC("Caps: %c%d", tag, n));
      app = 0;
      app_slots.clear();
    } else if (tag == 'A') {
      Log(log, vd::os::FormatC("Caps: A%d", n));
      // An A0 entry leaves app at 0, so the D entries after it are logged as unexpected rather
      // than stored.
      app = n;
      types_seen = 0;
      app_slots.clear();
      C::Slot protocol_slot = C::kSlotCount;
      // Applications 10 and 11, and unknown numbers, get no slots, so the D entries after them are
      // logged but stored nowhere.
      switch (n) {
        case 10: case 11: protocol_slot = C::kCommand; break;
        case 100: protocol_slot = C::kWaypointProtocol; app_slots = {C::kWaypointType}; break;
        case 200:
          protocol_slot = C::kRouteProtocol;
          app_slots = {C::kRouteHeaderType, C::kRouteWaypointType};
          break;
        case 201:
          protocol_slot = C::kRouteProtocol;
          app_slots = {C::kRouteHeaderType, C::kRouteWaypointType, C::kRouteLinkType};
          break;
        case 300: protocol_slot = C::kTrackProtocol; app_slots = {C::kTrackPointType}; break;
        case 301: case 302:
          protocol_slot = C::kTrackProtocol;
          app_slots = {C::kTrackHeaderType, C::kTrackPointType};
          break;
        case 400: protocol_slot = C::kProximityProtocol; app_slots = {C::kProximityType}; break;
        case 500: protocol_slot = C::kAlmanacProtocol; app_slots = {C::kAlmanacType}; break;
        case 600: protocol_slot = C::kDateTimeProtocol; app_slots = {C::kDateTimeType}; break;
        case 700: protocol_slot = C::kPositionProtocol; app_slots = {C::kPositionType}; break;
        case 800: protocol_slot = C::kPvtProtocol; app_slots = {C::kPvtType}; break;
        default: Log(log, "Unknown app"); break;
      }
      // Application 302 is stored as 301.
      if (protocol_slot != C::kSlotCount) caps[protocol_slot] = n == 302 ? 301 : n;
    } else if (tag == 'D' && app != 0) {
      Log(log, vd::os::FormatC("Caps: A%d D%d", app, n));
      // D entries beyond the application's slots are logged and counted, but not stored.
      if (types_seen < static_cast<int>(app_slots.size())) caps[app_slots[types_seen]] = n;
      ++types_seen;
    } else {
      Log(log, vd::os::FormatC("Unexpected: %c%d", tag, n));
    }
  }
}

uint16_t DeviceSymbol(int program_symbol) {
  // Symbols outside 0 to 15 become the dot symbol; ProgramSymbol maps device codes missing from
  // the table to 0.
  return program_symbol >= 0 && program_symbol < 16 ? kSymbolTable[program_symbol] : kDotSymbol;
}

int ProgramSymbol(uint16_t device_symbol) {
  for (int i = 0; i < 16; ++i)
    if (kSymbolTable[i] == device_symbol) return i;
  return 0;
}

bool IsSupportedWaypointType(int type) {
  // Matches exactly the cases that EncodeWaypoint and DecodeWaypoint handle.
  return (type >= 100 && type <= 110) || type == 152 || type == 154 || type == 155;
}

bool IsSupportedProximityType(int type) {
  switch (type) {
    // Types 400 and 403 go through EncodeProximityWaypoint as 100 and 103 followed by a distance.
    // The others already carry a distance in their own layout.
    case 101: case 102: case 104: case 107: case 108: case 109: case 110: case 400: case 403:
      return true;
    default:
      return false;
  }
}

bool HasSixCharacterNames(int type) {
  // These types hold the ident in the 6-byte field of WriteBase; the rest take up to
  // kLongTextLimit bytes.
  return (type >= 100 && type <= 104) || type == 107 || type == 152 || type == 154 || type == 155;
}

// out is cleared first, so a false result leaves only a partial record. Types 101, 102, 104 and
// 107 write the distance as it is, unlike WriteLong.
bool EncodeWaypoint(int type, const GarminWaypoint& p, std::vector<uint8_t>& out) {
  out.clear();
  PacketWriter w(out);
  switch (type) {
    case 100: WriteBase(w, p); break;
    // Only type 101 and types 103 and 107 write the symbol as a single byte; every table value
    // fits in one.
    case 101: WriteBase(w, p); w.F32(p.proximity).U8(static_cast<uint8_t>(DeviceSymbol(p.symbol))); break;
    case 102: WriteBase(w, p); w.F32(p.proximity).U16(DeviceSymbol(p.symbol)); break;
    case 103:
      WriteBase(w, p);
      w.U8(static_cast<uint8_t>(DeviceSymbol(p.symbol))).U8(static_cast<uint8_t>(DirectMode(p.display)));
      break;
    case 104:
      WriteBase(w, p);
      w.F32(p.proximity).U16(DeviceSymbol(p.symbol)).U8(ModeToDevice(p.display));
      break;
    case 105:
      WritePosition(w, p.lat, p.lon);
      w.U16(DeviceSymbol(p.symbol)).CString(WireText(p.ident, kLongTextLimit));
      break;
    case 106:
      // These 14 bytes are what DecodeWaypoint skips before the position. The empty string written
      // after the ident is never read back.
      w.U8(0).Zeros(13);
      WritePosition(w, p.lat, p.lon);
      w.U16(DeviceSymbol(p.symbol)).CString(WireText(p.ident, kLongTextLimit)).CString("");
      break;
    case 107:
      WriteBase(w, p);
      w.U8(static_cast<uint8_t>(DeviceSymbol(p.symbol))).U8(static_cast<uint8_t>(DirectMode(p.display)));
      // The trailing zero byte is the one DecodeWaypoint skips as colour.
      w.F32(p.proximity).U8(0);
      break;
    case 108: case 109: case 110: WriteLong(type, w, p); break;
    case 152: case 154: case 155: WritePlace(type, w, p); break;
    default: return false;
  }
  return w.ok();
}

bool DecodeWaypoint(int type, const std::vector<uint8_t>& data, GarminWaypoint& p) {
  // The record is reset, so fields a type lacks keep their defaults.
  p = GarminWaypoint();
  PacketReader r(data);
  switch (type) {
    case 100: ReadBase(r, p); break;
    case 101: ReadBase(r, p); p.proximity = ReadProximity(r.F32()); p.symbol = ProgramSymbol(r.U8()); break;
    case 102: ReadBase(r, p); p.proximity = ReadProximity(r.F32()); p.symbol = ProgramSymbol(r.U16()); break;
    case 103:
      ReadBase(r, p);
      p.symbol = ProgramSymbol(r.U8());
      p.display = DirectMode(r.U8());
      break;
    case 104:
      ReadBase(r, p);
      p.proximity = ReadProximity(r.F32());
      p.symbol = ProgramSymbol(r.U16());
      p.display = ModeFromDevice(r.U8());
      break;
    case 105:
      ReadPosition(r, p.lat, p.lon);
      p.symbol = ProgramSymbol(r.U16());
      p.ident = ProgramText(r.CString());
      break;
    case 106:
      r.Skip(14);
      ReadPosition(r, p.lat, p.lon);
      p.symbol = ProgramSymbol(r.U16());
      p.ident = ProgramText(r.CString());
      break;
    case 107:
      ReadBase(r, p);
      p.symbol = ProgramSymbol(r.U8());
      p.display = DirectMode(r.U8());
      p.proximity = ReadProximity(r.F32());
      r.Skip(1);  // colour
      break;
    case 108: case 109: case 110: ReadLong(type, r, p); break;
    case 152: case 154: case 155: ReadPlace(type, r, p); break;
    default: return false;
  }
  return r.ok();
}

bool EncodeProximityWaypoint(int type, const GarminWaypoint& p, std::vector<uint8_t>& out) {
  // Types 400 and 403 are encoded as types 100 and 103, and then the distance float is written
  // through a second writer on the same buffer.
  if (type != 400 && type != 403) return IsSupportedProximityType(type) && EncodeWaypoint(type, p, out);
  if (!EncodeWaypoint(type - 300, p, out)) return false;
  PacketWriter w(out);
  w.F32(p.proximity);
  return w.ok();
}

bool EncodeRouteHeader(int type, int number, const std::string& name, std::vector<uint8_t>& out) {
  out.clear();
  PacketWriter w(out);
  switch (type) {
    // The number is cast to a byte, so only values 0 to 255 survive.
    case 200: w.U8(static_cast<uint8_t>(number)); break;
    case 201:
      // The name and number are joined, for example "TRIP" and 3 become "TRIP3", then filtered by
      // RouteText and padded with NUL bytes to 20.
      w.U8(static_cast<uint8_t>(number))
          .Fixed(RouteText(vd::os::FormatC("%s%d", name.c_str(), number), 20), 20, '\0');
      break;
    case 202: w.CString(RouteText(name, 100)); break;
    default: return false;
  }
  return w.ok();
}

bool DecodeRouteHeader(int type, const std::vector<uint8_t>& data, std::string& name) {
  PacketReader r(data);
  switch (type) {
    // Type 200 carries only a number, so the name is built from it, as in "Route 7". An unknown
    // type returns false and leaves name unchanged.
    case 200: name = vd::os::FormatC("Route %d", r.U8()); break;
    case 201: r.Skip(1); name = TrimmedText(r.Fixed(20)); break;
    case 202: name = ProgramText(r.CString()); break;
    default: return false;
  }
  return r.ok();
}

bool IsSupportedTrackTypes(int point_type, int header_type) {
  // A header_type of 0 means a track without a header record.
  return point_type >= 300 && point_type <= 304 &&
         (header_type == 0 || (header_type >= 310 && header_type <= 312));
}

bool EncodeTrackPoint(int type, const GarminTrackPoint& p, std::vector<uint8_t>& out) {
  out.clear();
  PacketWriter w(out);
  WritePosition(w, p.lat, p.lon);
  // Type 300 always writes a zero time. The other types write the device's seconds, with program
  // time 0 meaning no time.
  if (type == 300)
    w.U32(0);
  else
    w.U32(p.time == 0 ? kNoTime : static_cast<uint32_t>(p.time - kDeviceEpoch1970));
  switch (type) {
    case 300: w.U8(p.new_track); break;
    case 301: w.F32(p.altitude).F32(p.depth).U8(p.new_track); break;
    case 302: w.F32(p.altitude).F32(p.depth).F32(kUnknownFloat).U8(p.new_track); break;
    // The 3 zero bytes after the heart rate are never read back.
    case 303: w.F32(p.altitude).U8(static_cast<uint8_t>(p.heart_rate)).Zeros(3); break;
    case 304:
      w.F32(p.altitude).F32(kUnknownFloat).U8(static_cast<uint8_t>(p.heart_rate));
      // A negative cadence is written as kNoCadence with a zero flag byte; DecodeTrackPoint keeps
      // a cadence only when the flag is non-zero and the value is not kNoCadence.
      w.U8(p.cadence < 0 ? kNoCadence : static_cast<uint8_t>(p.cadence)).U8(p.cadence >= 0).U8(0);
      break;
    default: return false;
  }
  return w.ok();
}

bool DecodeTrackPoint(int type, const std::vector<uint8_t>& data, GarminTrackPoint& p) {
  p = GarminTrackPoint();
  PacketReader r(data);
  ReadPosition(r, p.lat, p.lon);
  const uint32_t time = r.U32();
  // Both no-time values give 0; any other value is shifted by kDeviceEpoch1970 back to program
  // time.
  p.time = time == kNoTime || time == kNoTimeToo ? 0 : time + static_cast<uint32_t>(kDeviceEpoch1970);
  switch (type) {
    case 300: p.new_track = r.U8() != 0; break;
    case 301: p.altitude = r.F32(); p.depth = r.F32(); p.new_track = r.U8() != 0; break;
    case 302:
      p.altitude = r.F32();
      p.depth = r.F32();
      // Skips the float that EncodeTrackPoint writes as kUnknownFloat.
      r.Skip(4);
      p.new_track = r.U8() != 0;
      break;
    case 303: p.altitude = r.F32(); p.heart_rate = r.U8(); break;
    case 304: {
      p.altitude = r.F32();
      r.Skip(4);
      p.heart_rate = r.U8();
      const uint8_t cadence = r.U8();
      if (r.U8() != 0 && cadence != kNoCadence) p.cadence = cadence;
      break;
    }
    default: return false;
  }
  return r.ok();
}

bool EncodeTrackHeader(int type, const std::string& name, int index, std::vector<uint8_t>& out) {
  out.clear();
  PacketWriter w(out);
  if (type == 311) {
    // Type 311 carries only an index, which DecodeTrackHeader turns into "Track N".
    w.U16(static_cast<uint16_t>(index));
  } else if (type == 310 || type == 312) {
    std::vector<char> buffer(51);
    // The name is limited to 50 characters after filtering and trimming, and it follows the two
    // bytes that DecodeTrackHeader skips.
    CopyPacketName(buffer.data(), 50, name, " -+~", false, true);
    const int n = TrimPacketName(buffer.data(), 50);
    w.U8(1).U8(0xFF).CString(std::string_view(buffer.data(), static_cast<size_t>(n)));
  } else {
    return false;
  }
  return w.ok();
}

bool DecodeTrackHeader(int type, const std::vector<uint8_t>& data, std::string& name) {
  PacketReader r(data);
  if (type == 311) {
    name = vd::os::FormatC("Track %d", r.U16());
  } else if (type == 310 || type == 312) {
    r.Skip(2);
    name = ProgramText(r.CString());
  } else {
    return false;
  }
  return r.ok();
}

std::vector<uint8_t> EncodePvt(const GarminPvt& pvt) {
  std::vector<uint8_t> out;
  // The field order must match DecodePvt exactly. The writer's ok() is not checked.
  PacketWriter(out)
      .F32(pvt.altitude).F32(pvt.epe).F32(pvt.eph).F32(pvt.epv).I16(pvt.fix)
      .F64(pvt.time_of_week).F64(pvt.lat_radians).F64(pvt.lon_radians)
      .F32(pvt.east).F32(pvt.north).F32(pvt.up).F32(pvt.msl_height)
      .I16(pvt.leap_seconds).I32(pvt.week_days);
  return out;
}

// pvt is not reset, so its contents count only when true is returned.
bool DecodePvt(const std::vector<uint8_t>& data, GarminPvt& pvt) {
  PacketReader r(data);
  pvt.altitude = r.F32();
  pvt.epe = r.F32();
  pvt.eph = r.F32();
  pvt.epv = r.F32();
  pvt.fix = r.I16();
  pvt.time_of_week = r.F64();
  pvt.lat_radians = r.F64();
  pvt.lon_radians = r.F64();
  pvt.east = r.F32();
  pvt.north = r.F32();
  pvt.up = r.F32();
  pvt.msl_height = r.F32();
  pvt.leap_seconds = r.I16();
  pvt.week_days = r.I32();
  return r.ok();
}

namespace {

constexpr double kSecondsPerWeek = 7 * 86400.0;

// A value a receiver sent as a double, as a float; 0 when it is not a finite float (a garbled
// record).
float FiniteFloat(double value) {
  // NaN, infinities and magnitudes beyond the float range become 0.
  return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max()
             ? static_cast<float>(value)
             : 0.0f;
}

}  // namespace

void ApplyPvt(const GarminPvt& pvt, GPS_position_info& record) {
  // A time of week outside the week (a garbled record) gives no time.
  record.time = 0;
  if (pvt.time_of_week >= 0.0 && pvt.time_of_week <= kSecondsPerWeek) {
    // For example, time of week 3600.7, week_days 2 and leap_seconds 18 give 3600 + 172800 - 18 =
    // 176382 seconds, plus kDeviceEpoch1970. Results outside 1 to INT32_MAX leave the time at 0.
    const int64_t time = static_cast<int64_t>(std::floor(pvt.time_of_week)) +
                         int64_t{pvt.week_days} * 86400 - pvt.leap_seconds + kDeviceEpoch1970;
    if (time > 0 && time <= std::numeric_limits<int32_t>::max())
      record.time = static_cast<int32_t>(time);
  }
  record.valid = 1;
  // Fix 0 and any value not listed mark the record invalid; 2 through 5 keep it valid.
  switch (pvt.fix) {
    case 0: record.valid = 0; record.status = "GPS failed integrity check"; break;
    case 2: record.status = "2D fix only"; break;
    case 3: case 4: record.status = "OK"; break;
    case 5: record.status = "OK differential"; break;
    default: record.valid = 0; record.status = "Fix unavailable"; break;
  }
  // A position off the globe is no fix, whatever the record says; the last one is kept.
  const double lat = pvt.lat_radians * kDegreesPerRadian;
  const double lon = pvt.lon_radians * kDegreesPerRadian;
  // NaN fails both comparisons and counts as off the globe.
  if (std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0) {
    record.position = GeoPoint{lat, lon};
  } else if (record.valid) {
    record.valid = 0;
    record.status = "Fix unavailable";
  }
  // The east and north components are metres per second: 3 and 4 give 5 m/s, about 9.72 knots, at
  // a course of atan2(3, 4) = 36.87 degrees.
  const float speed = FiniteFloat(std::hypot(pvt.east, pvt.north) * kKnotsPerMetreSecond);
  // With no speed the course is 0. Negative angles are moved into 0 to 360, so due west gives -90
  // and then 270.
  double course = speed > 0.0f ? std::atan2(pvt.east, pvt.north) * kDegreesPerRadian : 0.0;
  if (course < 0) course += 360.0;
  record.speed = speed;
  record.course = static_cast<float>(course);
  record.variation = 0.0f;
  record.precision = pvt.eph;
  // The reported altitude is the sum of the altitude field and msl_height.
  record.altitude = pvt.altitude + pvt.msl_height;
}
