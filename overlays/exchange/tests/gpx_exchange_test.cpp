// The exchange entry points: the file ending picks the format, failures are told and bring
// nothing in, saves replace the file whole, and an import is one undo step.
#include "overlays/exchange/gpx_exchange.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "overlays/exchange/tests/gpx_test_world.h"
#include "overlays/category.h"
#include "overlays/overlay_file.h"
#include "overlays/undo_ring.h"
#include "platform/os/numbers.h"
#include "platform/ui/message_box.h"
#include "platform/ui/responder.h"
#include "platform/ui/window_messages.h"

namespace {

using vd::test::GpxWorld;

// Answers every box with OK and keeps what they said.
struct Boxes : vd::ui::DialogResponder {
  // Keeps each request in the order shown and answers kIdOk, so code that asks carries on as if OK
  // was chosen.
  int MessageBox(const vd::ui::MessageBoxRequest& request) override {
    shown.push_back(request);
    return vd::ui::kIdOk;
  }
  std::vector<vd::ui::MessageBoxRequest> shown;
};

// A failed read is marked in the test but does not end it, and the function returns whatever text
// was read, possibly empty.
std::string FileText(const std::string& path) {
  std::string text;
  EXPECT_TRUE(vd::os::ReadWholeFile(path, text));
  return text;
}

TEST(XmlExchange, EndingPicksTheFormat) {
  GpxWorld world;
  world.Mark("Alpha", 1.0, 2.0);
  world.Mark("Beta", 3.0, 4.0);
  struct Case {
    const char* file;
    const char* root;
    int written;  // WriteGpxFile's result
  };
  // The ending chooses the writer without regard to case ("out.LoC" gives LOC), and an unknown
  // ending (".xml") gives GPX. A bare name "loc" also writes LOC. WriteGpxFile gives 1 for each
  // GPX case and 2, the number of marks, for each LOC case.
  const Case cases[] = {{"out.gpx", "<gpx ", 1},
                        {"out.LoC", "<loc ", 2},
                        {"out.xml", "<gpx ", 1},
                        {"loc", "<loc ", 2}};
  for (const Case& c : cases) {
    const std::string path = world.dir.File(c.file);
    EXPECT_EQ(WriteGpxFile(path, world.doc.objects), c.written) << c.file;
    const std::string text = FileText(path);
    EXPECT_NE(text.find(c.root), std::string::npos) << c.file;
    ObjectList read;
    // Reading the file back, in either format, gives both marks in the order they were written,
    // with Beta last.
    const ExchangeRead result = ImportXmlTrackFile(path, read);
    EXPECT_EQ(result.error, "") << c.file;
    ASSERT_EQ(read.size(), 2u) << c.file;
    EXPECT_EQ(read.back()->name, "Beta");
    // The list holds one reference per object it was given, so each is released here.
    for (COstrelObject* object : read) object->Release();
  }
  // An empty list still makes a valid, empty GPX file.
  const std::string empty = world.dir.File("empty.gpx");
  // With no objects the writer returns 0, yet the file it leaves reads back without error and with
  // nothing in it.
  EXPECT_EQ(WriteGpxFile(empty, {}), 0);
  ObjectList read;
  EXPECT_EQ(ImportXmlTrackFile(empty, read).error, "");
  EXPECT_TRUE(read.empty());
}

TEST(XmlExchange, BadFilesAreRefusedWholeAndTold) {
  GpxWorld world;
  struct Case {
    const char* file;
    const char* bytes;  // null: no file
    const char* error;  // after the path
    size_t length = 0;  // of the bytes; 0: up to their first NUL
  };
  // Two marks with NUL bytes between them, as a damaged copy leaves them.
  constexpr char kNuls[] =
      "<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n\0\0\0\0<wpt lat=\"3\" lon=\"4\">"
      "<name>B</name></wpt></gpx>";
  // An overlay file given the name of a GPX file.
  const std::string overlay_path = world.dir.File("overlay.vdo");
  // Gives real overlay bytes under a .gpx name, so the refusal has to come from the content, not
  // from the ending.
  ASSERT_TRUE(SaveObjectsToOverlayFile(overlay_path, {world.Mark("A", 1, 2)}, false));
  const std::string overlay = FileText(overlay_path);
  // A null bytes entry means no file is written. The message is then only "Missing file: " and the
  // path, with nothing after it.
  const Case cases[] = {
      {"missing.gpx", nullptr, ""},
      {"overlay.gpx", overlay.data(),
       "\nline 1, column 1: this is not an XML file: it does not begin with '<'", overlay.size()},
      {"cut.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n<wpt lat=\"3\"",
       "\nline 2, column 13: the file ends inside the tag <wpt>"},
      {"amp.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"><name>A & B</name></wpt></gpx>",
       "\nline 1, column 35: '&' that starts no entity reference (write it as &amp;)"},
      {"kml.gpx", "<kml><Placemark/></kml>", "\nno <gpx> element"},
      {"gpx.loc", "<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>", "\nno <loc> element"},
      {"nul.gpx", kNuls,
       "\nline 2, column 1: a control character (byte 0x00), which XML does not allow",
       sizeof kNuls - 1},
  };
  for (const Case& c : cases) {
    const std::string path = world.dir.File(c.file);
    if (c.bytes) {
      // A length of 0 falls back to strlen. kNuls passes its own size so that the NUL bytes inside
      // it reach the file.
      ASSERT_TRUE(vd::os::SaveFileAtomically(
          path, std::string(c.bytes, c.length ? c.length : std::strlen(c.bytes))));
    }
    // Every refusal starts with the same prefix and the path. The reason follows on its own line.
    const std::string expected =
        (c.bytes ? "Failed to read XML file: " : "Missing file: ") + path + c.error;
    ObjectList list;
    const ExchangeRead result = ImportXmlTrackFile(path, list);
    EXPECT_EQ(result.error, expected);
    EXPECT_EQ(result.count, 0);
    EXPECT_TRUE(list.empty()) << c.file;

    // ReadXmlTrackFile has to show the same text as ImportXmlTrackFile returns, in exactly one box
    // with the error icon, and it returns 0.
    Boxes boxes;
    vd::ui::ScopedResponder scope(&boxes);
    EXPECT_EQ(ReadXmlTrackFile(path, list), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, expected);
    // Masks the flags so that only the icon bits are compared and the button bits are ignored.
    EXPECT_EQ(boxes.shown[0].flags & vd::ui::kMbIconMask, vd::ui::kMbIconError);
    EXPECT_TRUE(list.empty());
  }

  // A link that leads back to itself is there but can't be opened: told by the system's
  // reason, not as a missing file. A link to a GPX file reads the file.
  const std::string loop = world.dir.File("loop.gpx");
  // A link to itself makes the open fail with ELOOP, so the file is present but cannot be opened.
  // The message carries strerror's text instead of "Missing file".
  ASSERT_EQ(::symlink("loop.gpx", loop.c_str()), 0);
  // This list is used by both link cases. After the loop it is still empty, so size 1 below counts
  // only real.gpx's mark.
  ObjectList list;
  EXPECT_EQ(ImportXmlTrackFile(loop, list).error,
            "Failed to read XML file: " + loop + "\nthe file cannot be opened: " +
                std::strerror(ELOOP));
  EXPECT_TRUE(list.empty());
  ASSERT_TRUE(vd::os::SaveFileAtomically(world.dir.File("real.gpx"),
                                         "<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt></gpx>"));
  const std::string link = world.dir.File("link.gpx");
  ASSERT_EQ(::symlink("real.gpx", link.c_str()), 0);
  EXPECT_EQ(ImportXmlTrackFile(link, list).error, "");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front()->name, "A");
  for (COstrelObject* object : list) object->Release();
}

