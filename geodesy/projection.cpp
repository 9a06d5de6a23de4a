/*
 * Turns WGS84 latitude/longitude into a map's grid coordinates and back by one of three routes
 * chosen by the setters: plain pass-through, the OSGB grid object, or a PROJ operation built from
 * a parameter list. Those lists come from a UTM zone, PROJ text, a .proj file, or a .prj file of
 * bracketed text. A small recursive parser turns that text into a WktNode tree, keeping faults in
 * nodes instead of stopping. SetDatumName sets a NAD27 flag that SetUtmZone reads when picking the
 * ellipsoid, so it has to come first. Forward and Inverse also read the flag to apply the NAD27
 * shift.
 */
#include "geodesy/projection.h"

#include <algorithm>
#include <cmath>

#include "core/path_utils.h"
#include "geodesy/nad27_shift.h"
#include "geodesy/proj_adapter.h"
#include "geodesy/utm_grid_formatter.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"

namespace {

// A .proj file is read only up to this many bytes, and the rest is ignored.
constexpr size_t kMaxProjFileBytes = 4092;
// LoadPrj reads one byte past this, so that a longer file can be told apart from one exactly this
// long and refused.
constexpr size_t kMaxPrjFileBytes = 10000;
// Deeper brackets than any real file has end the parse, so hostile text cannot exhaust the
// stack.
constexpr int kMaxWktDepth = 32;

// Limits that keep absurd numbers from a file away from PROJ.
constexpr double kMaxFalseOrigin = 1e8;  // metres
constexpr double kMinUnit = 1e-6, kMaxUnit = 1e6;  // metres per unit
// Upper bound for a Transverse_Mercator Scale_Factor. Its lower bound of 0 is refused separately.
constexpr double kMaxScale = 10.0;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// No underscore is allowed here, so an unquoted name stops at one, and the enclosing list reports
// the misplaced character.
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void SkipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

// fault_at is the text offset that EarliestFault compares and LoadPrj turns into a line number.
WktNode ErrorNode(std::string text, std::string fault, size_t at) {
  WktNode node;
  node.text = std::move(text);
  node.fault = std::move(fault);
  node.fault_at = at;
  return node;
}

// A character of the text as a message shows it.
std::string CharText(char c) {
  // Printable ASCII is shown in quotes and anything else as its byte value, so a tab shows as byte
  // 0x09.
  if (c > ' ' && c < 0x7f) return vd::os::FormatC("\"%c\"", c);
  return vd::os::FormatC("byte 0x%02x", static_cast<unsigned char>(c));
}

// Parses one value at pos: a quoted text, a number, or a name with an optional bracketed,
// comma-separated list of values parsed at depth + 1. pos is left past the value and the blanks
// after it. Faults are stored in the returned node. The depth and quote faults move pos to the end
// so that the enclosing lists stop as well.
WktNode ParseNode(std::string_view text, size_t& pos, int depth) {
  SkipBlanks(text, pos);
  WktNode node;
  // Depth 33 is the first one refused.
  if (depth > kMaxWktDepth) {
    const size_t at = pos;
    pos = text.size();
    return ErrorNode("Too deeply nested",
                     vd::os::FormatC("brackets are nested deeper than %d levels", kMaxWktDepth), at);
  }
  if (pos < text.size() && text[pos] == '"') {
    size_t end = text.find('"', pos + 1);
    if (end == std::string_view::npos) {
      const size_t at = pos;
      pos = text.size();
      return ErrorNode("Unbalanced quote", "a quoted text has no closing quote", at);
    }
    node.kind = WktNode::kString;
    node.text = text.substr(pos + 1, end - pos - 1);
    pos = end + 1;
  } else if (pos < text.size() && (IsDigit(text[pos]) || text[pos] == '.' || text[pos] == '-')) {
    size_t start = pos;
    while (pos < text.size()) {
      char c = text[pos];
      // A '+' counts only right after an exponent letter, as in 1.5E+03. The first character is
      // never '+', so pos - 1 stays inside the number.
      bool exponent_sign = c == '+' && (text[pos - 1] == 'E' || text[pos - 1] == 'e');
      if (!IsDigit(c) && c != '-' && c != '.' && c != 'E' && c != 'e' && !exponent_sign) break;
      ++pos;
    }
    std::string_view number = text.substr(start, pos - start);
    size_t used = 0;
    // The scan takes any run of these characters whole, so text such as 1-2 or 1.2.3 is refused
    // unless ParseDouble uses all of it and gives a finite value.
    if (!vd::os::ParseDouble(number, node.value, &used) || used != number.size() ||
        !std::isfinite(node.value)) {
      return ErrorNode("Bad number", "\"" + std::string(number) + "\" is not a number", start);
    }
    node.kind = WktNode::kNumber;
    node.text = number;
  } else {
    // When the next character is none of the expected kinds, the name is empty: in A[] the list
    // gets one child with empty text.
    size_t start = pos;
    while (pos < text.size() && IsAlnum(text[pos])) ++pos;
    node.text = text.substr(start, pos - start);
    SkipBlanks(text, pos);
    if (pos < text.size() && text[pos] == '[') {
      node.kind = WktNode::kList;
      ++pos;
      while (true) {
        node.children.push_back(ParseNode(text, pos, depth + 1));
        if (pos < text.size() && text[pos] == ',') {
          ++pos;
        } else {
          break;
        }
      }
      if (pos < text.size() && text[pos] == ']') {
        ++pos;
      } else {
        // The fault points at the offending character or at the end of the text. The list keeps
        // the children it has already read.
        node.fault = pos < text.size()
                         ? CharText(text[pos]) + " stands where a comma or the closing bracket of " +
                               node.text + " belongs"
                         : "the text ends before the closing bracket of " + node.text;
        node.fault_at = pos;
        node.text += " (no closing bracket)";
      }
    }
  }
  SkipBlanks(text, pos);
  return node;
}

// At most max_bytes of the file; false when it cannot be read.
bool ReadFileStart(const std::string& path, size_t max_bytes, std::string& text) {
  vd::os::File file;
  if (!file.Open(path, vd::os::File::Mode::Read)) return false;
  // The buffer is sized to the limit, then shrunk to what one Read call returned, so a longer file
  // yields only its first max_bytes.
  text.resize(max_bytes);
  int64_t got = file.Read(text.data(), max_bytes);
  if (got < 0) return false;
  text.resize(static_cast<size_t>(got));
  return true;
}

// "lat_0=12.5000000000dS": the absolute value with its hemisphere letter.
std::string AngleArgument(const char* key, double degrees, char positive, char negative) {
  // The hemisphere letter replaces the sign, so -3.5 for lon_0 gives lon_0=3.5000000000dW. Zero
  // counts as positive.
  return vd::os::FormatC("%s=%.10fd%c", key, std::fabs(degrees), degrees >= 0 ? positive : negative);
}

}  // namespace

