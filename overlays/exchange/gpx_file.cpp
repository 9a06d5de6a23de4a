/*
 * Writes overlay marks, routes and tracks as one GPX 1.1 document string and reads them back from
 * a parsed XML tree. MakeGpxDocument writes in three passes: exportable marks, then routes with
 * their points, then tracks. Each route and track carries its line style in the xstyle extension,
 * and a mark's alarm radius goes in the Garmin proximity extension. ReadGpx walks the root's
 * children in file order. Each object it makes gets one reference and is appended to the list,
 * with a route ahead of its points. Ids round-trip through "src" as kIdPrefix followed by hex, and
 * progress is counted in units that UnitsOf sums beforehand.
 */
#include "overlays/exchange/gpx_file.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/app_common.h"
#include "core/iso_time.h"
#include "core/program_version.h"
#include "core/xml_node.h"
#include "core/xml_writer.h"
#include "geodesy/longitude.h"
#include "overlays/exchange/gpx_xml_check.h"
#include "overlays/category.h"
#include "overlays/icon_library.h"
#include "overlays/obj_route.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/numbers.h"

namespace {

using vd::os::FormatC;

// ParseIdText looks for this anywhere in a "src" text; ReadMark keeps a src without it in the
// comment as "Source: ...".
constexpr char kIdPrefix[] = "vdid:";
// Widths indexed by thickness 0..3. ReadLineStyle maps a width back with thresholds 1.5, 3 and 7,
// so 1, 2, 4 and 10 each return to their own index.
constexpr std::array<int, 4> kLineWidths = {1, 2, 4, 10};
// Indexed by line_style; reading matches these in any case.
constexpr std::array<const char*, 5> kPatternNames = {"Solid", "Dash", "Dot", "DashDot",
                                                      "DashDotDot"};
// Transparency counts fifths: opacity is (5 - transparency) * 0.2, so 0 writes 1.0 and 4 writes
// 0.2.
constexpr int kMaxTransparency = 4;

// The element with the text made safe; the element writer picks CDATA where needed.
void Element(std::string& out, std::string_view name, std::string_view text) {
  XmlWriteElement(out, name, XmlSafeText(text));
}

std::string IdText(COstrelObject& object) {
  // Uppercase hex without leading zeros: id 0x1A2B gives "vdid:1A2B".
  return FormatC("%s%llX", kIdPrefix, static_cast<unsigned long long>(object.GetUniqueId()));
}

// 0x00BBGGRR as "rrggbb".
std::string RgbText(uint32_t colour) {
  // Example: 0x00332211 gives "112233".
  return FormatC("%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// "rrggbb" (an optional '#' before it) as 0x00BBGGRR; false when it holds no hex number.
bool ParseRgb(std::string_view text, uint32_t& colour) {
  if (text.starts_with('#')) text.remove_prefix(1);
  int64_t rgb = 0;
  size_t used = 0;
  // Only the first six characters are parsed, in base 16.
  if (!vd::os::ParseInt64(text.substr(0, 6), rgb, 16, &used) || rgb < 0) return false;
  const auto value = static_cast<uint32_t>(rgb);
  // Swaps the outer bytes: "112233" reads as 0x112233 and is stored as 0x00332211.
  colour = (value >> 16 & 0xFF) | (value & 0xFF00) | (value & 0xFF) << 16;
  return true;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The number a child element holds, read whole (the import's check refused the file
// otherwise); false when there is no such child or it is empty.
bool ChildNumber(const CXmlNode& node, std::string_view name, double& out) {
  std::string text;
  double value = 0.0;
  if (!GetChildText(node, name, text) || !vd::os::ParseWholeDouble(text, value) ||
      !std::isfinite(value)) {
    return false;
  }
  out = value;
  return true;
}

int16_t ClampToInt16(double value) {
  // Negative values become 0 and values above 32767 become 32767; the conversion drops any
  // fraction.
  return static_cast<int16_t>(std::clamp(value, 0.0, double{std::numeric_limits<int16_t>::max()}));
}

// The element at a path of child names below node, or null.
const CXmlNode* FindPath(const CXmlNode& node, std::initializer_list<std::string_view> path) {
  const CXmlNode* at = &node;
  for (std::string_view name : path) {
    at = FindChildElement(*at, name);
    if (!at) return nullptr;
  }
  return at;
}

// The id of a "src" text of the form "vdid:<hex>".
bool ParseIdText(std::string_view text, uint64_t& id) {
  const size_t start = text.find(kIdPrefix);
  if (start == std::string_view::npos) return false;
  // sizeof counts the terminating NUL, hence the -1. Anything before the prefix is ignored, so "x
  // vdid:1F" gives 0x1F.
  text.remove_prefix(start + sizeof(kIdPrefix) - 1);
  // Up to 16 hex digits read as unsigned (the high half of an id is often above INT64_MAX),
  // and nothing after them.
  if (text.empty() || text.size() > 16) return false;
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = vd::os::HexDigit(c);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  // A zero id is refused, and the object keeps the id it already has.
  if (value == 0) return false;
  id = value;
  return true;
}

void ReadId(const CXmlNode& node, COstrelObject& object) {
  std::string src;
  uint64_t id = 0;
  // Without a src, or with one that is not a valid id, the object keeps its own id.
  if (GetChildText(node, "src", src) && ParseIdText(src, id)) object.SetUniqueId(id);
}

void AppendWithSpace(std::string& text, std::string_view more) {
  if (!text.empty()) text += ' ';
  text += more;
}

// ---- Line styles of routes and tracks ----

struct LineStyle {
  uint32_t colour;  // 0x00BBGGRR
  uint8_t transparency;
  uint8_t thickness;
  uint8_t pattern;
};

void WriteLineStyle(std::string& out, const LineStyle& style) {
  out += "<extensions> <xstyle:line>\n";
  Element(out, "xstyle:color", RgbText(style.colour));
  // Transparencies above 4 are capped at 5, which writes opacity 0.0.
  const int transparency = std::min<int>(style.transparency, kMaxTransparency + 1);
  Element(out, "xstyle:opacity", FormatC("%.1f", (5 - transparency) * 0.2));
  // A thickness beyond the table is written as width 2.
  const int width = style.thickness < kLineWidths.size() ? kLineWidths[style.thickness] : 2;
  Element(out, "xstyle:width", FormatC("%d", width));
  // A pattern beyond the names writes no pattern element, and reading then leaves the object's
  // own.
  if (style.pattern < kPatternNames.size())
    Element(out, "xstyle:pattern", kPatternNames[style.pattern]);
  out += "</xstyle:line></extensions>\n";
}

// Changes only the fields the file gives; the rest keep what style held, which callers take from
// the new object.
void ReadLineStyle(const CXmlNode& object, LineStyle& style) {
  const CXmlNode* line = FindPath(object, {"extensions", "line"});
  if (!line) return;
  std::string text;
  if (GetChildText(*line, "color", text)) ParseRgb(text, style.colour);
  double value = 0.0;
  if (ChildNumber(*line, "opacity", value)) {
    // Opacity 0.6 gives floor(3.001) = 3, so transparency 2. The 0.001 keeps a product just under
    // a whole fifth from dropping a step. Opacity 0 gives 5, which is clamped to 4.
    const double transparency = 5.0 - std::floor(value * 5.0 + 0.001);
    style.transparency =
        static_cast<uint8_t>(std::clamp(transparency, 0.0, double{kMaxTransparency}));
  }
  if (ChildNumber(*line, "width", value)) {
    style.thickness = value < 1.5 ? 0 : value < 3 ? 1 : value < 7 ? 2 : 3;
  }
  text.clear();
  if (GetChildText(*line, "pattern", text)) {
    // A pattern that is given but matches no name becomes 0, "Solid".
    style.pattern = 0;
    for (size_t i = 0; i < kPatternNames.size(); ++i) {
      if (strcasecmp(text.c_str(), kPatternNames[i]) == 0) style.pattern = static_cast<uint8_t>(i);
    }
  }
}

template <class Object>
LineStyle StyleOf(const Object& object) {
  return {object.colour, object.transparency, object.thickness, object.line_style};
}

template <class Object>
void ApplyStyle(const LineStyle& style, Object& object) {
  object.colour = style.colour;
  object.transparency = style.transparency;
  object.thickness = style.thickness;
  object.line_style = style.pattern;
}

// name, src and type of a route or track.
void WriteObjectHeader(std::string& out, COstrelObject& object) {
  Element(out, "name", object.name);
  Element(out, "src", IdText(object));
  Element(out, "type", CCategory::GetNameOr(object.category()));
}

// The name, else "<prefix> #<number>" when the element has a number, else the object's own.
void ReadObjectHeader(const CXmlNode& node, const char* numbered_prefix, COstrelObject& object) {
  // A route with <number>3</number> and no name is named "Route #3".
  std::string text;
  if (GetChildText(node, "name", text)) {
    object.name = text;
  } else if (GetChildText(node, "number", text)) {
    object.name = std::string(numbered_prefix) + " #" + text;
  }
  text.clear();
  if (GetChildText(node, "type", text)) object.SetCategory(text);
}

// ---- Marks ----

void WriteMarkChildren(std::string& out, CObjWaypoint& mark) {
  const std::string id = IdText(mark);
  // The mark's modified time is what gets written.
  out += "<time>" + FormatGpxTime(mark.modified) + "</time>\n";
  Element(out, "name", mark.name);
  if (!mark.comment.empty()) Element(out, "desc", mark.comment);
  Element(out, "src", id);
  // The link goes out as an href attribute, so its quotes and angle brackets are escaped.
  if (!mark.link.empty()) out += "<link href=\"" + XmlAttributeText(mark.link) + "\"></link>\n";
  Element(out, "sym", mark.GetSymbolName());
  Element(out, "type", CCategory::GetNameOr(mark.category()));
  out += "<extensions>\n<xstyle:fill>\n";
  Element(out, "xstyle:color", RgbText(mark.colour));
  out += "</xstyle:fill>\n";
  if (mark.radius > 0) {
    // An anchor alarm is written as a negative proximity; ReadMark reads the mode back from the
    // sign.
    const double proximity =
        mark.circle_mode == CObjWaypoint::kAnchorAlarm ? -mark.radius : mark.radius;
    out += "<xgarmin:WaypointExtension>\n";
    Element(out, "xgarmin:Proximity", FormatC("%.1f", proximity));
    out += "</xgarmin:WaypointExtension>\n";
  }
  out += "</extensions>\n";
}

void WritePointElement(std::string& out, const char* element, CObjWaypoint& mark) {
  out +=
      FormatC("<%s lat=\"%.10f\" lon=\"%.10f\">\n", element, mark.position.lat,
              WrapLongitude(mark.position.lon));
  WriteMarkChildren(out, mark);
  out += FormatC("</%s>\n", element);
}

CObjWaypoint* ReadMark(const CXmlNode& node, bool route_point, ObjectList& list) {
  // The mark is appended before its fields are read, so a route's points follow the route in the
  // list.
  auto* mark = new CObjWaypoint;
  mark->AddRef();
  list.push_back(mark);
  mark->position = {GetCoordinateAttribute(node, "lat"), GetCoordinateAttribute(node, "lon")};
  std::string text;
  if (GetChildText(node, "time", text)) {
    // ParseGpxTime gives 0 for a time it cannot use, and the mark's own times then stay.
    if (const int32_t time = ParseGpxTime(text)) mark->created = mark->modified = time;
  }
  text.clear();
  if (GetChildText(node, "name", text)) mark->name = text;
  std::string comment;
  GetChildText(node, "desc", comment);
  text.clear();
  // "cmt" is appended after "desc" unless it repeats it word for word.
  if (GetChildText(node, "cmt", text) && text != comment) AppendWithSpace(comment, text);
  text.clear();
  if (GetChildText(node, "src", text) && text.find(kIdPrefix) == std::string::npos) {
    AppendWithSpace(comment, "Source: " + text);
  }
  mark->comment = comment;
  text.clear();
  // A GPX 1.0 "url" is the fallback; a "link" that yields a non-empty text replaces it.
  if (GetChildText(node, "url", text)) mark->link = text;
  if (const CXmlNode* link = FindChildElement(node, "link")) {
    const char* href = link->GetAttribute("href");
    std::string link_text = href ? std::string(Trim(href)) : std::string();
    if (link_text.empty()) {
      // The element's own text; a "text" child is the link's title.
      for (const CXmlNode& part : link->children()) {
        if (!part.element()) link_text += part.text();
      }
      link_text = std::string(Trim(link_text));
    }
    ReplaceBrokenUtf8(link_text);
    if (!link_text.empty()) mark->link = link_text;
  }
  text.clear();
  if (GetChildText(node, "type", text)) mark->SetCategory(text);
  bool colour_read = false;
  text.clear();
  if (const CXmlNode* fill = FindPath(node, {"extensions", "fill"});
      fill && GetChildText(*fill, "color", text)) {
    // colour_read is true only when ParseRgb succeeds, so an unusable fill colour lets the
    // symbol's default apply.
    colour_read = ParseRgb(text, mark->colour);
  }
  double proximity = 0.0;
  if (const CXmlNode* extension = FindPath(node, {"extensions", "WaypointExtension"});
      extension && ChildNumber(*extension, "Proximity", proximity) && proximity != 0.0) {
    mark->radius = static_cast<float>(std::fabs(proximity));
    mark->circle_mode = proximity > 0 ? CObjWaypoint::kProximityAlarm : CObjWaypoint::kAnchorAlarm;
  }
  text.clear();
  if (GetChildText(node, "sym", text)) {
    mark->SetSymbolByName(text);
    // The symbol's default colour is used only when no fill colour was read.
    if (!colour_read) mark->colour = CIconLibrary::SymbolDefaultColour(mark->symbol);
  } else if (route_point) {
    // A route point without "sym" takes the application's defaults. Without an application
    // instance it gets symbol 0 and colour 0xFF0000.
    const CAppCommon* app = CAppCommon::Instance();
    mark->SetSymbol(app ? app->default_route_point_symbol : 0);
    if (!colour_read)
      mark->colour = app ? static_cast<uint32_t>(app->default_route_point_colour) : 0xFF0000;
  }
  ReadId(node, *mark);
  mark->being_placed = false;
  return mark;
}

// ---- Routes and tracks ----

int ReadRoute(const CXmlNode& node, ObjectList& list, ProgressSteps& steps, int64_t& done) {
  auto* route = new CObjRoute;
  route->AddRef();
  list.push_back(route);
  ReadObjectHeader(node, "Route", *route);
  LineStyle style = StyleOf(*route);
  ReadLineStyle(node, style);
  ApplyStyle(style, *route);
  // first starts at the largest value so the first point sets it. Times are compared unsigned, so
  // times past INT32_MAX order after earlier ones.
  uint32_t first = std::numeric_limits<uint32_t>::max();
  uint32_t last = 0;
  int points = 0;
  for (const CXmlNode& child : node.children()) {
    // Every child element costs one unit, as UnitsOf counts all children of a "rte".
    if (!steps(++done)) return 1 + points;
    if (!child.IsElementNamed("rtept")) continue;
    CObjWaypoint* mark = ReadMark(child, true, list);
    route->LinkWaypoint(mark);
    first = std::min(first, static_cast<uint32_t>(mark->created));
    last = std::max(last, static_cast<uint32_t>(mark->modified));
    ++points;
  }
  // A route without points keeps the time it was made.
  if (points > 0) {
    route->created = static_cast<int32_t>(first);
    route->modified = static_cast<int32_t>(last);
  }
  ReadId(node, *route);
  route->EndEditing();
  return 1 + points;
}

// The reading of a file's objects counts a unit per object and per route or track point.
int64_t UnitsOf(const CXmlNode& object) {
  // A "rte" with 3 children gives 4 units. A "trk" with segments of 10 and 5 children gives 16,
  // counting the children of any child, segment or not.
  int64_t units = 1;
  if (object.IsElementNamed("rte")) units += object.children().size();
  if (object.IsElementNamed("trk")) {
    for (const CXmlNode& segment : object.children()) units += segment.children().size();
  }
  return units;
}

// Returns 1 whatever the number of points, since track points are not list objects.
int ReadTrack(const CXmlNode& node, ObjectList& list, ProgressSteps& steps, int64_t& done) {
  auto* track = new CObjTrack;
  track->AddRef();
  list.push_back(track);
  ReadObjectHeader(node, "Track", *track);
  LineStyle style = StyleOf(*track);
  ReadLineStyle(node, style);
  ApplyStyle(style, *track);
  bool cadence_seen = false;
  bool temperature_seen = false;
  int32_t previous_time = 0;
  std::string text;  // one for all points: a time's text does not fit in a short string
  for (const CXmlNode& segment : node.children()) {
    if (!segment.IsElementNamed("trkseg")) continue;
    for (const CXmlNode& point : segment.children()) {
      if (!steps(++done)) return 1;
      if (!point.IsElementNamed("trkpt")) continue;
      int32_t time = 0;
      if (GetChildText(point, "time", text)) {
        const int32_t read = ParseGpxTime(text);
        // A repeated time would make the track drop the point: keep the point, without time.
        time = read == previous_time ? 0 : read;
        // previous_time takes the read value, not the kept one. With times 100, 100, 100, the
        // second and third points are both kept without a time.
        previous_time = read;
      }
      double altitude = 0.0;
      // A point without "ele" gets altitude 0.
      ChildNumber(point, "ele", altitude);
      int16_t heart_rate = 0;
      int16_t other = 0;
      if (const CXmlNode* extension = FindPath(point, {"extensions", "TrackPointExtension"})) {
        double value = 0.0;
        if (ChildNumber(*extension, "hr", value)) heart_rate = ClampToInt16(value);
        // Once any point has a cadence, later points no longer read "atemp", and the track is
        // labelled as cadence.
        if (ChildNumber(*extension, "cad", value)) {
          other = ClampToInt16(value);
          cadence_seen = true;
        } else if (!cadence_seen && ChildNumber(*extension, "atemp", value)) {
          // The nearest tenth below zero too: int() would truncate -1.0 degrees to -0.9.
          other =
              static_cast<int16_t>(std::clamp(std::floor(value * 10 + 0.49999), -32768.0, 32767.0));
          temperature_seen = true;
        }
      }
      track->AddPoint(GetCoordinateAttribute(point, "lat"), GetCoordinateAttribute(point, "lon"),
                      time, static_cast<float>(altitude), heart_rate, other);
    }
  }
  if (cadence_seen) {
    track->other_label = "Cadence (rpm)";
  } else if (temperature_seen) {
    track->other_label = "Temperature (degrees C)";
    // The column holds tenths of a degree, so the scale turns 214 into 21.4.
    track->other_scale = 0.1f;
  }
  ReadId(node, *track);
  track->RecomputeTotals();
  return 1;
}

}  // namespace

// ---- Shared helpers ----

std::string GpxCreator() { return "Vardune " + GetVersionString() + "." + GetBuildString(); }

// Bytes that start no valid UTF-8 character, and control characters other than tab, LF and CR,
// become '?' one byte at a time. For example "a\x01b" gives "a?b".
std::string XmlSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    size_t length = Utf8SequenceLength(text);
    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    if (length == 0 || control) {
      out += '?';
      length = 1;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string XmlAttributeText(std::string_view text) {
  std::string out;
  // Apostrophes are left as they are, since the writers put attribute values in double quotes.
  for (char c : XmlSafeText(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The time is taken as unsigned, so a negative int32 stands for a time after INT32_MAX seconds.
std::string FormatGpxTime(int32_t time) { return FormatIsoTime(static_cast<uint32_t>(time)); }

int32_t ParseGpxTime(std::string_view text) {
  // The fraction of a second is dropped.
  const double seconds = std::floor(ParseIsoTime(text));
  // Gives 0 for a text that parses to NaN, to zero or less, or past UINT32_MAX; the negated test
  // also catches NaN.
  if (!(seconds > 0 && seconds <= std::numeric_limits<uint32_t>::max())) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(seconds));
}

double GetCoordinateAttribute(const CXmlNode& node, std::string_view name) {
  // A missing attribute gives 0.0, as does a value that is not finite.
  const double value = node.GetAttributeDouble(name, 0.0);
  return std::isfinite(value) ? value : 0.0;
}

// Only the first child with that name counts; later ones are passed over.
const CXmlNode* FindChildElement(const CXmlNode& node, std::string_view name) {
  for (const CXmlNode& child : node.children()) {
    if (child.IsElementNamed(name)) return &child;
  }
  return nullptr;
}

bool GetChildText(const CXmlNode& node, std::string_view name, std::string& out) {
  const CXmlNode* child = FindChildElement(node, name);
  if (!child) return false;
  // Mostly one run of text: taken as it is, into memory out already holds.
  if (const auto parts = child->children(); parts.size() == 1 && !parts[0].element()) {
    out.assign(Trim(parts[0].text()));
  } else {
    std::string text;
    child->GetInnerText(text);
    out = Trim(text);
  }
  // out is what gets cleaned, so a run taken straight from the tree is cleaned too.
  ReplaceBrokenUtf8(out);
  return true;
}

// ---- Writing ----

void WriteGpxWaypoint(std::string& out, CObjWaypoint& mark) { WritePointElement(out, "wpt", mark); }

void WriteGpxRoute(std::string& out, CObjRoute& route) {
  // A route without points writes nothing.
  if (route.points().empty()) return;
  out += "<rte>\n";
  WriteObjectHeader(out, route);
  WriteLineStyle(out, StyleOf(route));
  for (CObjWaypoint* mark : route.points()) WritePointElement(out, "rtept", *mark);
  out += "</rte>\n";
}

void WriteGpxTrack(std::string& out, CObjTrack& track) {
  const auto& points = track.points();
  if (points.empty()) return;
  out += "<trk>\n";
  WriteObjectHeader(out, track);
  WriteLineStyle(out, StyleOf(track));
  out += "<trkseg>\n";
  for (const CTrackpoint& point : points) {
    out += FormatC("<trkpt lat=\"%.10f\" lon=\"%.10f\">", point.position.lat,
                   WrapLongitude(point.position.lon));
    // A stored file may carry any float: what no track reaches is written as no altitude.
    const float altitude =
        std::fabs(point.altitude) <= kMaxTrackAltitudeMetres ? point.altitude : 0.0f;
    // The altitude is cut to whole metres toward zero. A zero altitude writes no "ele", and a
    // missing one reads back as 0 anyway.
    if (altitude != 0) out += FormatC("<ele>%d</ele>", static_cast<int>(altitude));
    // Time 0 means the point has none.
    if (point.time != 0) out += "<time>" + FormatGpxTime(point.time) + "</time>";
    out += "</trkpt>\n";
  }
  // A closed track repeats its first position, without height or time, so the written track ends
  // where it began.
  if (track.closed) {
    out += FormatC("<trkpt lat=\"%.10f\" lon=\"%.10f\"></trkpt>\n", points.front().position.lat,
                   WrapLongitude(points.front().position.lon));
  }
  out += "</trkseg>\n</trk>\n";
}

std::string MakeGpxDocument(const ObjectList& list) {
  std::string out = kXmlDeclaration;
  out += "<gpx version=\"1.1\"\n";
  out += "creator=\"" + GpxCreator() + "\"\n";
  out +=
      "xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "xmlns:xstyle=\"http://www.topografix.com/GPX/gpx_style/0/2\"\n"
      "xmlns:xgarmin=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\"\n"
      "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
      "http://www.topografix.com/GPX/1/1/gpx.xsd "
      "http://www.topografix.com/GPX/gpx_style/0/2 "
      "http://www.topografix.com/GPX/gpx_style/0/2/gpx_style.xsd "
      "http://www.garmin.com/xmlschemas/GpxExtensions/v3 "
      "http://www8.garmin.com/xmlschemas/GpxExtensionsv3.xsd\">\n";
  // Grouping by kind in three passes fixes the element order whatever the list order. Route points
  // are written only inside their routes.
  for (COstrelObject* object : list) {
    auto* mark = dynamic_cast<CObjWaypoint*>(object);
    if (mark && mark->IsExportable()) WriteGpxWaypoint(out, *mark);
  }
  for (COstrelObject* object : list) {
    if (auto* route = dynamic_cast<CObjRoute*>(object)) WriteGpxRoute(out, *route);
  }
  for (COstrelObject* object : list) {
    if (auto* track = dynamic_cast<CObjTrack*>(object)) WriteGpxTrack(out, *track);
  }
  out += "</gpx>\n";
  return out;
}

// ---- Reading ----

int ReadGpx(const CXmlNode& gpx, ObjectList& list, const ProgressFn& progress) {
  int64_t units = 0;
  // Units are summed only when there is a progress callback; without one, steps gets 0.
  if (progress) {
    for (const CXmlNode& child : gpx.children()) units += UnitsOf(child);
  }
  ProgressSteps steps(progress, units);
  int64_t done = 0;
  int count = 0;
  for (const CXmlNode& child : gpx.children()) {
    // Each top-level child costs one unit, and a route or track then steps once per child it
    // walks.
    if (!steps(++done)) break;
    if (child.IsElementNamed("wpt")) {
      ReadMark(child, false, list);
      ++count;
    } else if (child.IsElementNamed("rte")) {
      // A route adds one for itself and one per point, so the total says only whether anything was
      // read.
      count += ReadRoute(child, list, steps, done);
    } else if (child.IsElementNamed("trk")) {
      count += ReadTrack(child, list, steps, done);
    }
  }
  return count;
}