// A point without its place, and a height or time the program cannot keep, refuse the file
// with the line and column of the fault: nothing is put at 0,0, dropped or replaced by the
// time of the import. The values at the very edge of what is kept are read whole.
TEST(XmlExchange, PointsWithoutAPlaceAndValuesOutOfRangeAreToldWithTheirPlace) {
  GpxWorld world;
  struct Case {
    const char* what;
    std::string point;  // on the file's second line
    std::string error;  // after the path; empty: read whole
    double lat = 0, lon = 0;
    uint32_t time = 0;  // of a mark (wpt) or the track point
    float height = 0;   // of the track point
  };
  const std::string trkpt = "<trk><trkseg><trkpt lat=\"1\" lon=\"2\">";
  const std::string trkend = "</trkpt></trkseg></trk>";
  const Case cases[] = {
      {"mark with a latitude only", "<wpt lat=\"5\"><name>A</name></wpt>",
       "line 2, column 1: <wpt> without a \"lon\" attribute, so without a position"},
      {"mark with a longitude only", "<wpt lon=\"5\"/>",
       "line 2, column 1: <wpt> without a \"lat\" attribute, so without a position"},
      {"mark without either", "<wpt><name>B</name></wpt>",
       "line 2, column 1: <wpt> without a \"lat\" attribute, so without a position"},
      {"route point without a longitude", "<rte><rtept lat=\"1\"/></rte>",
       "line 2, column 6: <rtept> without a \"lon\" attribute, so without a position"},
      {"track point without a latitude", "<trk><trkseg><trkpt lon=\"1\"/></trkseg></trk>",
       "line 2, column 14: <trkpt> without a \"lat\" attribute, so without a position"},
      {"marks at the poles and the date line",
       "<wpt lat=\"90\" lon=\"180\"/><wpt lat=\"-90\" lon=\"-180\"/>", "", -90, -180},
      {"height of 1e308", trkpt + "<ele>1e308</ele>" + trkend,
       "line 2, column 42: height 1e308 is further than 100000 m from sea level"},
      {"height of -1e308", trkpt + "<ele>-1e308</ele>" + trkend,
       "line 2, column 42: height -1e308 is further than 100000 m from sea level"},
      {"height of 1e10", trkpt + "<ele>1e10</ele>" + trkend,
       "line 2, column 42: height 1e10 is further than 100000 m from sea level"},
      {"height of -3e9", trkpt + "<ele>-3e9</ele>" + trkend,
       "line 2, column 42: height -3e9 is further than 100000 m from sea level"},
      {"height of no number", trkpt + "<ele>nan</ele>" + trkend,
       "line 2, column 42: height \"nan\" is not a number"},
      {"highest height kept", trkpt + "<ele>100000</ele>" + trkend, "", 1, 2, 0, 100000.0f},
      {"lowest height kept", trkpt + "<ele>-100000</ele>" + trkend, "", 1, 2, 0, -100000.0f},
      {"mark time before 1970", "<wpt lat=\"1\" lon=\"2\"><time>1969-12-31T23:59:59Z</time></wpt>",
       "line 2, column 28: time 1969-12-31T23:59:59Z is outside 1970-01-01 to 2106-02-07"},
      {"mark time of year 0", "<wpt lat=\"1\" lon=\"2\"><time>0000-01-01T00:00:00Z</time></wpt>",
       "line 2, column 28: time 0000-01-01T00:00:00Z is outside 1970-01-01 to 2106-02-07"},
      {"mark time after the last second kept",
       "<wpt lat=\"1\" lon=\"2\"><time>2106-02-07T06:28:16Z</time></wpt>",
       "line 2, column 28: time 2106-02-07T06:28:16Z is outside 1970-01-01 to 2106-02-07"},
      {"mark at the last second kept",
       "<wpt lat=\"1\" lon=\"2\"><time>2106-02-07T06:28:15Z</time></wpt>", "", 1, 2, UINT32_MAX},
      {"mark after 2038", "<wpt lat=\"1\" lon=\"2\"><time>2040-01-01T00:00:00Z</time></wpt>", "",
       1, 2, 2208988800u},
      {"track point at the first second kept",
       trkpt + "<time>1970-01-01T00:00:01Z</time>" + trkend, "", 1, 2, 1},
      {"track point after 2038", trkpt + "<time>2038-01-19T03:14:08Z</time>" + trkend, "", 1, 2,
       2147483648u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = world.dir.File("points.gpx");
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, "<gpx version=\"1.1\">\n" + c.point + "\n</gpx>\n"));
    ObjectList list;
    const ExchangeRead result = ImportXmlTrackFile(path, list);
    if (!c.error.empty()) {
      EXPECT_EQ(result.error, "Failed to read XML file: " + path + "\n" + c.error);
      EXPECT_TRUE(list.empty());
      continue;
    }
    EXPECT_EQ(result.error, "");
    ASSERT_FALSE(list.empty());
    // Only the last mark is checked, and that is where the poles case puts -90 and -180.
    if (const auto marks = GpxWorld::OfClass<CObjWaypoint>(list); !marks.empty()) {
      EXPECT_EQ(marks.back()->position.lat, c.lat);
      EXPECT_EQ(marks.back()->position.lon, c.lon);
      // A case time of 0 means the mark's created time is not checked at all.
      if (c.time != 0) {
        // Compared as unsigned, so times past 2038 that are held as negative 32-bit values still
        // match, up to UINT32_MAX.
        EXPECT_EQ(static_cast<uint32_t>(marks.back()->created), c.time);
      }
    }
    if (const auto tracks = GpxWorld::OfClass<CObjTrack>(list); !tracks.empty()) {
      ASSERT_EQ(tracks[0]->points().size(), 1u);
      const CTrackpoint& point = tracks[0]->points()[0];
      EXPECT_EQ(point.position.lat, c.lat);
      // Unlike a mark's time, a track point's time is always compared, and in the height cases it
      // is 0.
      EXPECT_EQ(static_cast<uint32_t>(point.time), c.time);
      EXPECT_EQ(point.altitude, c.height);
    }
    for (COstrelObject* object : list) object->Release();
  }
}

