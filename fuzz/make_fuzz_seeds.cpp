// Writes the seed corpora of the fuzz targets: for each reader a few small files made by the
// program's own writers or the tests' fixture generators, so that fuzzing starts from inputs
// that read whole. Run from the default build (it uses the test fixtures):
//   build/default/fuzz/make_fuzz_seeds fuzz/corpus
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "charts/tests/geo_name_fixture.h"
#include "charts/tests/package_fixture.h"
#include "charts/tests/qc3_store_fixture.h"
#include "charts/tests/qed_fixture.h"
#include "charts/tile_codec.h"
#include "corvex/dds_file.h"
#include "fuzz/usb_receiver.h"
#include "app/app_common.h"
#include "core/key_value_file.h"
#include "core/persistent_value.h"
#include "core/serializable_stream.h"
#include "gps/garmin/garmin_io.h"
#include "gps/garmin/garmin_packet.h"
#include "gps/garmin/garmin_records.h"
#include "gps/garmin/garmin_usb.h"
#include "gps/garmin/tests/fake_garmin_device.h"
#include "gps/tests/gps_test_support.h"
#include "overlays/exchange/dbase_file.h"
#include "overlays/exchange/gpx_exchange.h"
#include "overlays/exchange/shapefile.h"
#include "overlays/exchange/tagged_text_file.h"
#include "overlays/model/overlay_mark.h"
#include "overlays/obj_current_position.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/outline/old_chart_outline.h"
#include "overlays/overlay_file.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/os/profile_store.h"
#include "tests/chart_fixture.h"
#include "viewer_lib/overlay_sync.h"
#include "corvex/ostrel_doc.h"

namespace {

// Set once in main from the command line; every Seed writes under this folder as
// "<target>/<name>", so each target's seeds sit in a folder named after it.
std::string g_root;  // the corpus folder
// A folder made by mkdtemp in main, where the writers put their files before Bytes reads them
// back; main removes it with rm -rf at the end.
std::string g_work;  // scratch files

// FindFirstDocument answers whatever document points at; ProgramSeeds sets it to a local document
// around each save and back to nullptr before that document goes out of scope.
class SeedApp : public CAppCommon {
 public:
  COstrelDocBase* FindFirstDocument() override { return document; }
  COstrelDocBase* document = nullptr;
};

// Reads a whole file into a string; a failed read ends the process with exit code 1, so an
// unreadable file never becomes an empty seed.
std::string Bytes(const std::string& path) {
  std::string bytes;
  if (!vd::os::ReadWholeFile(path, bytes)) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return bytes;
}

// Makes the target's folder on every call, then saves atomically; a failed write ends the process
// with exit code 1.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::string folder = g_root + "/" + target;
  vd::os::MakeFolders(folder);
  if (!vd::os::SaveFileAtomically(folder + "/" + name, bytes)) {
    std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
    std::exit(1);
  }
}

// The seed and, beside it as "<name>_cut", its first three fifths: a file cut short by a full
// disk or a broken transfer, which the readers meet as often as whole ones.
void SeedWithCut(const std::string& target, const std::string& name, const std::string& bytes) {
  Seed(target, name, bytes);
  // Integer arithmetic: a 100-byte seed gives a 60-byte cut, a 4-byte seed gives 2 bytes (12 / 5),
  // and an empty seed an empty cut.
  Seed(target, name + "_cut", bytes.substr(0, bytes.size() * 3 / 5));
}