// Searches direct children only, comparing names without regard to case. The first match wins.
const WktNode* WktNode::Child(std::string_view name) const {
  for (const WktNode& child : children) {
    if (vd::os::NamesEqualNoCase(child.text, name)) return &child;
  }
  return nullptr;
}

// A depth-first search that starts with this node itself and then visits children in order.
const WktNode* WktNode::Find(std::string_view name) const {
  if (vd::os::NamesEqualNoCase(text, name)) return this;
  for (const WktNode& child : children) {
    if (const WktNode* found = child.Find(name)) return found;
  }
  return nullptr;
}

// For PROJECTION["Albers"] this yields Albers. It returns null when the first child is not a
// quoted text.
const std::string* WktNode::String() const {
  if (children.empty() || children[0].kind != kString) return nullptr;
  return &children[0].text;
}

// Matches only PARAMETER lists among the direct children whose first child is the quoted name and
// whose second child is a number. value is left untouched when nothing matches.
bool WktNode::Parameter(std::string_view name, double& value) const {
  for (const WktNode& child : children) {
    const std::string* key = child.String();
    if (key && vd::os::NamesEqualNoCase(child.text, "PARAMETER") &&
        vd::os::NamesEqualNoCase(*key, name) && child.children.size() >= 2 &&
        child.children[1].kind == kNumber) {
      value = child.children[1].value;
      return true;
    }
  }
  return false;
}

// Finds the smallest fault_at in the subtree. On equal offsets, the node met first (this node,
// then earlier children) is kept.
const WktNode* WktNode::EarliestFault() const {
  const WktNode* earliest = fault.empty() ? nullptr : this;
  for (const WktNode& child : children) {
    const WktNode* found = child.EarliestFault();
    if (found && (!earliest || found->fault_at < earliest->fault_at)) earliest = found;
  }
  return earliest;
}

WktNode ParseWkt(std::string_view text, size_t& pos) { return ParseNode(text, pos, 0); }

CProjection::CProjection() = default;
CProjection::~CProjection() = default;

bool CProjection::SetLatLong() {
  target_.reset();
  grid_.reset();
  return true;
}

bool CProjection::SetOsgbGrid() {
  target_.reset();
  grid_ = std::make_unique<OSGB_National_Grid>();
  return true;
}

// Any name containing 27 sets the flag, and any other name clears it. It changes what later
// SetUtmZone calls build and whether Forward and Inverse shift.
bool CProjection::SetDatumName(const std::string& name) {
  nad27_ = name.find("27") != std::string::npos;
  return true;
}