// What a reader kept, value by value: a mark's name and place, and its radius, colour, id and
// time where the file gave them; a route or track with its line style where the file gave one,
// and each track point with the values it has.
std::vector<std::string> Kept(const ObjectList& list, time_t imported_from) {
  // Default objects supply the reference colour and thickness. Only values that differ from them
  // are written out, so a case's expected line lists only what the file set.
  const CObjWaypoint plain_mark;
  const CObjTrack plain_track;
  std::vector<std::string> kept;
  for (const COstrelObject* object : list) {
    if (const auto* mark = dynamic_cast<const CObjWaypoint*>(object)) {
      std::string text = vd::os::FormatC("mark %s %.4f %.4f", mark->name.c_str(),
                                         mark->position.lat, mark->position.lon);
      if (mark->radius != 0) text += vd::os::FormatC(" r%g", static_cast<double>(mark->radius));
      if (mark->colour != plain_mark.colour) text += vd::os::FormatC(" c%06x", mark->colour);
      // %llX prints the id in capitals without leading zeros, so the GPX "vdid:12F4" shows as
      // id12F4.
      if (mark->id() != 0) text += vd::os::FormatC(" id%llX", static_cast<unsigned long long>(mark->id()));
      // A created time earlier than the moment the reads started must have come from the file.
      // Later times are left out so that the lines do not depend on the clock.
      if (static_cast<uint32_t>(mark->created) < static_cast<uint32_t>(imported_from)) {
        text += vd::os::FormatC(" t%u", static_cast<uint32_t>(mark->created));
      }
      kept.push_back(text);
    } else if (const auto* route = dynamic_cast<const CObjRoute*>(object)) {
      // A route always shows its transparency, even when it is the default.
      kept.push_back(vd::os::FormatC("route %s o%d", route->name.c_str(), route->transparency));
    } else if (const auto* track = dynamic_cast<const CObjTrack*>(object)) {
      std::string text = "track " + track->name;
      if (track->thickness != plain_track.thickness) text += vd::os::FormatC(" w%d", track->thickness);
      kept.push_back(text);
      // Each point line comes right after its own track's line, so the order of the lines shows
      // which track owns which point.
      for (const CTrackpoint& p : track->points()) {
        text = vd::os::FormatC("point %.4f %.4f", p.position.lat, p.position.lon);
        if (p.altitude != 0) text += vd::os::FormatC(" a%g", static_cast<double>(p.altitude));
        if (p.heart_rate != 0) text += vd::os::FormatC(" h%d", p.heart_rate);
        if (p.other != 0) text += vd::os::FormatC(" x%d", p.other);
        if (p.time != 0) text += vd::os::FormatC(" t%u", static_cast<uint32_t>(p.time));
        kept.push_back(text);
      }
    }
  }
  return kept;
}