// The value's bytes in memory order, 4 for Le32 and 8 for LeDouble; Text puts a string after its
// Le32 length, so Text("Plans") is 9 bytes: the length 5, then the five letters.
std::string Le32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string LeDouble(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
std::string Text(const std::string& s) { return Le32(static_cast<int32_t>(s.size())) + s; }

// A mark, a route of two marks, a track of three points and a note.
ObjectList SampleObjects() {
  // The list holds exactly one reference to each object, taken by add; Release drops it. The
  // route's two marks are list entries of their own as well as links of the route.
  ObjectList list;
  const auto add = [&](COstrelObject* object) {
    object->AddRef();
    list.push_back(object);
    return object;
  };
  auto mark = [&](const char* name, double lat, double lon) {
    auto* m = static_cast<CObjWaypoint*>(add(new CObjWaypoint));
    // Both names get the same text.
    m->name = m->short_name = name;
    m->position = {lat, lon};
    m->being_placed = false;
    return m;
  };
  mark("Buoy", 50.1, -4.2);
  auto* route = static_cast<CObjRoute*>(add(new CObjRoute));
  route->name = "Passage";
  // Each mark is made and added to the list first, then linked, so the list holds the marks the
  // route links.
  route->LinkWaypoint(mark("Start", 50.2, -4.1));
  route->LinkWaypoint(mark("End", 50.3, -4.0));
  route->EndEditing();
  auto* track = static_cast<CObjTrack*>(add(new CObjTrack));
  track->name = "Morning";
  // Three points 0.01 degrees of latitude apart, 60 seconds apart, the fourth argument going 0,
  // 10, 20.
  for (int i = 0; i < 3; ++i) track->AddPoint(50.0 + i * 0.01, -4.5, 1700000000 + 60 * i, 10.0f * i, 0, 0);
  track->RecomputeTotals();
  auto* note = static_cast<CObjText*>(add(new CObjText));
  note->position = {50.4, -4.3};
  note->text = "Rocks \u2693";  // beyond the code page: a wide string
  note->edit_state = CObjText::kNormal;
  return list;
}

void Release(ObjectList& list) {
  // Two passes: every route is released in the first, every other object in the second, so each
  // route goes while the marks it links are still held by the list.
  for (const bool routes : {true, false}) {
    for (auto it = list.begin(); it != list.end();) {
      // In the routes pass only routes are taken and in the second pass only non-routes; skipped
      // entries move the iterator on here.
      if ((*it)->IsKindOf(CObjRoute::kClass) != routes) {
        ++it;
        continue;
      }
      COstrelObject* object = *it;
      // erase returns the next entry, so no increment follows; the pointer leaves the list before
      // its reference is dropped.
      it = list.erase(it);
      object->Release();
    }
  }
}

// Each overlay seed's first byte chooses the reader as fuzz_overlay_file tests it with data[0] &
// 1: 0 for the overlay file reader, 1 for the user-data reader.
void OverlaySeeds(ObjectList& objects) {
  const std::string vdo = g_work + "/objects.vdo";
  if (!SaveObjectsToOverlayFile(vdo, objects, false)) std::exit(1);
  SeedWithCut("fuzz_overlay_file", "overlay", std::string(1, '\0') + Bytes(vdo));
  const std::string user = g_work + "/userdata.vdo";
  if (!SaveUserDataFile(user, objects, false)) std::exit(1);
  // '\1' sets the low bit, so the target reads the rest with LoadUserDataFile.
  SeedWithCut("fuzz_overlay_file", "user_data", std::string(1, '\1') + Bytes(user));
  // Every kind of record a file may hold: the own vessel, a chart outline and the sample.
  {
    // A copy of the pointers only: the sample objects take no new reference, so just the vessel
    // and the outline, which were AddRef'd here, are released below.
    ObjectList all = objects;
    auto* vessel = new CObjCurrentPosition;
    vessel->AddRef();
    all.push_back(vessel);
    auto* outline = new COldChartOutline;
    outline->AddRef();
    outline->name = "Harbour plan";
    outline->points = {{50.0, -5.0}, {49.9, -5.0}, {49.9, -4.9}};
    all.push_back(outline);
    if (!SaveObjectsToOverlayFile(vdo, all, false)) std::exit(1);
    SeedWithCut("fuzz_overlay_file", "all_kinds", std::string(1, '\0') + Bytes(vdo));
    vessel->Release();
    outline->Release();
  }
  // An overlay file with no records; the file at vdo is overwritten, which is fine since each
  // earlier seed already read its bytes.
  if (!SaveObjectsToOverlayFile(vdo, {}, false)) std::exit(1);
  Seed("fuzz_overlay_file", "empty", std::string(1, '\0') + Bytes(vdo));

  for (const char* ending : {"gpx", "loc"}) {
    const std::string path = g_work + "/objects." + ending;
    if (!ExportXmlTrackFile(path, objects, nullptr, nullptr)) std::exit(1);
    // The leading byte is taken from the ending's first letter: 0 for "gpx", 1 for "loc".
    Seed("fuzz_xml_track_file", ending, std::string(1, ending[0] == 'g' ? '\0' : '\1') + Bytes(path));
  }
  // Made by hand with leading byte 2, since the exporter above is only called for "gpx" and "loc".
  Seed("fuzz_xml_track_file", "tcx",
       "\2<?xml version=\"1.0\"?><TrainingCenterDatabase><Activities><Activity Sport=\"Biking\">"
       "<Id>2024-05-01T10:00:00Z</Id><Lap><Track><Trackpoint><Time>2024-05-01T10:00:00Z</Time>"
       "<Position><LatitudeDegrees>50.1</LatitudeDegrees><LongitudeDegrees>-4.1"
       "</LongitudeDegrees></Position><AltitudeMeters>12</AltitudeMeters><HeartRateBpm><Value>"
       "120</Value></HeartRateBpm><Cadence>80</Cadence></Trackpoint></Track></Lap></Activity>"
       "</Activities></TrainingCenterDatabase>");

  const std::string csv = g_work + "/objects.csv";
  // The export's result is not tested here, but Bytes still ends the process if no file was
  // written.
  ExportTextFile(csv, objects, nullptr);
  Seed("fuzz_tagged_text_file", "objects", Bytes(csv));
  Seed("fuzz_tagged_text_file", "trainer",
       "[Timex Trainer Data File]\r\ndescription=Run^\r\n");

  // One set of each shape kind; the table follows "DBF:".
  for (const ShapeExportKind kind : {kShapeFreeMarks, kShapeOpenRoutes, kShapeOpenTracks}) {
    const std::string shp = g_work + "/set.shp";
    if (!ExportShapefiles(shp, objects, [&](int) { return kind; })) std::exit(1);
    SeedWithCut("fuzz_shapefile", "kind" + std::to_string(int(kind)),
                Bytes(shp) + "DBF:" + Bytes(g_work + "/set.dbf"));
  }
}

void TextSeeds() {
  // The third sentence carries no "*" checksum field while the others do, so the reader meets both
  // forms.
  Seed("fuzz_nmea_log_file", "fixes",
       "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
       "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
       "$GPRMC,123529,A,4807.138,N,01131.000,E,022.4,084.4,230394,003.1,W\r\n"
       "$GPWPL,4807.038,N,01131.000,E,WPTNME*5C\r\n");

  // A value holding quotes and a line end, a negative number and a binary value with bytes 0 and
  // 255, so the written file has to quote and escape them.
  vd::os::ProfileStore store("Seed\\Settings", g_work + "/store");
  store.SetString("settings", "name", "Boat \"one\"\n");
  store.SetInt("settings", "count", -5);
  const uint8_t blob[] = {0, 1, 2, 255};
  store.SetBinary("layout", "bar", blob);
  // The leading byte, 0 here and 1 for the key-value file below, tells the target which reader to
  // use.
  Seed("fuzz_settings_file", "store", std::string(1, '\0') + Bytes(store.file_path()));
  CKeyValueFile values;
  values.ParseLine("name=Boat%20one&count=5");
  const std::string kv = g_work + "/values.txt";
  values.Save(kv);
  Seed("fuzz_settings_file", "key_values", std::string(1, '\1') + Bytes(kv));
}

void BlockStreamSeeds() {
  // One file reused by every stream below; each OpenWrite starts it again, and its bytes are read
  // into a seed before the next stream opens it.
  const std::string path = g_work + "/records.dat";
  {
    CSerializableStream out;
    if (!out.OpenWrite(path)) std::exit(1);
    COverlayMark mark;
    mark.name = "Buoy";
    mark.latitude = 50.1;
    mark.longitude = -4.2;
    out.WriteRecord(mark);
    if (!out.Close()) std::exit(1);
  }
  SeedWithCut("fuzz_block_stream", "mark", Bytes(path));
  // Several records, the names in other scripts and the places at the edges of the globe.
  {
    CSerializableStream out;
    if (!out.OpenWrite(path)) std::exit(1);
    // An accented UTF-8 name, an empty one and one with quotes, at latitudes near and at the poles
    // and at longitudes -180 and near 180.
    for (const auto& [name, lat, lon] : {std::tuple{"\xc3\x89tang", -89.999, 179.999},
                                         std::tuple{"", 0.0, -180.0},
                                         std::tuple{"Rock \"north\"", 90.0, 0.0}}) {
      COverlayMark mark;
      mark.name = name;
      mark.latitude = lat;
      mark.longitude = lon;
      out.WriteRecord(mark);
    }
    if (!out.Close()) std::exit(1);
  }
  Seed("fuzz_block_stream", "three_marks", Bytes(path));
  // Block 2 of a sync reply: its three lists, one mark, no routes, no tracks.
  {
    CSerializableStream out;
    if (!out.OpenWrite(path)) std::exit(1);
    COverlayMark mark;
    mark.name = "Synced";
    mark.sync_id = 77;
    // Declared outside the inner scope so the Block is destroyed, ending the block, before Close
    // is called on the stream.
    bool ok;
    {
      CSerializableStream::Block block(out);
      // && stops at the first failed list, leaving ok false, and the process then exits with 1.
      ok = OverlaySync_WriteObjectList(out, {&mark}, -1.0) &&
           OverlaySync_WriteObjectList(out, {}, -1.0) &&
           OverlaySync_WriteObjectList(out, {}, -1.0);
    }
    if (!ok || !out.Close()) std::exit(1);
  }
  SeedWithCut("fuzz_sync_reply", "one_mark", Bytes(path));
  // Two marks, one of them deleted on the server's side.
  {
    CSerializableStream out;
    if (!out.OpenWrite(path)) std::exit(1);
    COverlayMark kept, gone;
    kept.name = "Kept";
    kept.sync_id = 5;
    kept.latitude = -33.9;
    gone.name = "Gone";
    gone.sync_id = 6;
    // The only difference from the kept mark apart from name, id and latitude: the deleted flag.
    gone.deleted = true;
    bool ok;
    {
      CSerializableStream::Block block(out);
      ok = OverlaySync_WriteObjectList(out, {&kept, &gone}, 0.0) &&
           OverlaySync_WriteObjectList(out, {}, 0.0) && OverlaySync_WriteObjectList(out, {}, 0.0);
    }
    if (!ok || !out.Close()) std::exit(1);
  }
  Seed("fuzz_sync_reply", "two_marks", Bytes(path));
}

void ChartSeeds() {
  // The leading byte tells the target's two reply kinds apart: 1 for the area reply here, 0 for
  // the keyword reply below.
  SeedWithCut("fuzz_map_store_reply", "area",
       std::string(1, '\1') + Le32(0) + Le32(2) + Le32(11) + Le32(12) + Le32(1) +
           Text("Chart one") + std::string("\0\0\x80\x3f", 4) + Text("Charts|Sea") +
           Text("KVX/one.qct") + Le32(11) + Le32(3));
  Seed("fuzz_map_store_reply", "keyword",
       std::string(1, '\0') + Le32(0) + Le32(1) + Text("Harbour") +
           std::string("\0\0\0\x40", 4) + Text("Plans") + Text("KVX/h.vdpkg") + Le32(5) + Le32(0));

  // Each place names its category by index into the first list: 0 is "Towns", 1 is "Peaks".
  SeedWithCut("fuzz_place_names", "places",
              vd::test::GeoNameIndexBytes({"Towns", "Peaks"},
                                          {{0, 50.1, -4.2, "Falmouth"}, {1, 50.2, -4.0, "Hill"}}));
  // One category holding an accented name, a plain one and an empty one, the last near the corner
  // of the globe.
  Seed("fuzz_place_names", "one_category",
       vd::test::GeoNameIndexBytes({"Bays"}, {{0, -33.8, 151.3, "Bay \xc3\xa9t\xc3\xa9"},
                                              {0, -33.9, 151.2, "Bay"},
                                              {0, 89.9, -179.9, ""}}));

  const std::string package = g_work + "/maps.vdpkg";
  if (!vd::test::WritePackage(package, "maps.example", "KVX/set", "Two maps",
                              {{"a.qct", "abc"}, {"b.qed", "defgh"}})) {
    std::exit(1);
  }
  SeedWithCut("fuzz_package", "two_files", Bytes(package));
  // The second package overwrites the first file after its bytes were taken for the seed above.
  if (!vd::test::WritePackage(package, "maps.example", "KVX/none", "", {})) std::exit(1);
  Seed("fuzz_package", "no_files", Bytes(package));

  vd::test::QedFixture qed;
  // One tile of the grid marked absent, so the reader meets a missing tile among present ones.
  qed.absent_tiles = {4};
  SeedWithCut("fuzz_elevation_file", "grid", vd::test::MakeQedBytes(qed));
  vd::test::QedFixture single;
  single.tile_size = 8;
  single.rows = single.columns = 1;
  single.north = -33.5;
  single.west = 179.9;
  Seed("fuzz_elevation_file", "one_tile_across_180", vd::test::MakeQedBytes(single));

  vd::test::Qc3StoreFixture store;
  // A store of one chunk; four below keeps the fixture's own size and fills four chunks of
  // different kinds, among them kQc3BlankChunk and kQc3AbsentChunk.
  store.across = store.down = 1;
  store.chunks[{0, 0}] = {0, 1, 3};
  Seed("fuzz_chunk_store", "one_chunk", store.Bytes());
  vd::test::Qc3StoreFixture four;
  four.chunks[{0, 0}] = {0, 2, 0};
  four.chunks[{0, 1}] = {kQc3BlankChunk, -1, 0};
  four.chunks[{1, 0}] = {kQc3AbsentChunk, -1, 0};
  four.chunks[{1, 1}] = {0, 5, 2};
  SeedWithCut("fuzz_chunk_store", "four_kinds", four.Bytes());

  // A 1 by 1 chart with one text and a three-point outline, read by the header target.
  vd::test::ChartFixture chart;
  chart.width = chart.height = 1;
  chart.texts = {{kQctTitle, "Seed"}};
  chart.outline = {{50.0, -5.0}, {49.9, -5.0}, {49.9, -4.9}};
  const std::string qct = g_work + "/chart.qct";
  if (!vd::test::WriteChartFixture(qct, chart)) std::exit(1);
  Seed("fuzz_qct_header", "chart", Bytes(qct));
  // Tiles of few colours and of many, each whole and as its first rows (byte 0: the rows
  // less one, and the offset's low bits).
  std::array<uint8_t, kTilePixels> pixels;
  // Runs of 8 equal pixels cycling through 16 values: i = 0..7 give 0, i = 8 gives 1, i = 512
  // gives (64 + 1) % 16 = 1.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 8 + i / 512) % 16);
  std::vector<uint8_t> tile;
  // The same tile vector is filled again by each EncodeTile, and each Seed copies it before the
  // next encode.
  EncodeTile(pixels, tile);
  Seed("fuzz_decode_tile", "tile", std::string(1, '\x3f') + std::string(tile.begin(), tile.end()));
  Seed("fuzz_decode_tile", "tile_eight_rows", std::string(1, '\x47') + std::string(tile.begin(), tile.end()));
  // Up to 128 values that change almost every pixel: i = 1 gives 37, i = 2 gives 74, i = 4 gives
  // 148 % 128 = 20.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 37 + i / 64) % 128);
  EncodeTile(pixels, tile);
  Seed("fuzz_decode_tile", "many_colours", std::string(1, '\xbf') + std::string(tile.begin(), tile.end()));
  // Every pixel the same value.
  pixels.fill(5);
  EncodeTile(pixels, tile);
  Seed("fuzz_decode_tile", "one_colour", std::string(1, '\x3f') + std::string(tile.begin(), tile.end()));
}

// Tiled charts for both generations' readers: version 2 and 4, with an extension and an
// outline, so that the tile index and tile reads of every level are reached.
void ChartFileSeeds() {
  for (const uint32_t version : {2u, 4u}) {
    vd::test::ChartFixture chart;
    chart.version = version;
    chart.width = 3;
    chart.height = 2;
    chart.texts = {{kQctTitle, "Seed"}, {kQctDatum, "WGS 84"}};
    // Only version 4 gets the extension; both versions carry the same texts, datum shift and
    // outline.
    chart.extension = version == 4;
    chart.map_type = "Nautical";
    chart.datum_shift = QctDatumShift{0.0001, -0.0002};
    chart.outline = {{50.0, -5.0}, {49.9, -5.0}, {49.9, -4.9}};
    const std::string qct = g_work + "/tiled.qct";
    if (!vd::test::WriteChartFixture(qct, chart)) std::exit(1);
    Seed("fuzz_chart_file", "version" + std::to_string(version), Bytes(qct));
    // The same bytes go to the chart file target whole and to the header target whole and cut.
    SeedWithCut("fuzz_qct_header", "version" + std::to_string(version), Bytes(qct));
  }
}

// Runs of serial frames from a receiver: one seed per waypoint type the reader knows, each
// with every other record kind in one of its types (the four leading bytes choose the types
// in the order the target lists them).
void GarminSeeds() {
  // Fourteen waypoint types, one seed each.
  const int waypoint_types[] = {100, 101, 102, 103, 104, 105, 106, 107,
                                108, 109, 110, 152, 154, 155};
  const int route_types[] = {200, 201, 202};
  const int point_types[] = {300, 301, 302, 303, 304};
  const int header_types[] = {310, 311, 312};
  GarminWaypoint mark;
  mark.ident = "BUOY1";
  mark.comment = "Harbour mouth";
  mark.lat = 50.1;
  mark.lon = -4.2;
  mark.symbol = 3;
  mark.proximity = 25;
  GarminTrackPoint point;
  point.lat = 50.1;
  point.lon = -4.2;
  point.time = 1600000000;
  point.altitude = 12.5f;
  point.depth = 3.0f;
  point.heart_rate = 120;
  point.cadence = 80;
  point.new_track = true;
  GarminPvt pvt;
  pvt.fix = 3;
  pvt.time_of_week = 3600;
  pvt.lat_radians = 0.87;
  pvt.lon_radians = -0.07;
  pvt.week_days = 7000;
  std::vector<uint8_t> protocols;
  // Each entry is three bytes: the tag letter, then the number's low and high bytes; {'A', 800}
  // gives 'A', 0x20, 0x03.
  for (const auto& [tag, n] : std::vector<std::pair<char, uint16_t>>{
           {'P', 0}, {'L', 1}, {'A', 10}, {'A', 100}, {'D', 108}, {'A', 201}, {'D', 202},
           {'D', 108}, {'D', 210}, {'A', 301}, {'D', 310}, {'D', 301}, {'A', 800}, {'D', 800}}) {
    protocols.push_back(static_cast<uint8_t>(tag));
    protocols.push_back(static_cast<uint8_t>(n & 0xFF));
    protocols.push_back(static_cast<uint8_t>(n >> 8));
  }
  for (size_t i = 0; i < std::size(waypoint_types); ++i) {
    // Route, point and header types cycle with the seed's index: i = 7 picks 201, 302 and 311.
    const int route_type = route_types[i % 3];
    const int point_type = point_types[i % 5];
    const int header_type = header_types[i % 3];
    // The four leading bytes are the chosen indices: i = 7 gives {7, 1, 2, 1}.
    std::string bytes{char(i), char(i % 3), char(i % 5), char(i % 3)};
    const auto frame = [&](uint8_t id, const std::vector<uint8_t>& data) {
      bytes += EncodeSerialFrame(GarminPacket{id, data});
    };
    // Filled again by each Encode call; a record is framed only when its encoder accepts the type,
    // so a type an encoder refuses leaves that record out of the seed.
    std::vector<uint8_t> data;
    frame(kPidProtocolArray, protocols);
    if (EncodeWaypoint(waypoint_types[i], mark, data)) frame(kPidWaypoint, data);
    if (EncodeRouteHeader(route_type, 3, "Passage", data)) frame(kPidRouteHeader, data);
    if (EncodeWaypoint(waypoint_types[i], mark, data)) frame(kPidRouteWaypoint, data);
    if (EncodeTrackHeader(header_type, "Morning", 2, data)) frame(kPidTrackHeader, data);
    if (EncodeTrackPoint(point_type, point, data)) {
      // The same point sent twice, so the track holds two points.
      frame(kPidTrackPoint, data);
      frame(kPidTrackPoint, data);
    }
    frame(kPidPvt, EncodePvt(pvt));
    Seed("fuzz_garmin_packets", "records_d" + std::to_string(waypoint_types[i]), bytes);
  }
}

// What a receiver on the USB link sends while it is identified and hands over what it holds,
// read by read as the target takes it: each read's length, then its bytes. The device is
// first given marks, a route and a track through the program's own sending.
class RecordingTransport : public GarminUsbTransport {
 public:
  explicit RecordingTransport(std::unique_ptr<vd::test::FakeUsbTransport> inner)
      : inner_(std::move(inner)) {
    // At most 255 bytes a read, so each read's length fits the single length byte Keep writes.
    inner_->max_read = 255;
  }
  bool Open(int& error) override { return inner_->Open(error); }
  void Close() override { inner_->Close(); }
  int Write(const uint8_t* data, size_t size) override { return inner_->Write(data, size); }
  int ReadInterrupt(uint8_t* data, size_t size) override {
    return Keep(data, inner_->ReadInterrupt(data, size));
  }
  int ReadBulk(uint8_t* data, size_t size) override { return Keep(data, inner_->ReadBulk(data, size)); }
  std::string bytes;

 private:
  // Writes the read's length as one byte, a failed read's negative result as 0, then its bytes:
  // the layout fuzz_usb_receiver's InputTransport reads back, a length byte then that many bytes.
  int Keep(const uint8_t* data, int n) {
    bytes += char(std::max(n, 0));
    if (n > 0) bytes.append(reinterpret_cast<const char*>(data), size_t(n));
    return n;
  }
  std::unique_ptr<vd::test::FakeUsbTransport> inner_;
};

void UsbReceiverSeeds() {
  struct Kind {
    const char* name;
    uint16_t waypoint, route_protocol, route_header, track_protocol, track_header, track_point;
  };
  for (const Kind& kind : {Kind{"d108_a201_a301", 108, 201, 202, 301, 310, 301},
                           Kind{"d100_a200_a300", 100, 200, 201, 300, 310, 300},
                           Kind{"d110_a201_a302", 110, 201, 202, 302, 312, 304}}) {
    // One device shared by the sender's and the receiver's transports, so the receiver fetches
    // what the sender put.
    auto device = std::make_shared<vd::test::FakeGarminDevice>();
    device->protocol_array = vd::test::FullProtocolArray(
        kind.waypoint, kind.route_protocol, kind.route_header, kind.track_protocol,
        kind.track_header, kind.track_point);
    auto clock = std::make_shared<vd::test::InstantClock>();
    vd::os::MessageWindow window([](const vd::os::Message&) { return intptr_t{0}; });
    const GPSParams params = vd::fuzz::UsbReceiverParams();
    GPS_position_info record;
    GarminWaypoint mark;
    mark.ident = "BUOY1";
    mark.comment = "Harbour";
    mark.lat = 50.1;
    mark.lon = -4.2;
    GarminRoute route;
    route.name = "Passage";
    route.points = {mark, mark};
    route.points[1].ident = "BUOY2";
    route.points[1].lat = 50.2;
    GarminTrack track;
    track.name = "Morning";
    for (int i = 0; i < 6; ++i) {
      GarminTrackPoint point;
      point.lat = 50.0 + 0.001 * i;
      point.lon = -4.5;
      point.time = 1600000000 + 10 * i;
      point.new_track = i == 0;
      track.points.push_back(point);
    }
    {
      // The sender lives in its own scope and is gone before the recorder is made, so the
      // recording starts with the receiver's Identify.
      CGarminUSB sender(window, params, record,
                        std::make_unique<vd::test::FakeUsbTransport>(device, clock), clock, false);
      if (!sender.Identify() || !sender.PutWaypoints({mark}) || !sender.PutRoutes({route}) ||
          !sender.PutTracks({track})) {
        std::fprintf(stderr, "the receiver would not take the %s seed\n", kind.name);
        std::exit(1);
      }
    }
    // The raw pointer is kept after the receiver takes ownership, and read at the end of the loop
    // body while the receiver is still alive.
    auto* recorder =
        new RecordingTransport(std::make_unique<vd::test::FakeUsbTransport>(device, clock));
    CGarminUSB receiver(window, params, record, std::unique_ptr<GarminUsbTransport>(recorder),
                        clock, false);
    std::vector<GarminWaypoint> marks;
    std::vector<GarminRoute> routes;
    std::vector<GarminTrack> tracks;
    if (!receiver.Identify() || !receiver.GetWaypoints(marks) || !receiver.GetRoutes(routes) ||
        !receiver.GetTracks(tracks)) {
      std::fprintf(stderr, "the receiver would not give the %s seed\n", kind.name);
      std::exit(1);
    }
    SeedWithCut("fuzz_usb_receiver", kind.name, recorder->bytes);
  }
}

void ProgramSeeds(SeedApp& app) {
  // A configuration document as the program saves it.
  {
    COstrelDoc document;
    // Set before the save so FindFirstDocument answers this document while it is written.
    app.document = &document;
    const std::string vdn = g_work + "/Vardune-6.vdn";
    if (!document.OnSaveDocument(vdn)) std::exit(1);
    app.document = nullptr;
    Seed("fuzz_config_document", "document", Bytes(vdn));
  }
  // One holding marks, a route, a track, a note and a chart outline.
  {
    COstrelDoc document;
    app.document = &document;
    ObjectList objects = SampleObjects();
    auto* outline = new COldChartOutline;
    outline->AddRef();
    outline->name = "Harbour plan";
    outline->points = {{50.0, -5.0}, {49.9, -5.0}, {49.9, -4.9}};
    objects.push_back(outline);
    // Each object takes a second reference as it joins the document's list, so both lists hold one
    // and each is released below.
    for (COstrelObject* object : objects) {
      object->AddRef();
      document.GetObjectList()->push_back(object);
    }
    const std::string vdn = g_work + "/Vardune-6.vdn";
    if (!document.OnSaveDocument(vdn)) std::exit(1);
    SeedWithCut("fuzz_config_document", "with_objects", Bytes(vdn));
    Release(*document.GetObjectList());
    Release(objects);
    app.document = nullptr;
  }
  // Request 2 (show an area): four doubles; then a string and an int.
  Seed("fuzz_api_file", "fields",
       std::string("\3\3\3\3\6\0", 6) + std::string(10, '\0') + LeDouble(50.0) + LeDouble(50.5) +
           LeDouble(-5.0) + LeDouble(-4.5) + Text("Mark") + Le32(7));
  // Two NUL-ended paths (13 + 1 + 13 + 1 = 28 bytes), the point count 2, then two latitude and
  // longitude pairs.
  Seed("fuzz_viewer_start_file", "start",
       std::string("/charts/a.qct\0/charts/a.qed\0", 28) + Le32(2) + LeDouble(50.0) +
           LeDouble(-4.0) + LeDouble(50.1) + LeDouble(-4.1));
  // A chart path followed straight by an empty second path, and no points.
  Seed("fuzz_viewer_start_file", "no_points", std::string("/c/b.qct\0\0", 10) + Le32(0));
  std::string path_points = std::string("/charts/\xc3\xa9.qct\0/e.qed\0", 24) + Le32(5);
  // Longitudes run from 179.99 past 180: i = 4 gives 180.03.
  for (int i = 0; i < 5; ++i) path_points += LeDouble(-33.0 - i * 0.01) + LeDouble(179.99 + i * 0.01);
  SeedWithCut("fuzz_viewer_start_file", "five_points", path_points);
  Seed("fuzz_api_file", "strings",
       std::string("\6\6\0\5\2\1\4\3", 8) + std::string(8, '\0') + Text("") +
           Text("Harbour \xe9") + Le32(-1) + Le32(7) + Le32(1) + Le32(3) + std::string("\0\0\x80\x3f", 4) +
           LeDouble(1e308));
  // The pixels of a terrain texture, as the chart program hands them over.
  const std::string dds = g_work + "/texture.dds";
  const uint32_t texels[6] = {0xFF000000, 0xFFFFFFFF, 0xFF336699, 0x80FF0000, 0x0000FF00, 0xFF0000FF};
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 2}}) {
    if (!WriteDdsFile(dds, width, height, texels, width)) std::exit(1);
    // FormatC names the seeds "pixels_1x1" and "pixels_3x2".
    SeedWithCut("fuzz_dds_texture", vd::os::FormatC("pixels_%dx%d", width, height), Bytes(dds));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  // mkdtemp replaces the X's in place, so the name must be a writable array, not a literal.
  char work[] = "/tmp/vdseeds-XXXXXX";
  if (!mkdtemp(work)) return 1;
  g_work = work;
  // The profile location goes inside the scratch folder that main removes at the end.
  vd::SetProfileLocation(vd::kDefaultProfileKey, g_work + "/profile");
  SeedApp app;
  app.temp_folder = g_work;
  app.data_folder = g_work + "/data";
  vd::os::MakeFolders(app.data_folder);
  // The sample list is used only by OverlaySeeds and released before the other seeds are made.
  ObjectList objects = SampleObjects();
  OverlaySeeds(objects);
  Release(objects);
  TextSeeds();
  BlockStreamSeeds();
  ChartSeeds();
  ChartFileSeeds();
  GarminSeeds();
  UsbReceiverSeeds();
  ProgramSeeds(app);
  const std::string command = "rm -rf '" + g_work + "'";
  // The scratch folder's name comes from mkdtemp and is quoted for the shell; a failed removal
  // gives exit code 1.
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
