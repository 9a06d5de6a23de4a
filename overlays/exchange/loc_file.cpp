/*
 * Writes a list's waypoints as a LOC document and reads waypoints back from a parsed LOC tree.
 * MakeLocDocument emits, for each CObjWaypoint, an id, a name (in CDATA when needed), a
 * coordinate, a geocache type and an optional link, counting them into marks_written. ReadLoc
 * turns each waypoint element that has a name and a coord with both lat and lon into a locked mark
 * with the geocache symbol, appended to the list.
 */
#include "overlays/exchange/loc_file.h"

#include <string_view>

#include "core/xml_node.h"
#include "geodesy/longitude.h"
#include "overlays/exchange/gpx_file.h"
#include "overlays/exchange/gpx_xml_check.h"
#include "overlays/obj_waypoint.h"
#include "overlays/object_list.h"
#include "platform/os/numbers.h"

namespace {

constexpr size_t kMinCacheCode = 2;
constexpr size_t kMaxCacheCode = 11;
constexpr size_t kMaxLocId = 12;
constexpr int32_t kGeocacheSymbol = 23;

// Any of these characters puts the name in a CDATA section instead of plain text.
bool NeedsCdata(std::string_view text) {
  return text.find_first_of("<>&\n") != std::string_view::npos;
}

}  // namespace

std::string MakeLocDocument(const ObjectList& list, int& marks_written) {
  std::string out = kXmlDeclaration;
  out += "<loc version=\"1.1\" \nsrc=\"" + GpxCreator() + "\">\n";
  marks_written = 0;
  UniqueNameIndex names(list);
  for (COstrelObject* object : list) {
    auto* mark = dynamic_cast<CObjWaypoint*>(object);
    // Objects other than waypoints are skipped and not counted in marks_written.
    if (!mark) continue;
    std::string id = mark->comment;
    // A comment of 2 to 11 bytes, such as "GC12AB", is the id; an empty or 12-byte comment is
    // replaced by the mark's short name, made unique under kMaxLocId.
    if (id.size() < kMinCacheCode || id.size() > kMaxCacheCode) {
      names.MakeUnique(*mark, kMaxLocId, "", true);
      id = mark->short_name;
    }
    const std::string name = XmlSafeText(mark->name);
    out += "<waypoint>\n<name id=\"" + XmlAttributeText(id) + "\">";
    if (NeedsCdata(name)) {
      // A "]]>" in the name would end the section early: split it across two sections.
      std::string body;
      for (size_t start = 0;;) {
        const size_t end = name.find("]]>", start);
        if (end == std::string::npos) {
          body += name.substr(start);
          break;
        }
        // For "a]]>b": end is 1, so "a]]" and "]]><![CDATA[" are appended, then ">b". The output
        // "<![CDATA[a]]]]><![CDATA[>b]]>" reads back as "a]]>b".
        body += name.substr(start, end + 2 - start) + "]]><![CDATA[";
        start = end + 2;
      }
      out += "<![CDATA[" + body + "]]>";
    } else {
      out += name;
    }
    out += "</name>\n";
    out += vd::os::FormatC("<coord lat=\"%.10f\" lon=\"%.10f\" />\n", mark->position.lat,
                           WrapLongitude(mark->position.lon));
    out += "<type>geocache</type>\n";
    if (!mark->link.empty()) {
      out += "<link text=\"Details\">" + XmlAttributeText(mark->link) + "</link>\n";
    }
    out += "</waypoint>\n";
    ++marks_written;
  }
  out += "</loc>";
  return out;
}

int ReadLoc(const CXmlNode& loc, ObjectList& list, const ProgressFn& progress) {
  int count = 0;
  // Every child of loc counts as a step, waypoint or not; a stop request returns the count so far,
  // and those marks stay in the list.
  ProgressSteps steps(progress, static_cast<int64_t>(loc.children().size()));
  int64_t done = 0;
  for (const CXmlNode& waypoint : loc.children()) {
    if (!steps(++done)) break;
    if (!waypoint.IsElementNamed("waypoint")) continue;
    const CXmlNode* name = FindChildElement(waypoint, "name");
    const CXmlNode* coord = FindChildElement(waypoint, "coord");
    // Without a name or a whole position the waypoint is skipped (the import's check told
    // it with its line): no mark is put at 0 on the other axis.
    if (!name || !coord || !coord->GetAttribute("lat") || !coord->GetAttribute("lon")) continue;
    auto* mark = new CObjWaypoint;
    mark->AddRef();
    list.push_back(mark);
    const char* id = name->GetAttribute("id");
    // A missing id gives an empty comment.
    std::string comment = id ? id : "";
    ReplaceBrokenUtf8(comment);
    mark->comment = comment;
    GetChildText(waypoint, "name", mark->name);
    mark->position = {GetCoordinateAttribute(*coord, "lat"), GetCoordinateAttribute(*coord, "lon")};
    mark->being_placed = false;
    mark->SetSymbol(kGeocacheSymbol);
    mark->locked = true;
    std::string text;
    if (GetChildText(waypoint, "type", text)) mark->SetCategory(text);
    if (GetChildText(waypoint, "link", text)) mark->link = text;
    ++count;
  }
  return count;
}