// Every value the GPX, TCX and LOC readers take is read whole, to its last character, or the
// file is told with the line and the column: a decimal comma, as a spreadsheet in a comma
// locale writes it, is not read as the number before it. Each refusal has its mirror, the
// nearest valid file, read whole. Records the formats' rules skip (a LOC waypoint without its
// name or whole position, a TCX track point without both coordinates) are told with their
// line, and the rest of the file is kept.
TEST(XmlExchange, EveryValueIsReadWholeOrTheFileIsTold) {
  GpxWorld world;
  // Taken before any file is read, so any time set by a read is at or after it.
  const time_t imported_from = time(nullptr);
  struct Case {
    const char* what;
    const char* file;
    std::string body;  // from the file's second line on
    std::string refused;  // why the file is refused; empty: it is read
    std::string told = {};  // the records told, when it is read; empty: none
    std::vector<std::string> kept = {};
  };
  // The same tail closes every decimal-comma refusal, whatever the value and whatever the format.
  const std::string comma =
      ": it is written with a decimal comma, and numbers in this file take a point";
  // A track named T holding one point at 1,2, with the given text inside that point.
  const auto trkpt = [](const std::string& inside) {
    return "<trk><name>T</name><trkseg><trkpt lat=\"1\" lon=\"2\">" + inside +
           "</trkpt></trkseg></trk>";
  };
  // The second is given as text. "30" gives a time ten seconds after the default "20", which is
  // t1700000010 against t1700000000 in the cut-positions case.
  const auto tcx_point = [](const std::string& position, const std::string& more = "",
                            const char* second = "20") {
    return "<Trackpoint><Time>2023-11-14T22:13:" + std::string(second) + "Z</Time>" + position +
           more + "</Trackpoint>";
  };
  const auto position = [](const char* lat, const char* lon) {
    return std::string("<Position><LatitudeDegrees>") + lat +
           "</LatitudeDegrees><LongitudeDegrees>" + lon + "</LongitudeDegrees></Position>";
  };
  // With whole placed after the 45 characters of the Trackpoint and Time text, AltitudeMeters
  // opens at column 147, and its 16 characters put the value at column 163. The latitude value
  // starts at 45 + 10 + 17 + 1 = 73.
  const std::string whole = position("50.5", "-1.5");
  const Case cases[] = {
      // GPX: positions, heights, the mark's circle and colour, the line styles, the track
      // point extension, ids and times.
      {"GPX latitude with a decimal comma", "a.gpx",
       "<wpt lat=\"50,1\" lon=\"-4.1\"><name>A</name></wpt>",
       "line 2, column 6: latitude \"50,1\" is not a number" + comma},
      {"GPX longitude with a decimal comma", "a.gpx",
       "<wpt lat=\"50.1\" lon=\"-4,1\"><name>A</name></wpt>",
       "line 2, column 17: longitude \"-4,1\" is not a number" + comma},
      {"GPX position with decimal points", "a.gpx",
       "<wpt lat=\"50.1\" lon=\"-4.1\"><name>A</name></wpt>", "", "", {"mark A 50.1000 -4.1000"}},
      {"GPX position in capitals", "a.gpx", "<wpt LAT=\"50.1\" Lon=\"-4.1\"><name>A</name></wpt>",
       "", "", {"mark A 50.1000 -4.1000"}},
      {"GPX latitude given twice", "a.gpx", "<wpt lat=\"50.1\" lon=\"-4.1\" lat=\"51\"/>",
       "line 2, column 28: the attribute \"lat\" is given twice in <wpt>"},
      {"GPX latitude given again in capitals", "a.gpx", "<wpt lat=\"50.1\" LAT=\"51\" lon=\"-4.1\"/>",
       "line 2, column 17: the attribute \"LAT\" repeats \"lat\" in <wpt>"},
      {"GPX attributes of other names given once each", "a.gpx",
       "<wpt lat=\"50.1\" lon=\"-4.1\" x:lat=\"9\" Lat2=\"9\"><name>A</name></wpt>", "", "",
       {"mark A 50.1000 -4.1000"}},
      {"GPX height with a decimal comma", "a.gpx", trkpt("<ele>1,5e3</ele>"),
       "line 2, column 56: height \"1,5e3\" is not a number" + comma},
      {"GPX height with a point", "a.gpx", trkpt("<ele>1.5e3</ele>"), "", "",
       {"track T", "point 1.0000 2.0000 a1500"}},
      {"GPX height in a CDATA section, and an empty one", "a.gpx",
       trkpt("<ele><![CDATA[ 12.5 ]]></ele>") + trkpt("<ele></ele>"), "", "",
       {"track T", "point 1.0000 2.0000 a12.5", "track T", "point 1.0000 2.0000"}},
      {"GPX height holding an element", "a.gpx", trkpt("<ele>12<b/>3</ele>"),
       "line 2, column 58: <ele> holds the element <b>, where it should hold only its value"},
      {"GPX height whose element name is in capitals", "a.gpx", trkpt("<ELE>12,5</ELE>"),
       "line 2, column 56: height \"12,5\" is not a number" + comma},
      {"GPX proximity with a decimal comma", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><extensions><x:WaypointExtension><x:Proximity>50,5</x:Proximity>"
       "</x:WaypointExtension></extensions></wpt>",
       "line 2, column 68: proximity \"50,5\" is not a number" + comma},
      {"GPX proximity with a point", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><name>P</name><extensions><x:WaypointExtension><x:Proximity>"
       "50.5</x:Proximity></x:WaypointExtension></extensions></wpt>",
       "", "", {"mark P 1.0000 2.0000 r50.5"}},
      {"GPX mark colour of other digits", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><extensions><s:fill><s:color>ff00zz</s:color></s:fill>"
       "</extensions></wpt>",
       "line 2, column 51: colour \"ff00zz\" is not six hexadecimal digits (rrggbb)"},
      {"GPX mark colour of eight digits", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><extensions><s:fill><s:color>80ff0000</s:color></s:fill>"
       "</extensions></wpt>",
       "line 2, column 51: colour \"80ff0000\" is not six hexadecimal digits (rrggbb)"},
      {"GPX mark colour of six digits", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><name>C</name><extensions><s:fill><s:color>#00ff80</s:color>"
       "</s:fill></extensions></wpt>",
       "", "", {"mark C 1.0000 2.0000 c80ff00"}},
      {"GPX line opacity with a decimal comma", "a.gpx",
       "<rte><name>R</name><extensions><s:line><s:opacity>0,6</s:opacity></s:line></extensions>"
       "</rte>",
       "line 2, column 51: line opacity \"0,6\" is not a number" + comma},
      {"GPX line opacity with a point", "a.gpx",
       "<rte><name>R</name><extensions><s:line><s:opacity>0.6</s:opacity></s:line></extensions>"
       "</rte>",
       "", "", {"route R o2"}},
      {"GPX line width with a decimal comma", "a.gpx",
       "<trk><name>T</name><extensions><s:line><s:width>2,5</s:width></s:line></extensions>"
       "<trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>",
       "line 2, column 49: line width \"2,5\" is not a number" + comma},
      {"GPX line width with a point", "a.gpx",
       "<trk><name>T</name><extensions><s:line><s:width>7.5</s:width></s:line></extensions>"
       "<trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>",
       "", "", {"track T w3", "point 1.0000 2.0000"}},
      {"GPX heart rate, cadence and temperature with decimal commas", "a.gpx",
       trkpt("<extensions><g:TrackPointExtension><g:hr>120,5</g:hr></g:TrackPointExtension>"
             "</extensions>"),
       "line 2, column 92: heart rate \"120,5\" is not a number" + comma},
      {"GPX cadence with a decimal comma", "a.gpx",
       trkpt("<extensions><g:TrackPointExtension><g:cad>85,5</g:cad></g:TrackPointExtension>"
             "</extensions>"),
       "line 2, column 93: cadence \"85,5\" is not a number" + comma},
      {"GPX temperature with a decimal comma", "a.gpx",
       trkpt("<extensions><g:TrackPointExtension><g:atemp>21,5</g:atemp></g:TrackPointExtension>"
             "</extensions>"),
       "line 2, column 95: temperature \"21,5\" is not a number" + comma},
      {"GPX heart rate and temperature with points", "a.gpx",
       trkpt("<extensions><g:TrackPointExtension><g:hr>120</g:hr><g:atemp>21.5</g:atemp>"
             "</g:TrackPointExtension></extensions>"),
       "", "", {"track T", "point 1.0000 2.0000 h120 x215"}},
      {"GPX id of other digits", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><src>vdid:12G4</src></wpt>",
       "line 2, column 27: id \"vdid:12G4\" is not \"vdid:\" and a hexadecimal number of up to 16 "
       "digits"},
      {"GPX id of hexadecimal digits", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><name>I</name><src>vdid:12F4</src></wpt>", "", "",
       {"mark I 1.0000 2.0000 id12F4"}},
      {"GPX time of a date alone", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><time>2020-06-01</time></wpt>",
       "line 2, column 28: time \"2020-06-01\" is not a date and time such as "
       "2020-06-01T12:00:00Z"},
      {"GPX time of a day that does not exist", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><time>2021-02-29T10:00:00Z</time></wpt>",
       "line 2, column 28: time \"2021-02-29T10:00:00Z\" is not a date and time such as "
       "2020-06-01T12:00:00Z"},
      {"GPX metadata time of a date alone, which no reader takes", "a.gpx",
       "<metadata><time>2020-06-01</time></metadata><wpt lat=\"1\" lon=\"2\"><name>M</name></wpt>",
       "", "", {"mark M 1.0000 2.0000"}},
      {"GPX time of a date and a time of day", "a.gpx",
       "<wpt lat=\"1\" lon=\"2\"><name>D</name><time>2020-06-01T00:00:00+02:00</time></wpt>", "",
       "", {"mark D 1.0000 2.0000 t1590962400"}},
      // TCX: coordinates, height, heart rate, cadence, power and time; points whose position
      // is cut are told and passed over.
      {"TCX latitude with a decimal comma", "a.tcx", tcx_point(position("50,5", "-1.5")),
       "line 2, column 73: latitude \"50,5\" is not a number" + comma},
      {"TCX height with a decimal comma", "a.tcx",
       tcx_point(whole, "<AltitudeMeters>12,5</AltitudeMeters>"),
       "line 2, column 163: height \"12,5\" is not a number" + comma},
      {"TCX heart rate with a decimal comma", "a.tcx",
       tcx_point(whole, "<HeartRateBpm><Value>120,5</Value></HeartRateBpm>"),
       "line 2, column 168: heart rate \"120,5\" is not a number" + comma},
      {"TCX cadence with a decimal comma", "a.tcx", tcx_point(whole, "<Cadence>80,5</Cadence>"),
       "line 2, column 156: cadence \"80,5\" is not a number" + comma},
      {"TCX power with a decimal comma", "a.tcx",
       tcx_point(whole, "<Extensions><x:TPX><x:Watts>250,5</x:Watts></x:TPX></Extensions>"),
       "line 2, column 175: power \"250,5\" is not a number" + comma},
      {"TCX time of a date alone", "a.tcx",
       "<Trackpoint><Time>2023-11-14</Time>" + whole + "</Trackpoint>",
       "line 2, column 19: time \"2023-11-14\" is not a date and time such as "
       "2020-06-01T12:00:00Z"},
      {"TCX values with points", "a.tcx",
       tcx_point(whole, "<AltitudeMeters>12.5</AltitudeMeters><HeartRateBpm><Value>120</Value>"
                        "</HeartRateBpm><Extensions><x:TPX><x:Watts>250</x:Watts></x:TPX>"
                        "</Extensions>"),
       "", "",
       {"track R lap 1 section 1", "point 50.5000 -1.5000 a12.5 h120 x250 t1700000000"}},
      {"TCX positions cut or missing", "a.tcx",
       tcx_point(whole) + "\n" +
           tcx_point("<Position><LatitudeDegrees>50.6</LatitudeDegrees></Position>") + "\n" +
           tcx_point("<Position><LongitudeDegrees>-1.6</LongitudeDegrees></Position>") + "\n" +
           tcx_point("", "<HeartRateBpm><Value>120</Value></HeartRateBpm>") + "\n" +
           tcx_point("<Position/>") + "\n" + tcx_point(position("50.7", "-1.7"), "", "30"),
       "",
       "line 3: a track point whose position has no longitude, not read\n"
       "line 4: a track point whose position has no latitude, not read\n"
       "line 5: a track point without a position, not read\n"
       "line 6: a track point without a position, not read",
       {"track R lap 1 section 1", "point 50.5000 -1.5000 t1700000000",
        "point 50.7000 -1.7000 t1700000010"}},
      // LOC: the position of each waypoint, which must be whole.
      {"LOC latitude with a decimal comma", "a.loc",
       "<waypoint><name id=\"A1\">A</name><coord lat=\"50,1\" lon=\"-4.1\"/></waypoint>",
       "line 2, column 40: latitude \"50,1\" is not a number" + comma},
      {"LOC waypoints without a whole position or a name", "a.loc",
       "<waypoint><name id=\"A1\">Kept</name><coord lat=\"50.1\" lon=\"-4.1\"/></waypoint>\n"
       "<waypoint><name id=\"B2\">No longitude</name><coord lat=\"50.2\"/></waypoint>\n"
       "<waypoint><name id=\"C3\">No latitude</name><coord lon=\"-4.3\"/></waypoint>\n"
       "<waypoint><name id=\"D4\">No coord</name></waypoint>\n"
       "<waypoint><coord lat=\"50.5\" lon=\"-4.5\"/></waypoint>\n"
       "<waypoint><name id=\"F6\">Also kept</name><coord LAT=\"50.6\" LON=\"-4.6\"/></waypoint>",
       "",
       "line 3: a waypoint whose <coord> has no \"lon\", so no position, not read\n"
       "line 4: a waypoint whose <coord> has no \"lat\", so no position, not read\n"
       "line 5: a waypoint without a position (no <coord>), not read\n"
       "line 6: a waypoint without a name, not read",
       {"mark Kept 50.1000 -4.1000", "mark Also kept 50.6000 -4.6000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every file is named "a." plus its ending, so the text from index 2 on is the format.
    const std::string kind = std::string(c.file).substr(2);
    const std::string head = kind == "gpx"   ? "<gpx version=\"1.1\">\n"
                             : kind == "tcx" ? "<TrainingCenterDatabase><Activities><Activity "
                                               "Sport=\"Running\"><Id>R</Id><Lap><Track>\n"
                                             : "<loc version=\"1.0\">\n";
    const std::string tail = kind == "gpx"   ? "\n</gpx>\n"
                             : kind == "tcx" ? "\n</Track></Lap></Activity></Activities>"
                                               "</TrainingCenterDatabase>\n"
                                             : "\n</loc>\n";
    const std::string path = world.dir.File(c.file);
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, head + c.body + tail));
    ObjectList list;
    const ExchangeRead result = ImportXmlTrackFile(path, list);
    if (!c.refused.empty()) {
      EXPECT_EQ(result.error, "Failed to read XML file: " + path + "\n" + c.refused);
      EXPECT_TRUE(list.empty());
      continue;
    }
    // A file that is read but has records told still keeps its objects. The records come after
    // "could be read:" and a newline, one line each.
    EXPECT_EQ(result.error, c.told.empty() ? "" : "Not all of " + path + " could be read:\n" + c.told);
    EXPECT_EQ(Kept(list, imported_from), c.kept);
    for (COstrelObject* object : list) object->Release();
  }
}

