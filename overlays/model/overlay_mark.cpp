/*
 * Marks and route points: default icon and colour from the mark manager's settings, copies with
 * renumbered names, binary serialization, icon lookup with a cached fallback chain, projection to
 * a single screen point, tap and key handling, and GPX export. A mark counts as a route point
 * while it has a parent: that decides which default icon applies and whether the base data is
 * serialized. Tapping selects the mark, unless a route is being created, in which case the tap
 * adds a point at the mark's position.
 */
#include "overlays/model/overlay_mark.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "core/serializable_stream.h"
#include "core/xml_writer.h"
#include "core/iso_time.h"
#include "geodesy/chart_view_georef.h"
#include "geodesy/default_units.h"
#include "app/user_notification_manager.h"
#include "geodesy/longitude.h"
#include "overlays/model/mark_manager.h"
#include "overlays/model/overlay_painter.h"
#include "overlays/model/overlay_route.h"
#include "overlays/model/overlay_selection.h"
#include "overlays/model/overlay_sheets.h"
#include "overlays/model/overlay_time.h"
#include "platform/os/numbers.h"

const CSerializable::TypeOf<COverlayMark> COverlayMark::cType(COverlayMark::kTypeId);

namespace {

// The number that follows prefix in name, or 0.
long NumberAfter(const std::string& name, const std::string& prefix) {
  // A name without the prefix gives 0; from_chars stops at the first non-digit and leaves 0 when
  // there are no digits: "WP12a" after "WP" gives 12.
  if (!name.starts_with(prefix)) return 0;
  long value = 0;
  const char* begin = name.data() + prefix.size();
  std::from_chars(begin, name.data() + name.size(), value);
  return value;
}

// The name of a copy: "<prefix>#..." becomes the prefix and the next free number.
std::string CopyName(const std::string& name) {
  // The search starts at index 1, so a leading "#" is never a split. A name without "#" is kept as
  // it is. With "WP#3" and an existing mark "WP7" the copy becomes "WP8".
  const size_t hash = name.find('#', 1);
  if (hash == std::string::npos) return name;
  const std::string prefix = name.substr(0, hash);
  long largest = 0;
  // Without a manager the largest number is 0, so the copy gets number 1.
  if (CMarkManager* manager = CMarkManager::Instance()) {
    manager->ForEachMark([&](const COverlayMark& mark) {
      largest = std::max(largest, NumberAfter(mark.name, prefix));
    });
  }
  return prefix + std::to_string(largest + 1);
}

}  // namespace

std::string NormaliseIconName(std::string_view name) {
  // "MOB" passes unchanged. Otherwise spaces become "_", letters are cased, digits and "_" are
  // kept and anything else is dropped: "red flag!" gives "Red_flag".
  if (name == "MOB") return std::string(name);
  std::string result;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ') {
      result += '_';
    } else if (std::isalpha(u)) {
      // Only the text's own first character is a capital: a dropped one passes nothing on.
      result += static_cast<char>(i == 0 ? std::toupper(u) : std::tolower(u));
    } else if (std::isdigit(u) || c == '_') {
      result += c;
    }
  }
  return result;
}

uint32_t COverlayMark::NextAlarmId() {
  // Identifiers count up from 0x80000001, one per call.
  static uint32_t last = 0x80000000u;
  return ++last;
}

COverlayMark::COverlayMark(bool route_point)
    : COverlayObject(route_point ? kRoutePoint : kMark, kDrawKeyMark) {
  const CMarkManager::Persistant& settings = CMarkManager::Settings();
  icon = route_point ? settings.default_wp_icon : settings.default_mark_icon;
  colour = route_point ? settings.default_wp_color2 : settings.default_mark_color2;
}

// The sync state is newly constructed, not copied, and the name goes through CopyName.
COverlayMark::COverlayMark(const COverlayMark& other)
    : COverlayObject(other.kind, kDrawKeyMark),
      CSyncable(),
      link(other.link),
      colour(other.colour),
      icon(other.icon),
      anchor_radius(other.anchor_radius),
      alarm_radius(other.alarm_radius) {
  description = other.description;
  type = other.type;
  keep = other.keep;
  purge = other.purge;
  name = CopyName(other.name);
}