bool CProjection::SetUtmZone(int zone) {
  return SetTarget({"proj=utm", nad27_ ? "ellps=clrk66" : "ellps=GRS80",
                    vd::os::FormatC("zone=%d", zone), "to_meter=1.0"});
}

bool CProjection::SetFromProjString(const std::string& text) {
  return SetTarget(vd::geo::SplitProjArguments(text));
}

bool CProjection::LoadProjFile(const std::string& path) {
  std::string text;
  if (!ReadFileStart(path, kMaxProjFileBytes, text)) return false;
  return SetFromProjString(text);
}

// Reads the .prj file beside path. A false result with an empty error means no such file exists. A
// file that is present but unusable fills error as well.
bool CProjection::LoadPrj(const std::string& path, std::string* error) {
  const std::string prj_path = ReplaceFileExtension(path, ".prj");
  if (error) error->clear();
  if (!vd::os::FileExists(prj_path)) return false;
  const auto refuse = [&](const std::string& why) {
    if (error) *error = "The projection file " + prj_path + " can't be used:\n" + why;
    return false;
  };
  // A named pipe or a device would hold the reader until something wrote to it.
  if (!vd::os::IsRegularFile(prj_path)) return refuse("it is not a regular file");
  std::string text;
  if (!ReadFileStart(prj_path, kMaxPrjFileBytes + 1, text)) return refuse("it can't be read");
  if (text.size() > kMaxPrjFileBytes) {
    return refuse(vd::os::FormatC("it is longer than the %zu bytes a coordinate system takes",
                                  kMaxPrjFileBytes));
  }
  size_t pos = 0;
  const WktNode root = ParseWkt(text, pos);
  if (const WktNode* fault = root.EarliestFault()) {
    const auto line = std::count(text.begin(), text.begin() + std::min(fault->fault_at, text.size()), '\n') + 1;
    return refuse(vd::os::FormatC("line %d: ", static_cast<int>(line)) + fault->fault);
  }
  // Reached when the top value is a number, a quoted text, or nothing at all.
  if (root.kind != WktNode::kList) {
    return refuse(text.find_first_not_of(" \t\r\n") == std::string::npos
                      ? "it is empty"
                      : "it does not start with PROJCS[ or GEOGCS[");
  }

  // PROJECTION and UNIT are taken from the top list's direct children only. A GEOGCS without a
  // PROJECTION is a plain latitude/longitude system.
  const WktNode* projection_node = root.Child("PROJECTION");
  const std::string* projection = projection_node ? projection_node->String() : nullptr;
  if (!projection) {
    if (vd::os::NamesEqualNoCase(root.text, "GEOGCS")) return SetLatLong();
    return refuse(root.text + " names no PROJECTION");
  }

  const WktNode* spheroid = root.Find("SPHEROID");
  const std::string* spheroid_name = spheroid ? spheroid->String() : nullptr;
  // A spheroid name containing 66 selects clrk66. Any other name, or none, gives GRS80.
  const bool clarke66 = spheroid_name && spheroid_name->find("66") != std::string::npos;

  // The false easting and northing are in the system's linear unit; PROJ wants them in
  // metres, and to_meter makes it give and take coordinates in that unit.
  double unit = 1.0;
  if (const WktNode* unit_node = root.Child("UNIT")) {
    if (unit_node->children.size() < 2 || unit_node->children[1].kind != WktNode::kNumber)
      return refuse("its UNIT gives no length in metres");
    // Metres per unit. With UNIT 0.3048, a false easting of 2000000 becomes x_0 = 609600 metres,
    // and to_meter keeps coordinates in that unit.
    unit = unit_node->children[1].value;
    if (!(unit >= kMinUnit && unit <= kMaxUnit)) {
      return refuse(vd::os::FormatC("its UNIT of %.9g metres is outside %g to %g", unit,
                                    kMinUnit, kMaxUnit));
    }
  }

  // A parameter, checked against its range (scaled by the unit first when it is a length).
  const auto parameter = [&](std::string_view name, double& v, double low, double high,
                             double scale = 1.0) {
    if (!root.Parameter(name, v)) {
      // refuse fills error, and the false returned here makes the caller return false.
      refuse("the parameter " + std::string(name) + " is missing or not a number");
      return false;
    }
    // Lengths are scaled before the check, so the limit applies in metres.
    v *= scale;
    if (v >= low && v <= high) return true;
    refuse(vd::os::FormatC("the parameter %.*s of %.9g is outside %g to %g",
                           static_cast<int>(name.size()), name.data(), v, low, high));
    return false;
  };
  double false_easting, false_northing, central_meridian;
  if (!parameter("False_Easting", false_easting, -kMaxFalseOrigin, kMaxFalseOrigin, unit) ||
      !parameter("False_Northing", false_northing, -kMaxFalseOrigin, kMaxFalseOrigin, unit) ||
      !parameter("Central_Meridian", central_meridian, -360.0, 360.0)) {
    return false;
  }
  std::vector<std::string> args;
  if (vd::os::NamesEqualNoCase(*projection, "Albers")) {
    double lat_1, lat_2, lat_0 = 0.0;
    if (!parameter("Standard_Parallel_1", lat_1, -90.0, 90.0) ||
        !parameter("Standard_Parallel_2", lat_2, -90.0, 90.0)) {
      return false;
    }
    // Central_Parallel wins over Latitude_Of_Origin. With neither present, the origin latitude
    // stays 0.
    if (root.Parameter("Central_Parallel", lat_0) || root.Parameter("Latitude_Of_Origin", lat_0)) {
      if (!(std::fabs(lat_0) <= 90.0)) {
        return refuse(vd::os::FormatC("the latitude of origin of %.9g is outside -90 to 90", lat_0));
      }
    }
    // Slot 1 is left empty for the ellipsoid, which is filled in below for both projections.
    args = {"proj=aea", "", AngleArgument("lat_1", lat_1, 'N', 'S'),
            AngleArgument("lat_2", lat_2, 'N', 'S'), AngleArgument("lat_0", lat_0, 'N', 'S'),
            AngleArgument("lon_0", central_meridian, 'E', 'W')};
  } else if (vd::os::NamesEqualNoCase(*projection, "Transverse_Mercator")) {
    double scale, lat_0;
    if (!parameter("Scale_Factor", scale, 0.0, kMaxScale) ||
        !parameter("Latitude_Of_Origin", lat_0, -90.0, 90.0)) {
      return false;
    }
    // The range check admits 0, so a zero scale gets its own message.
    if (scale == 0.0) return refuse("the parameter Scale_Factor is 0");
    args = {"proj=tmerc", "", AngleArgument("lat_0", lat_0, 'N', 'S'),
            AngleArgument("lon_0", central_meridian, 'E', 'W'),
            vd::os::FormatC("k_0=%.10f", scale)};
  } else {
    return refuse("the projection \"" + *projection +
                  "\" is not known (Albers and Transverse_Mercator are)");
  }
  args[1] = clarke66 ? "ellps=clrk66" : "ellps=GRS80";
  args.push_back(vd::os::FormatC("x_0=%f", false_easting));
  args.push_back(vd::os::FormatC("y_0=%f", false_northing));
  // to_meter is added only when the unit is not metres. %.17g keeps every digit of the double.
  if (unit != 1.0) args.push_back(vd::os::FormatC("to_meter=%.17g", unit));
  if (SetTarget(args)) return true;
  return refuse("its parameters do not make a coordinate system");
}