// A name too long to keep is cut, in GPX, LOC and TCX alike, and told with the line of the
// element it came from; the objects are kept and nothing else changes.
TEST(XmlExchange, OverLongNamesAreCutAndToldWithTheirLine) {
  GpxWorld world;
  // The cases expect 1024 bytes kept for each name cut. exact is that length, so it is kept
  // without being told.
  const std::string n5000(5000, 'N'), r2000(2000, 'R'), same(3000, 'S'), exact(1024, 'E');
  std::string ampersands;
  for (int i = 0; i < 300; ++i) ampersands += "&amp;";  // 1500 bytes that read as 300
  const std::string cdata1(700, 'C'), cdata2(700, 'D');
  const std::string latin1(700, '\xE9');  // 1400 bytes of UTF-8 once read
  const std::string id(1500, 'I');
  std::string twelve = "<gpx>\n";
  for (int i = 0; i < 12; ++i) twelve += "<wpt lat=\"1\" lon=\"2\"><name>" + same + "</name></wpt>\n";
  twelve += "</gpx>";
  const std::string cut_line = "a name of %zu bytes; its first %zu were kept";
  // Builds one line per pair of line number and bytes the file had, each followed by how many
  // bytes were kept.
  const auto told = [&](std::initializer_list<std::pair<int, size_t>> lines, size_t kept) {
    std::string text;
    for (const auto& [line, had] : lines) {
      text += "\nline " + std::to_string(line) + ": " +
              vd::os::FormatC(cut_line.c_str(), had, kept);
    }
    return text;
  };
  struct Case {
    const char* file;
    std::string bytes;
    std::string error;  // after "Not all of <path> could be read:"; empty: none
    std::vector<size_t> name_sizes;  // of the objects read, in order
  };
  const Case cases[] = {
      {"marks.gpx",
       "<gpx>\n<wpt lat=\"1\" lon=\"2\"><name>" + ampersands + "</name></wpt>\n"
       "<wpt lat=\"3\" lon=\"4\">\n  <name>\n" + n5000 + "\n  </name></wpt>\n"
       "<rte><name>" + r2000 + "</name>\n<rtept lat=\"5\" lon=\"6\"><name>" + exact +
       "</name></rtept></rte>\n</gpx>",
       told({{4, 5000}, {7, 2000}}, 1024), {300, 1024, 1024, 1024}},
      {"twins.gpx",
       "<gpx>\n<wpt lat=\"1\" lon=\"2\"><name>" + same + "</name></wpt>\n"
       "<wpt lat=\"1\" lon=\"2\"><name>" + same + "</name></wpt>\n</gpx>",
       told({{2, 3000}, {3, 3000}}, 1024), {1024, 1024}},
      {"cache.loc",
       "<loc>\n<waypoint><name id=\"GC1\"><![CDATA[" + cdata1 + "]]><![CDATA[" + cdata2 +
       "]]></name><coord lat=\"1\" lon=\"2\"/></waypoint>\n</loc>",
       told({{2, 1400}}, 1024), {1024}},
      {"latin.gpx",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<gpx>\n<wpt lat=\"1\" lon=\"2\">"
       "<name>" + latin1 + "</name></wpt>\n</gpx>",
       told({{3, 1400}}, 1024), {1024}},
      {"ride.tcx",
       "<TrainingCenterDatabase><Activities><Activity Sport=\"Running\">\n<Id>" + id +
       "</Id>\n<Lap><Track><Trackpoint><Position><LatitudeDegrees>1</LatitudeDegrees>"
       "<LongitudeDegrees>2</LongitudeDegrees></Position></Trackpoint></Track>"
       "<Track><Trackpoint><Position><LatitudeDegrees>1</LatitudeDegrees>"
       "<LongitudeDegrees>2</LongitudeDegrees></Position></Trackpoint></Track></Lap>\n"
       "</Activity></Activities></TrainingCenterDatabase>",
       told({{2, 1516}, {2, 1516}}, 1024), {1024, 1024}},
      {"twelve.gpx", twelve,
       told({{2, 3000}, {3, 3000}, {4, 3000}, {5, 3000}, {6, 3000}, {7, 3000}, {8, 3000},
             {9, 3000}, {10, 3000}, {11, 3000}},
            1024) +
           "\n(2 more like these)",
       std::vector<size_t>(12, 1024)},
      {"exact.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"><name>" + exact + "</name></wpt></gpx>", "",
       {1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = world.dir.File(c.file);
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, c.bytes));
    // What the list held already stays as it was.
    ObjectList list;
    // This mark was made before the import, and its 3000-byte name must come through untouched:
    // the import changes only what it adds.
    CObjWaypoint* held = world.Mark(std::string(3000, 'H'), 1.0, 1.0);
    held->AddRef();
    list.push_back(held);
    const ExchangeRead result = ImportXmlTrackFile(path, list);
    EXPECT_EQ(result.error, c.error.empty() ? "" : "Not all of " + path + " could be read:" + c.error);
    ASSERT_EQ(list.size(), c.name_sizes.size() + 1);
    EXPECT_EQ(list.front()->name.size(), 3000u);
    std::vector<size_t> sizes;
    for (auto it = std::next(list.begin()); it != list.end(); ++it) {
      sizes.push_back((*it)->name.size());
      // Cut between characters: the kept name is the start of what the file holds.
      EXPECT_TRUE((*it)->name.empty() || ((*it)->name.back() & 0xC0) != 0xC0);
    }
    EXPECT_EQ(sizes, c.name_sizes);
    if (std::string(c.file) == "latin.gpx") {
      std::string expected;
      // 700 two-byte characters make 1400 bytes, and cutting at 1024 keeps exactly 512 of them
      // whole.
      for (int i = 0; i < 512; ++i) expected += "\xC3\xA9";
      EXPECT_EQ(list.back()->name, expected);
    }
    for (COstrelObject* object : list) object->Release();
  }
}