COverlayMark::~COverlayMark() {
  // The manager drops its pointer, and a raised alarm is acknowledged under this mark's
  // identifier.
  if (CMarkManager* manager = CMarkManager::Instance()) manager->ForgetObject(this);
  if (alarm_raised) {
    UserNotificationManager::Instance().Acknowledge(AlarmIdentifier());
  }
}

bool COverlayMark::Serialize(CSerializableStream& stream) {
  // A mark with a parent is written as a route point, without the base section.
  return SerializeBody(stream, parent != nullptr);
}

bool COverlayMark::SerializeBody(CSerializableStream& stream, bool route_point) {
  // The stored creation time goes into a local, so a loaded value replaces the current one only
  // when it is non-zero and earlier.
  double stored_created = created;
  bool ok;
  {
    // The fields are exchanged in a fixed order inside one block; changing that order changes the
    // file layout.
    CSerializableStream::Block block(stream);
    ok = block.ok() && stream.ExchangeString(name) &&
         stream.ExchangeRaw(&latitude, sizeof latitude) &&
         stream.ExchangeRaw(&longitude, sizeof longitude) &&
         stream.ExchangeRaw(&stored_created, sizeof stored_created) &&
         stream.ExchangeString(link) && stream.ExchangeString(description) &&
         stream.ExchangeBool(is_target) && stream.ExchangeBool(keep) &&
         stream.ExchangeString(icon) && stream.ExchangeColour(colour) &&
         stream.ExchangeRaw(&anchor_radius, sizeof anchor_radius) &&
         stream.ExchangeRaw(&alarm_radius, sizeof alarm_radius);
    // The base section is only for standalone marks. When reading, it is skipped if the block ends
    // after alarm_radius, so such blocks still load.
    if (ok && !route_point && !(stream.IsReading() && stream.AtBlockEnd())) {
      ok = SerializeBase(stream);
    }
    ok = ok && stream.ExchangeString(type);
  }
  if (stream.IsReading()) {
    // A loaded icon name is normalised and the cached icon entry is dropped, so ResolveIcon looks
    // it up again.
    icon = NormaliseIconName(icon);
    icon_entry_ = nullptr;
    if (stored_created != 0.0 && stored_created < created) created = stored_created;
  }
  // Success needs every exchange to succeed and the stream not to have failed.
  return ok && !stream.Failed();
}

const COverlayIconCache::Entry& COverlayMark::ResolveIcon() {
  COverlayIconCache& cache = COverlayIconCache::Global();
  // The cached entry is reused only while the icon, the colour and the cache generation are all
  // unchanged.
  if (icon_entry_ != nullptr && resolved_icon_ == icon && resolved_colour_ == colour &&
      resolved_generation_ == cache.generation()) {
    return *icon_entry_;
  }
  const CMarkManager::Persistant& settings = CMarkManager::Settings();
  const std::string& fallback = parent != nullptr ? settings.default_wp_icon
                                                  : settings.default_mark_icon;
  // Tries the mark's own icon, then the default icon for a route point or mark, then "Flag"; the
  // first with an image wins. If none has one, the entry for the mark's own icon is kept.
  const COverlayIconCache::Entry* entry = &cache.Lookup(NormaliseIconName(icon), colour);
  for (const std::string& other : {fallback, std::string("Flag")}) {
    if (entry->image) break;
    const COverlayIconCache::Entry& candidate = cache.Lookup(NormaliseIconName(other), colour);
    if (candidate.image) entry = &candidate;
  }
  icon_entry_ = entry;
  resolved_icon_ = icon;
  resolved_colour_ = colour;
  resolved_generation_ = cache.generation();
  return *entry;
}

void COverlayMark::Project(CScreenPoints& points, const ChartViewGeoref& georef) {
  // Cleared every time: a position the georef cannot place leaves no points and an invalid record,
  // so Draw draws nothing.
  points.Clear();
  float x;
  float y;
  if (georef.LatLonToScreen(latitude, longitude, x, y)) {
    points.Append({x, y});
    points.valid = true;
  }
  points.ComputeBounds();
}

void COverlayMark::Draw(vd::ui::Surface& dc, const CScreenTransform& view,
                        const CScreenPoints& points) {
  if (points.points.empty() || !live) return;
  if (COverlayPainter* painter = COverlayPainter::Get()) painter->DrawMark(*this, dc, view, points);
}