// Dropping the grid object lets Forward and Inverse reach the PROJ operation. If creation fails,
// target_ stays null and both pass latitude/longitude through unchanged.
bool CProjection::SetTarget(const std::vector<std::string>& args) {
  grid_.reset();
  target_ = vd::geo::ProjOperation::CreateProjection(args);
  return target_ != nullptr;
}

// Outputs are zeroed first, so a refused point gives (0, 0). The OSGB grid takes precedence and
// skips the NAD27 shift. Otherwise the shift is subtracted before projecting, and with no PROJ
// operation x and y are just longitude and latitude.
bool CProjection::Forward(double lat, double lon, double& x, double& y) const {
  x = y = 0.0;
  if (!std::isfinite(lat) || !std::isfinite(lon)) return false;
  if (grid_) return grid_->LatLonToGrid(lat, lon, x, y);
  double dlat, dlon;
  if (nad27_ && GetNad27Shift(lat, lon, dlat, dlon)) {
    lat -= dlat;
    lon -= dlon;
  }
  if (target_) return target_->Forward(lon, lat, x, y);
  x = lon;
  y = lat;
  return true;
}

// Runs Forward's steps in reverse order: the grid first, then the PROJ inverse or pass-through,
// then the NAD27 shift added back. When no shift is found, the point stays unshifted.
bool CProjection::Inverse(double x, double y, double& lat, double& lon) const {
  lat = lon = 0.0;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  if (grid_) return grid_->GridToLatLon(x, y, lat, lon);
  if (target_) {
    if (!target_->Inverse(x, y, lon, lat)) return false;
  } else {
    lat = y;
    lon = x;
  }
  double dlat, dlon;
  if (nad27_ && GetNad27Shift(lat, lon, dlat, dlon)) {
    lat += dlat;
    lon += dlon;
  }
  return true;
}