// What a reader keeps otherwise than the file holds it is told with its line: an entity
// reference no declaration is read for stays as written, and bytes that are not UTF-8 become
// '?' wherever the text goes (name, comment, link, category). The objects are kept.
TEST(XmlExchange, EntitiesKeptAsWrittenAndBrokenUtf8AreToldWithTheirLine) {
  GpxWorld world;
  const std::string entity = " is not expanded; the text keeps it as written";
  // The message names only the first bad byte found on each line, not every bad byte.
  const std::string broken = ": bytes that are not UTF-8 (the first 0x%s); each was replaced by '?'";
  const auto utf8 = [&](int line, const char* first) {
    return "\nline " + std::to_string(line) + vd::os::FormatC(broken.c_str(), first);
  };
  struct Case {
    const char* file;
    std::string bytes;
    std::string error;  // after "Not all of <path> could be read:"; empty: none
    std::vector<std::string> names;  // of the objects read, in order
    std::string comment;  // of the last object when it is a mark
  };
  const Case cases[] = {
      {"secret.gpx",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY secret SYSTEM \"/etc/passwd\">]>\n"
       "<gpx>\n<wpt lat=\"1\" lon=\"2\"><name>&secret;</name></wpt>\n"
       "<wpt lat=\"3\" lon=\"4\"><name>Fish &amp; chips &#233;</name></wpt>\n</gpx>",
       "\nline 4: the entity reference &secret;" + entity, {"&secret;", "Fish & chips \xC3\xA9"}, ""},
      {"secret.loc",
       "<loc>\n<waypoint><name id=\"GC1\">&a;&b;</name><coord lat=\"1\" lon=\"2\"/></waypoint>\n"
       "<waypoint><name id=\"&c;\">C</name><coord lat=\"1\" lon=\"2\"/></waypoint>\n</loc>",
       "\nline 2: the entity reference &a;" + entity + "\nline 3: the entity reference &c;" + entity,
       {"&a;&b;", "C"}, "&c;"},
      {"cafe.gpx",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx>\n<wpt lat=\"1\" lon=\"2\">"
       "<name>caf\xE9 \xFF\xFE \xC3</name>\n<desc>ok \xC3\xA9 <![CDATA[\x80]]></desc>"
       "<link href=\"http://x/\xE9\"/></wpt>\n</gpx>",
       utf8(3, "E9") + utf8(4, "80"), {"caf? ?? ?"}, "ok \xC3\xA9 ?"},
      {"cafe.tcx",
       "<TrainingCenterDatabase><Activities><Activity Sport=\"Run\xE9\">\n<Id>Morning\xC0\x80</Id>"
       "\n<Lap><Track><Trackpoint><Position><LatitudeDegrees>1</LatitudeDegrees>"
       "<LongitudeDegrees>2</LongitudeDegrees></Position></Trackpoint></Track></Lap>\n"
       "</Activity></Activities></TrainingCenterDatabase>",
       utf8(1, "E9") + utf8(2, "C0"), {"Morning?? lap 1 section 1"}, ""},
      // In the Windows code page every byte is a character.
      {"latin.gpx",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<gpx><wpt lat=\"1\" lon=\"2\">"
       "<name>caf\xE9</name></wpt></gpx>",
       "", {"caf\xC3\xA9"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = world.dir.File(c.file);
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, c.bytes));
    ObjectList list;
    const ExchangeRead result = ImportXmlTrackFile(path, list);
    EXPECT_EQ(result.error,
              c.error.empty() ? "" : "Not all of " + path + " could be read:" + c.error);
    std::vector<std::string> names;
    for (const COstrelObject* object : list) names.push_back(object->name);
    EXPECT_EQ(names, c.names);
    if (const auto* mark = list.empty() ? nullptr : dynamic_cast<const CObjWaypoint*>(list.back())) {
      EXPECT_EQ(mark->comment, c.comment);
      if (std::string(c.file) == "cafe.gpx") { EXPECT_EQ(mark->link, "http://x/?"); }
    }
    if (std::string(c.file) == "cafe.tcx") {
      // The category is built from the Sport, so the '?' from the bad byte carries into
      // "Training:Run?".
      EXPECT_EQ(CCategory::GetNameOr(list.front()->category()), "Training:Run?");
    }
    for (COstrelObject* object : list) object->Release();
  }
}

// A TCX file of one activity with one track of the given points.
std::string TcxText(int points) {
  std::string tcx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrainingCenterDatabase><Activities>"
      "<Activity Sport=\"Running\"><Id>Morning</Id><Lap><Track>\n";
  for (int i = 0; i < points; ++i) {
    tcx += "<Trackpoint><Time>2023-11-14T22:13:20Z</Time><Position><LatitudeDegrees>" +
           std::to_string(50.0 + i * 1e-4) + "</LatitudeDegrees><LongitudeDegrees>1.5" +
           "</LongitudeDegrees></Position></Trackpoint>\n";
  }
  return tcx + "</Track></Lap></Activity></Activities></TrainingCenterDatabase>\n";
}