bool COverlayMark::OnTap(float x, float y, const GeoPoint& /*position*/) {
  CMarkManager* manager = CMarkManager::Instance();
  // While a route is being created, tapping a standalone mark adds a point at its position;
  // otherwise the tap selects the mark.
  COverlayRoute* creating = manager != nullptr ? manager->route_being_created() : nullptr;
  if (creating == nullptr || parent != nullptr) {
    COverlaySelection::Replace(this);
    CDefaultUnits::Global().UpdateMagneticVariation(latitude, longitude, TimeTo1970(GetNow()));
    NotifyChange(kAppeared);
    return true;
  }
  COverlayMark* point = creating->AddTappedPoint(x, y, {latitude, longitude});
  // A name of "P" followed by a character at or below '9', such as "P12", is treated as a number
  // and not passed on; any other name goes to the new point. A mark without keep is deleted once
  // it has been used.
  const bool numbered = name.size() >= 2 && name[0] == 'P' && name[1] <= '9';
  if (!numbered) point->name = name;
  creating->NameFromEnds();
  if (!keep) manager->DeleteMark(this);
  return true;
}

bool COverlayMark::OnKey(int32_t /*code*/, int32_t /*data*/) {
  if (!live) return false;
  COverlaySheets* sheets = COverlaySheets::Get();
  return sheets != nullptr && sheets->OpenMarkSheet(*this);
}

bool COverlayMark::ExtendBounds(CGeoBounds& box) const {
  // Widens the box by 0.001 degree on each side of the mark.
  constexpr double kMargin = 0.001;
  box.min_lat = std::min(box.min_lat, latitude - kMargin);
  box.max_lat = std::max(box.max_lat, latitude + kMargin);
  box.min_lon = std::min(box.min_lon, longitude - kMargin);
  box.max_lon = std::max(box.max_lon, longitude + kMargin);
  return true;
}

bool COverlayMark::WriteGPX(std::string& out) const {
  // Written with ten decimals, and the longitude is wrapped.
  out += vd::os::FormatC("<wpt lat=\"%.10f\" lon=\"%.10f\">\n", latitude,
                         WrapLongitude(longitude));
  WriteGPXBody(out);
  out += "</wpt>\n";
  return true;
}

void COverlayMark::WriteGPXBody(std::string& out) const {
  // A creation time of 0 writes no time element.
  if (created != 0.0) XmlWriteElement(out, "time", FormatIsoTime(TimeTo1970(created)));
  XmlWriteElement(out, "name", name);
  if (!description.empty()) XmlWriteElement(out, "desc", description);
  if (sync_id != 0) XmlWriteElement(out, "src", GetSyncIdText());
  if (!link.empty()) {
    // Quotes and angle brackets are escaped too, so that no link can break the element.
    std::string href;
    for (char c : link) {
      switch (c) {
        case '&': href += "&amp;"; break;
        case '"': href += "&quot;"; break;
        case '<': href += "&lt;"; break;
        case '>': href += "&gt;"; break;
        default: href += c;
      }
    }
    out += "<link href=\"" + href + "\"></link>\n";
  }
  XmlWriteElement(out, "sym", icon);
  if (!type.empty()) XmlWriteElement(out, "type", type);
  out += "<extensions>\n<xstyle:fill>\n";
  XmlWriteElement(out, "xstyle:color",
                  vd::os::FormatC("%02x%02x%02x", colour >> 16 & 0xFF, colour >> 8 & 0xFF,
                                  colour & 0xFF));
  out += "</xstyle:fill>\n";
  if (alarm_radius > 0) {
    out += "<xgarmin:WaypointExtension>\n";
    // Written only when alarm_radius is positive: a set anchor radius is written negated (30 gives
    // -30.0), otherwise the alarm radius is written.
    const double proximity = anchor_radius > 0 ? -anchor_radius : alarm_radius;
    XmlWriteElement(out, "xgarmin:Proximity", vd::os::FormatC("%.1f", proximity));
    out += "</xgarmin:WaypointExtension>\n";
  }
  out += "</extensions>\n";
}

void COverlayMark::Empty() {
  latitude = longitude = kNoPosition;
  name.clear();
  description.clear();
  link.clear();
  type.clear();
  alarm_radius = 0.0f;
}

void COverlayMark::Reset() {
  Empty();
  // Empty sets kNoPosition first; Reset then replaces it with 999 for both coordinates.
  latitude = longitude = 999.0;
}