// The import tells how far it is through its three phases (the check, the tree, the objects),
// always forward and in many steps while the objects are made, and stops in any phase when
// asked, with nothing to say and the undo history as it was. Each format makes its objects
// its own way.
TEST(XmlExchange, ProgressGoesForwardAndStopsTheImportInEveryPhase) {
  GpxWorld world;
  // One track of 5000 points plus 200 marks are written to the GPX file, which reads back as 201
  // objects.
  CObjTrack* track = world.Track("Long");
  for (int i = 0; i < 5000; ++i) track->AddPoint(50.0 + i * 1e-4, 1.0, 1700000000 + i, 0.0f, 0, 0);
  for (int i = 0; i < 200; ++i) world.Mark("M" + std::to_string(i), 51.0, i * 1e-3);
  const std::string gpx = world.dir.File("long.gpx");
  ASSERT_EQ(WriteGpxFile(gpx, world.doc.objects), 1);
  ObjectList marks;
  for (int i = 0; i < 3000; ++i) marks.push_back(world.Mark("C" + std::to_string(i), 52.0, i * 1e-3));
  const std::string loc = world.dir.File("caches.loc");
  // WriteGpxFile returns 3000 for the LOC file, one for each mark in the list.
  ASSERT_EQ(WriteGpxFile(loc, marks), 3000);
  const std::string tcx = world.dir.File("run.tcx");
  ASSERT_TRUE(vd::os::SaveFileAtomically(tcx, TcxText(5000)));

  struct Case {
    std::string path;
    size_t objects;
  };
  for (const Case& c : {Case{gpx, 201}, Case{loc, 3000}, Case{tcx, 1}}) {
    SCOPED_TRACE(c.path);
    std::vector<double> seen;  // fractions of the whole
    const auto watch = [&](int64_t done, int64_t total) {
      // Records -1 when the total is 0, which makes the front check below fail instead of passing
      // silently.
      seen.push_back(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : -1);
      return true;
    };
    const int32_t step = CUndoRing::Program().undo_step();
    ObjectList read;
    ExchangeRead whole = ImportXmlTrackFile(c.path, read, watch);
    EXPECT_EQ(whole.error, "");
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(read.size(), c.objects);
    for (COstrelObject* object : read) {
      // Each object read has to carry the stamp of the one new undo step.
      EXPECT_EQ(object->undo_stamp, step + 1) << "undoing the import's step removes it";
      object->Release();
    }
    EXPECT_EQ(CUndoRing::Program().undo_step(), step + 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0.0);
    EXPECT_GT(seen.back(), 0.99);
    EXPECT_LE(seen.back(), 1.0);
    EXPECT_GT(seen.size(), 300u) << "many steps in each phase";
    // Above 0.67 is the third of the three phases, where the objects are made. More than 100 steps
    // there means that phase reports often too.
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](double f) { return f > 0.67; }), 100)
        << "many steps while the objects are made";

    // Stopping at 0.1 and 0.5 falls in the check and in the tree, so the list stays empty.
    // Stopping at 0.9 falls while objects are being made, and the objects made so far stay on the
    // list.
    for (const double stop_at : {0.1, 0.5, 0.9}) {
      SCOPED_TRACE(stop_at);
      ObjectList part;
      const int32_t undo = CUndoRing::Program().undo_step();
      const int32_t redo = CUndoRing::Program().redo_step();
      const ExchangeRead stopped =
          ImportXmlTrackFile(c.path, part, [&](int64_t done, int64_t total) {
            // Returns false from the first call whose fraction reaches stop_at. With a total of
            // 1000 and stop_at 0.5, that is the call where done is 500.
            return static_cast<double>(done) < stop_at * static_cast<double>(total);
          });
      EXPECT_TRUE(stopped.cancelled);
      EXPECT_EQ(stopped.error, "");
      EXPECT_EQ(part.empty(), stop_at < 0.66) << "objects are made in the last phase only";
      EXPECT_EQ(CUndoRing::Program().undo_step(), undo) << "no undo step for what was dropped";
      EXPECT_EQ(CUndoRing::Program().redo_step(), redo);
      for (COstrelObject* object : part) object->Release();
    }
  }
}

// A large file comes in a block at a time with the progress told between blocks, so that the
// window answers while it is read; a stop while it is read imports nothing.
TEST(XmlExchange, ALargeFileIsReadWithProgressBetweenItsBlocks) {
  GpxWorld world;
  CObjTrack* track = world.Track("Long");
  for (int i = 0; i < 30000; ++i) track->AddPoint(50.0 + i * 1e-5, 1.0, 1700000000 + i, 0.0f, 0, 0);
  const std::string path = world.dir.File("long.gpx");
  ASSERT_EQ(WriteGpxFile(path, world.doc.objects), 1);
  // 2 MiB, so the read takes at least three blocks.
  ASSERT_GT(FileText(path).size(), size_t{2} << 20) << "three blocks of the read or more";
  // What came, in order: 'b' for a block read, 'p' for the progress told.
  std::string events;
  // Every block read appends 'b', and every progress call appends 'p'. Their order shows whether
  // progress comes between blocks.
  vd::os::FileBytes::SetBlockHookForTests([&](uint64_t) { events += 'b'; });
  ObjectList read;
  const ExchangeRead whole = ImportXmlTrackFile(path, read, [&](int64_t, int64_t) {
    events += 'p';
    return true;
  });
  const int32_t undo = CUndoRing::Program().undo_step();
  ObjectList part;
  std::string stopped_events;
  // Moves the whole import's events into stopped_events, so the stopped import writes into an
  // empty events. The swap after it puts both back where they belong.
  std::swap(events, stopped_events);
  const ExchangeRead stopped = ImportXmlTrackFile(path, part, [&](int64_t, int64_t) {
    events += 'p';
    return false;
  });
  std::swap(events, stopped_events);
  vd::os::FileBytes::SetBlockHookForTests({});

  EXPECT_EQ(whole.error, "");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(static_cast<CObjTrack*>(read.front())->points().size(), 30000u);
  for (COstrelObject* object : read) object->Release();
  ASSERT_GE(std::count(events.begin(), events.end(), 'b'), 3);
  // No two blocks come without a progress call between them.
  EXPECT_EQ(events.find("bb"), std::string::npos) << "the progress is told between blocks";

  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(stopped.error, "");
  EXPECT_TRUE(part.empty());
  // One block and then one progress call that returns false: the read stops before a second block
  // is taken.
  EXPECT_EQ(stopped_events, "bp") << "the read stops at the first block";
  EXPECT_EQ(CUndoRing::Program().undo_step(), undo) << "no undo step for what was dropped";
}

// A file changed while it is read is not imported in part: the user is told which file and how
// much of it was read, and nothing comes in. A file changed after it was read (while it is
// checked or its tree is built) is imported whole, as it was opened.
TEST(XmlExchange, FileChangedWhileImportedIsToldOrReadAsOpened) {
  GpxWorld world;
  CObjTrack* track = world.Track("Long");
  constexpr int kPoints = 30000;
  for (int i = 0; i < kPoints; ++i) {
    track->AddPoint(50.0 + i * 1e-5, 1.0, 1700000000 + i, 0.0f, 0, 0);
  }
  const std::string original = world.dir.File("original.gpx");
  ASSERT_EQ(WriteGpxFile(original, world.doc.objects), 1);
  const std::string bytes = FileText(original);
  ASSERT_GT(bytes.size(), size_t{2} << 20) << "more than one block of the read";
  const std::string other = "<gpx><wpt lat=\"1\" lon=\"2\"><name>Other</name></wpt></gpx>";

  enum When { kWhileRead, kWhileChecked, kWhileBuilt, kNever };
  struct Case {
    const char* what;
    When when;
    std::function<void(const std::string& path)> change;
    size_t read;  // bytes the message tells were read; 0: imported whole
  };
  // Truncates the file in place, so the path stays the same file with fewer bytes.
  const auto cut_to = [](off_t length) {
    return [length](const std::string& path) { ASSERT_EQ(0, ::truncate(path.c_str(), length)); };
  };
  // Puts other's short bytes over the file at path, going by way of a temporary file named tmp.
  const auto rewrite = [&](const std::string& path) {
    ASSERT_TRUE(vd::os::SaveFileAtomically(world.dir.File("tmp"), other));
    std::filesystem::copy_file(world.dir.File("tmp"), path,
                               std::filesystem::copy_options::overwrite_existing);
  };
  const Case cases[] = {
      {"untouched", kNever, {}, 0},
      {"cut while read", kWhileRead, cut_to(100000), size_t{1} << 20},
      {"emptied while read", kWhileRead, cut_to(0), size_t{1} << 20},
      {"another file copied over it while read", kWhileRead, rewrite, size_t{1} << 20},
      {"cut while checked", kWhileChecked, cut_to(100000), 0},
      {"emptied while the tree is built", kWhileBuilt, cut_to(0), 0},
      {"another file copied over it while the tree is built", kWhileBuilt, rewrite, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = world.dir.File("changing.gpx");
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
    bool changed = false;
    // The hook and the progress are called many times, but std::exchange lets the change happen
    // only on the first call.
    const auto change_once = [&] {
      if (!std::exchange(changed, true)) c.change(path);
    };
    if (c.when == kWhileRead) {
      vd::os::FileBytes::SetBlockHookForTests([&](uint64_t) { change_once(); });
    }
    const auto progress = [&](int64_t done, int64_t total) {
      // The check is the first third of the work, building the tree the second.
      const int64_t phase = c.when == kWhileChecked ? 0 : 1;
      // Phase 0 covers fractions between 0 and a third, phase 1 those between a third and two
      // thirds. With a total of 300, the check window is done 1 to 99 and the tree window is done
      // 101 to 199.
      if ((c.when == kWhileChecked || c.when == kWhileBuilt) && done * 3 > total * phase &&
          done * 3 < total * (phase + 1)) {
        change_once();
      }
      return true;
    };
    ObjectList read;
    const ExchangeRead result = ImportXmlTrackFile(path, read, progress);
    vd::os::FileBytes::SetBlockHookForTests({});
    // Confirms that the change really happened, in every case except untouched, before the result
    // is judged.
    EXPECT_EQ(changed, c.when != kNever);
    if (c.read > 0) {
      EXPECT_EQ(result.error, "Failed to read XML file: " + path +
                                  "\nthe file changed while it was read: " +
                                  std::to_string(c.read) + " of its " +
                                  std::to_string(bytes.size()) +
                                  " bytes were read; nothing was imported");
      EXPECT_TRUE(read.empty());
    } else {
      EXPECT_EQ(result.error, "");
      ASSERT_EQ(read.size(), 1u);
      ASSERT_TRUE(read.front()->IsKindOf(CObjTrack::kClass));
      EXPECT_EQ(static_cast<CObjTrack*>(read.front())->points().size(), size_t{kPoints});
    }
    for (COstrelObject* object : read) object->Release();
  }
}

TEST(XmlExchange, FailedSaveKeepsTheOldFile) {
  GpxWorld world;
  world.Mark("A", 1.0, 2.0);
  const std::string missing_folder = world.dir.File("no/such/folder/out.gpx");
  std::string error;
  // The save fails because the folder does not exist. The error is returned through the pointer,
  // and nothing is shown.
  EXPECT_FALSE(ExportXmlTrackFile(missing_folder, world.doc.objects, &error));
  EXPECT_EQ(error, "Failed to open XML file: " + missing_folder);
  Boxes boxes;
  vd::ui::ScopedResponder scope(&boxes);
  // WriteGpxFile shows the same text in one box and returns 0, the same count as for an empty
  // list.
  EXPECT_EQ(WriteGpxFile(missing_folder, world.doc.objects), 0);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, error);

  // A save over an existing file leaves no temporary file beside it.
  const std::string path = world.dir.File("kept.gpx");
  // The file starts as "old", so finding the mark's name afterwards shows it was replaced whole.
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, "old"));
  EXPECT_TRUE(ExportXmlTrackFile(path, world.doc.objects));
  EXPECT_NE(FileText(path).find("<name>A</name>"), std::string::npos);
  std::vector<std::string> names;
  // Only files ending in .tmp are gathered, so any other file in the folder does not affect the
  // check.
  for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
    if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename());
  }
  EXPECT_TRUE(names.empty());
}

TEST(XmlExchange, AnImportIsOneUndoStep) {
  GpxWorld world;
  const int32_t before = CUndoRing::Program().undo_step();
  const ObjectList read =
      world.Read("one.gpx",
                 "<gpx><wpt lat=\"1\" lon=\"2\"><name>New</name></wpt><rte><rtept lat=\"1\" "
                 "lon=\"1\"/></rte></gpx>");
  // The three objects are the mark, the route and its one route point.
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(CUndoRing::Program().undo_step(), before + 1);
  for (const COstrelObject* object : read) EXPECT_EQ(object->undo_stamp, before + 1);
  // Undoing the import's single step takes back all three, so no object named New is left.
  Undo(world.doc.objects);
  for (const COstrelObject* object : world.doc.objects) EXPECT_NE(object->name, "New");
}

TEST(XmlExchange, LatestModifiedTimeComparesUnsigned) {
  GpxWorld world;
  CObjWaypoint* a = world.Mark("A", 0, 0);
  CObjWaypoint* b = world.Mark("B", 0, 0);
  a->modified = 1700000000;
  // As a signed value this time is negative. Only an unsigned comparison ranks it above 1700000000
  // and above the starting 5.
  b->modified = static_cast<int32_t>(0x90000000u);  // after 2038
  int32_t time = 5;
  GetLatestModifiedTime(world.doc.objects, time);
  EXPECT_EQ(static_cast<uint32_t>(time), 0x90000000u);
  int32_t later = -1;  // 0xFFFFFFFF
  // The value passed in is also a lower bound. -1 is the largest unsigned value, so no object's
  // time replaces it.
  GetLatestModifiedTime(world.doc.objects, later);
  EXPECT_EQ(later, -1);
}

// A file's route arrives with its points after it on the imported list; merged into a
// document that already holds a mark, every object stays alive with one reference: the
// document's (the points' came in with their route).
TEST(XmlExchange, AnImportedRouteMergesWithItsPoints) {
  GpxWorld world;
  world.Mark("Bothy", 57.13, -3.86);
  const std::string path = world.dir.File("walk.gpx");
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      path,
      "<gpx version=\"1.1\"><wpt lat=\"57.14\" lon=\"-3.878\"><name>Cairn</name></wpt>"
      "<rte><name>Ridge</name><rtept lat=\"57.14\" lon=\"-3.89\"><name>R1</name></rtept>"
      "<rtept lat=\"57.132\" lon=\"-3.87\"><name>R2</name></rtept></rte>"
      "<trk><name>Morning</name><trkseg><trkpt lat=\"57.138\" lon=\"-3.885\"/>"
      "<trkpt lat=\"57.134\" lon=\"-3.875\"/></trkseg></trk></gpx>"));
  ObjectList read;
  ASSERT_EQ(ImportXmlTrackFile(path, read).error, "");
  // The merge moves the references from read into the document, so read ends up empty and each
  // object ends with one reference.
  MergeImportedObjects(world.doc.objects, read);
  EXPECT_TRUE(read.empty());
  std::vector<std::string> names;
  for (COstrelObject* object : world.doc.objects) {
    names.push_back(object->name);
    EXPECT_EQ(object->ref_count(), 1) << object->name;
  }
  // The mark already in the document comes first, then the file's objects in the file's order,
  // with each route's points right after it.
  EXPECT_EQ(names, (std::vector<std::string>{"Bothy", "Cairn", "Ridge", "R1", "R2", "Morning"}));
  const std::vector<CObjRoute*> routes = GpxWorld::OfClass<CObjRoute>(world.doc.objects);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0]->points().size(), 2u);
}

// Marks of one file are each kept, however alike: two unnamed marks at one place are two
// objects of the file, not copies of each other.
TEST(XmlExchange, AlikeMarksOfOneFileAreAllKept) {
  GpxWorld world;
  const std::string path = world.dir.File("alike.gpx");
  const std::string unnamed = "<wpt lat=\"57.14\" lon=\"-3.878\"/>";
  const std::string named = "<wpt lat=\"57.15\" lon=\"-3.88\"><name>Cairn</name></wpt>";
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      path, "<gpx version=\"1.1\">" + unnamed + unnamed + named + named + unnamed + "</gpx>"));
  ObjectList read;
  ASSERT_EQ(ImportXmlTrackFile(path, read).error, "");
  ASSERT_EQ(read.size(), 5u);
  MergeImportedObjects(world.doc.objects, read);
  // Five objects after the merge means the two alike unnamed marks and the two alike named marks
  // were each kept separately, not folded together.
  EXPECT_EQ(world.doc.objects.size(), 5u);
}

}  // namespace
