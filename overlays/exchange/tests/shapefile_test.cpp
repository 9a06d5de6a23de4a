// Shapefiles and their dBASE tables: the bytes written, reading them back, and files that are
// short, damaged or padded.
#include "overlays/exchange/shapefile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/path_utils.h"
#include "core/persistent_value.h"
#include "geodesy/projection.h"
#include "overlays/category.h"
#include "overlays/exchange/dbase_file.h"
#include "overlays/exchange/tests/exchange_test_support.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/tests/overlay_test_objects.h"
#include "overlays/undo_ring.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "tests/temp_dir.h"

namespace {

int32_t Be32(const std::string& b, size_t at) {
  return static_cast<int32_t>(uint32_t(uint8_t(b[at])) << 24 | uint8_t(b[at + 1]) << 16 |
                              uint8_t(b[at + 2]) << 8 | uint8_t(b[at + 3]));
}
int32_t Le32(const std::string& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
double LeDouble(const std::string& b, size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
void PutBe32(std::string& b, int32_t v) {
  for (int s = 24; s >= 0; s -= 8) b += char(v >> s);
}
void PutLe32(std::string& b, int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
void PutDouble(std::string& b, double v) { b.append(reinterpret_cast<const char*>(&v), 8); }

// A main file of polyline records written by hand: each record a list of parts of (x, y).
using Part = std::vector<std::pair<double, double>>;
std::string PolylineFile(const std::vector<std::vector<Part>>& records) {
  std::string body;
  int32_t number = 1;
  for (const auto& parts : records) {
    std::string content;
    PutLe32(content, 3);
    content.append(32, '\0');
    int32_t points = 0;
    for (const Part& part : parts) points += static_cast<int32_t>(part.size());
    PutLe32(content, static_cast<int32_t>(parts.size()));
    PutLe32(content, points);
    int32_t start = 0;
    for (const Part& part : parts) {
      PutLe32(content, start);
      start += static_cast<int32_t>(part.size());
    }
    for (const Part& part : parts) {
      for (const auto& [x, y] : part) {
        PutDouble(content, x);
        PutDouble(content, y);
      }
    }
    PutBe32(body, number++);
    PutBe32(body, static_cast<int32_t>(content.size() / 2));
    body += content;
  }
  std::string file;
  PutBe32(file, 9994);
  file.append(20, '\0');
  PutBe32(file, static_cast<int32_t>((100 + body.size()) / 2));
  PutLe32(file, 1000);
  PutLe32(file, 3);
  file.append(64, '\0');
  return file + body;
}

// The main file and index of n point records, all at (x, y), written by hand.
std::pair<std::string, std::string> PointSet(int32_t n, double x, double y) {
  std::string shp, shx;
  for (std::string* file : {&shp, &shx}) {
    PutBe32(*file, 9994);
    file->append(20, '\0');
    const size_t size = 100 + (file == &shp ? 28 : 8) * size_t(n);
    PutBe32(*file, static_cast<int32_t>(size / 2));
    PutLe32(*file, 1000);
    PutLe32(*file, 1);
    file->append(64, '\0');
  }
  for (int32_t i = 0; i < n; ++i) {
    PutBe32(shx, static_cast<int32_t>((shp.size()) / 2));
    PutBe32(shx, 10);
    PutBe32(shp, i + 1);
    PutBe32(shp, 10);
    PutLe32(shp, 1);
    PutDouble(shp, x);
    PutDouble(shp, y);
  }
  return {shp, shx};
}

// A table of one text field NAME holding the names, a row each.
void WriteNameTable(const std::string& path, const std::vector<std::string>& names) {
  CDBaseFile table;
  ASSERT_TRUE(table.Create(path, 1));
  ASSERT_TRUE(table.AddCharField("NAME", 20));
  for (const std::string& name : names) ASSERT_TRUE(table.WriteString(name));
  ASSERT_TRUE(table.Close());
}

class ShapefileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::SetProfileLocation(vd::kDefaultProfileKey, dir.path());
    app.temp_folder = dir.path();
    projection.SetLatLong();
  }
  void TearDown() override {
    vd::test::ReleaseAll(read);
    vd::test::ReleaseAll(objects);
  }
  template <class T>
  T* Add(T* object) {
    object->AddRef();
    objects.push_back(object);
    return object;
  }
  CObjTrack* Track(const std::string& name, const Part& points, bool closed) {
    CObjTrack* track = Add(new CObjTrack);
    track->name = name;
    track->closed = closed;
    for (const auto& [lon, lat] : points) track->AddPoint(lat, lon, 0, 0, 0, 0);
    return track;
  }
  std::string Bytes(const std::string& path) {
    std::string bytes;
    vd::os::ReadWholeFile(path, bytes);
    return bytes;
  }

  vd::test::TempDir dir;
  vd::test::FakeApp app;
  CProjection projection;
  ObjectList objects;
  ObjectList read;
};

TEST_F(ShapefileTest, ClosedTrackBecomesClockwiseClosedPolygonAndReadsBack) {
  // Anticlockwise as given: the ring must come out clockwise and closed.
  Track("Lake", {{10.0, 50.0}, {11.0, 50.0}, {11.0, 51.0}}, true);
  const std::string path = dir.File("lake.shp");
  std::string error;
  ASSERT_TRUE(ExportShapefiles(path, objects, nullptr, &error)) << error;

  const std::string shp = Bytes(path);
  ASSERT_EQ(shp.size(), 100u + 8 + 112);
  EXPECT_EQ(Be32(shp, 0), 9994);
  EXPECT_EQ(Be32(shp, 24) * 2, static_cast<int32_t>(shp.size()));
  EXPECT_EQ(Le32(shp, 28), 1000);
  EXPECT_EQ(Le32(shp, 32), 5);
  EXPECT_EQ((std::vector<double>{LeDouble(shp, 36), LeDouble(shp, 44), LeDouble(shp, 52),
                                 LeDouble(shp, 60)}),
            (std::vector<double>{10.0, 50.0, 11.0, 51.0}));
  EXPECT_EQ(Be32(shp, 100), 1);
  EXPECT_EQ(Be32(shp, 104), 56);  // (48 + 16 * 4) / 2 words
  EXPECT_EQ(Le32(shp, 108 + 40), 4);
  std::vector<std::pair<double, double>> ring;
  for (size_t i = 0; i < 4; ++i) {
    ring.emplace_back(LeDouble(shp, 108 + 48 + 16 * i), LeDouble(shp, 108 + 56 + 16 * i));
  }
  EXPECT_EQ(ring.front(), ring.back());
  EXPECT_EQ(ring[1], std::make_pair(11.0, 51.0));  // clockwise: up the east side first

  const std::string shx = Bytes(dir.File("lake.shx"));
  ASSERT_EQ(shx.size(), 108u);
  EXPECT_EQ(Be32(shx, 24), 54);
  EXPECT_EQ(Be32(shx, 100), 50);  // the record's offset in words
  EXPECT_EQ(Be32(shx, 104), 56);

  CDBaseFile table;
  ASSERT_TRUE(table.Open(dir.File("lake.dbf")));
  EXPECT_EQ(table.FindField("NAM"), 1);
  std::string value;
  ASSERT_TRUE(table.ReadField(0, 0, value));
  EXPECT_EQ(value, "1");
  ASSERT_TRUE(table.ReadField(0, 1, value));
  EXPECT_EQ(value, "Lake");

  ShapefileImportOptions options;
  options.name_template = "%NAME% of %Filename%";
  options.category_template = "Water";
  const ExchangeRead result = ImportShapefile(path, read, options, projection);
  EXPECT_EQ(result.count, 1);
  const auto tracks = vd::test::ObjectsOf<CObjTrack>(read);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0]->name, "Lake of lake");
  EXPECT_EQ(CCategory::GetNameOr(tracks[0]->category()), "Water");
  EXPECT_TRUE(tracks[0]->locked);
  ASSERT_EQ(tracks[0]->points().size(), 4u);
  EXPECT_DOUBLE_EQ(tracks[0]->points()[1].position.lat, 51.0);
}

TEST_F(ShapefileTest, MixedKindsAskWhichToWrite) {
  CObjWaypoint* mark = Add(new CObjWaypoint);
  mark->name = "Mark";
  mark->position = {51.5, 170.0};
  mark->being_placed = false;
  CObjWaypoint* other = Add(new CObjWaypoint);
  other->name = "Other";
  other->position = {52.0, -170.0};
  other->being_placed = false;
  Track("Line", {{1.0, 2.0}, {3.0, 4.0}}, false);
  Track("Dot", {{1.0, 2.0}}, false);  // a line of one point is no shape

  const std::string path = dir.File("mixed.shp");
  int asked = 0;
  EXPECT_FALSE(ExportShapefiles(path, objects, [&](int kinds) {
    asked = kinds;
    return std::nullopt;
  }));
  EXPECT_EQ(asked, 1 | 4);
  EXPECT_FALSE(vd::os::FileExists(path));

  ASSERT_TRUE(ExportShapefiles(path, objects, [](int) { return kShapeOpenTracks; }));
  EXPECT_EQ(Bytes(path).size(), 100u + 8 + 48 + 32);

  ASSERT_TRUE(ExportShapefiles(path, objects, [](int) { return kShapeFreeMarks; }));
  const std::string shp = Bytes(path);
  ASSERT_EQ(shp.size(), 100u + 2 * 28);
  EXPECT_EQ(Be32(shp, 104), 10);
  // The box holds what was written.
  EXPECT_EQ(LeDouble(shp, 36), -170.0);
  EXPECT_EQ(LeDouble(shp, 52), 170.0);

  ObjectList none;
  ASSERT_TRUE(ExportShapefiles(dir.File("empty.shp"), none, nullptr));
  EXPECT_EQ(Le32(Bytes(dir.File("empty.shp")), 32), 1);
}

TEST_F(ShapefileTest, ImportSelectsSplitsJoinsAndStopsAtDamage) {
  const std::string path = dir.File("rivers.shp");
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      path, PolylineFile({{{{0.0, 0.0}, {0.001, 0.0}}, {{0.002, 0.0}, {0.003, 0.0}}},
                          {{{5.0, 5.0}, {5.1, 5.1}}},
                          {{{6.0, 6.0}, {6.1, 6.1}}}})));
  {
    const ShapefileSummary summary = ReadShapefileSummary(path);
    EXPECT_EQ(summary.shape_type, 3);
    EXPECT_EQ(summary.record_count, 3);
  }
  ShapefileImportOptions options;
  options.name_template = "River";
  options.last_record = 2;
  ExchangeRead result = ImportShapefile(path, read, options, projection);
  EXPECT_EQ(result.count, 3);
  auto tracks = vd::test::ObjectsOf<CObjTrack>(read);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0]->name, "River");
  EXPECT_EQ(tracks[1]->name, "River_1");
  vd::test::ReleaseAll(read);

  // Joining: the two parts of record 1 lie about 110 m apart end to start.
  options.join = true;
  options.join_distance = 300;
  const int32_t undo_before = CUndoRing::Program().undo_step();
  result = ImportShapefile(path, read, options, projection);
  EXPECT_EQ(result.count, 2);
  tracks = vd::test::ObjectsOf<CObjTrack>(read);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0]->points().size(), 4u);
  EXPECT_EQ(CUndoRing::Program().undo_step(), undo_before + 1);  // no step per join
  vd::test::ReleaseAll(read);

  // A record whose length runs past the end ends the import with what came before it, and
  // the user hears where the file ends.
  std::string damaged = PolylineFile({{{{1.0, 1.0}, {2.0, 2.0}}}, {{{3.0, 3.0}, {4.0, 4.0}}}});
  damaged.resize(damaged.size() - 1);
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, damaged));
  result = ImportShapefile(path, read, {}, projection);
  EXPECT_EQ(result.count, 1);
  const std::string no_table =
      "\nthe table " + dir.File("rivers.dbf") + " is not there, so the shapes took no values from one";
  EXPECT_EQ(result.error, "Not all of the shapefile " + path + " could be read:" + no_table +
                              "\nthe file ends inside the record at byte 188 (275 "
                              "bytes); the records before it were read");
  vd::test::ReleaseAll(read);

  // Counts that the record can't hold make no object.
  std::string lying = PolylineFile({{{{1.0, 1.0}, {2.0, 2.0}}}});
  const int32_t huge = 0x7fffffff;
  std::memcpy(lying.data() + 100 + 8 + 40, &huge, 4);
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, lying));
  result = ImportShapefile(path, read, {}, projection);
  EXPECT_EQ(result.count, 0);
  EXPECT_EQ(result.error, "Not all of the shapefile " + path + " could be read:" + no_table +
                              "\nrecord 1: 1 parts and 2147483647 points do not "
                              "fit its 80 bytes");

  // Each refusal names the file.
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, std::string(100, '\0')));
  EXPECT_EQ(ImportShapefile(path, read, {}, projection).error,
            "Shapefile has unexpected File Code: " + path);
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, ""));
  EXPECT_EQ(ImportShapefile(path, read, {}, projection).error, "Shapefile is empty: " + path);
  EXPECT_EQ(ImportShapefile(dir.File("none.shp"), read, {}, projection).error,
            "Failed to open Shapefile: " + dir.File("none.shp"));
  EXPECT_TRUE(read.empty());
}

// A main file cut or emptied while it is read gives the records read before the change, and
// the user hears that the file changed and how much of it was read; one cut after it was read
// (while the records are made) is imported whole, as it was opened.
TEST_F(ShapefileTest, MainFileChangedWhileImportedKeepsWhatWasRead) {
  constexpr int kRecords = 40;
  constexpr int kPointsEach = 4000;  // 64 KB a record: the file spans three blocks of the read
  std::vector<std::vector<Part>> records(kRecords);
  for (int r = 0; r < kRecords; ++r) {
    Part part;
    for (int i = 0; i < kPointsEach; ++i) part.emplace_back(1.0 + r * 0.01, 2.0 + i * 1e-6);
    records[r] = {part};
  }
  const std::string bytes = PolylineFile(records);
  WriteNameTable(dir.File("changing.dbf"), std::vector<std::string>(kRecords, "Line"));
  const size_t record_bytes = (bytes.size() - 100) / kRecords;
  constexpr size_t kBlock = size_t{1} << 20;
  ASSERT_GT(bytes.size(), 2 * kBlock);
  // What a read that ends after its first block holds.
  const int whole_in_block = static_cast<int>((kBlock - 100) / record_bytes);
  // The table, whole, has rows for records the cut file no longer holds.
  const std::string cut_message = vd::os::FormatC(
      "\nthe file changed while it was read: %zu of its %zu bytes were read\nthe file ends "
      "inside the record at byte %zu (%zu bytes); the records before it were read\nthe files of "
      "the set do not agree: %d shapes in the .shp file, %d rows in the .dbf; the shapes were "
      "read from the .shp file; the files may come from different saves, and values from the "
      ".dbf may belong to other shapes",
      kBlock, bytes.size(), 100 + whole_in_block * record_bytes, kBlock, whole_in_block, kRecords);
  struct Case {
    const char* what;
    off_t cut_to;  // -1: untouched
    bool while_read;
    int records;
    std::string error;  // after "Not all of the shapefile <path> could be read:"
  };
  const Case cases[] = {
      {"untouched", -1, false, kRecords, ""},
      {"cut while read", 100000, true, whole_in_block, cut_message},
      {"emptied while read", 0, true, whole_in_block, cut_message},
      {"emptied while the records are made", 0, false, kRecords, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("changing.shp");
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
    bool cut = false;
    const auto cut_once = [&] {
      if (c.cut_to >= 0 && !std::exchange(cut, true)) {
        ASSERT_EQ(0, ::truncate(path.c_str(), c.cut_to));
      }
    };
    if (c.while_read) vd::os::FileBytes::SetBlockHookForTests([&](uint64_t) { cut_once(); });
    const ExchangeRead result =
        ImportShapefile(path, read, {}, projection, [&](int64_t done, int64_t) {
          if (!c.while_read && done > 0) cut_once();
          return true;
        });
    vd::os::FileBytes::SetBlockHookForTests({});
    EXPECT_EQ(cut, c.cut_to >= 0);
    EXPECT_EQ(result.count, c.records);
    EXPECT_EQ(vd::test::ObjectsOf<CObjTrack>(read).size(), size_t(c.records));
    EXPECT_EQ(result.error, c.error.empty()
                                ? ""
                                : "Not all of the shapefile " + path + " could be read:" + c.error);
    vd::test::ReleaseAll(read);
  }
}

// A set mixed from two saves, or positions off the globe, are not read without a word.
TEST_F(ShapefileTest, DisagreeingSetsAndPositionsOffTheGlobeAreReported) {
  const std::string path = dir.File("pts.shp");
  for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
    CObjWaypoint* mark = Add(new CObjWaypoint);
    mark->name = name;
    mark->position = {1.0, 2.0};
    mark->being_placed = false;
  }
  ASSERT_TRUE(ExportShapefiles(path, objects, nullptr));
  // Only the files of the set remain: no temporaries, no journal.
  std::vector<vd::os::DirEntry> entries;
  ASSERT_TRUE(vd::os::ListFolder(dir.path(), entries));
  std::vector<std::string> names;
  for (const auto& e : entries) {
    if (e.name.find("pts") != std::string::npos) names.push_back(e.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"pts.dbf", "pts.shp", "pts.shx"}));

  // The table of a save of two marks beside the shapes of three.
  ObjectList two(std::next(objects.begin()), objects.end());
  ASSERT_TRUE(ExportShapefiles(dir.File("two.shp"), two, nullptr));
  ASSERT_TRUE(vd::os::RenameFile(dir.File("two.dbf"), dir.File("pts.dbf")));
  ShapefileImportOptions options;
  options.name_template = "%NAME%";
  ExchangeRead result = ImportShapefile(path, read, options, projection);
  EXPECT_EQ(result.count, 3);
  EXPECT_EQ(result.error,
            "Not all of the shapefile " + path +
                " could be read:\nthe files of the set do not agree: 3 shapes in the .shp file, "
                "3 entries in the .shx, 2 rows in the .dbf; the shapes were read from the .shp "
                "file, and shape 3 without a row in the .dbf took no values from it; the files "
                "may come from different saves, and values from the .dbf may belong to other "
                "shapes\nrecord 3: the name \"%NAME%\" gives no text; the mark is called "
                "\"Mark\"");
  vd::test::ReleaseAll(read);

  // A point at latitude 500003 is refused with its record; the others come in.
  static_cast<CObjWaypoint*>(objects.front())->position = {500003.0, 2.0};
  ASSERT_TRUE(ExportShapefiles(path, objects, nullptr));
  result = ImportShapefile(path, read, options, projection);
  EXPECT_EQ(result.count, 2);
  EXPECT_EQ(result.error, "Not all of the shapefile " + path +
                              " could be read:\nrecord 1: latitude 500003, longitude 2 is outside "
                              "-90..90 / -180..180");
}

// Files of a set that hold different numbers of records: every shape of the .shp file comes
// in, nothing is taken for a shape from a row or entry that is not its own, and the user hears
// the counts and what was made of them.
TEST_F(ShapefileTest, SetsWhoseFilesDisagreeKeepEveryShapeAndSayWhat) {
  const std::string path = dir.File("set.shp");
  const std::string index = dir.File("set.shx");
  const std::string table = dir.File("set.dbf");
  const std::string heading = "Not all of the shapefile " + path + " could be read:\n";
  const std::string no_table =
      "the table " + table + " is not there, so the shapes took no values from one\n";

  // An index of three entries beside the shapes of two lines: two tracks, whose points have
  // no times, since a shapefile holds none.
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      path, PolylineFile({{{{1.0, 1.0}, {1.1, 1.1}}}, {{{2.0, 2.0}, {2.1, 2.1}}}})));
  ASSERT_TRUE(vd::os::SaveFileAtomically(index, PointSet(3, 0, 0).second));
  ExchangeRead result = ImportShapefile(path, read, {}, projection);
  EXPECT_EQ(result.count, 2);
  EXPECT_EQ(result.error, heading + no_table +
                              "the files of the set do not agree: 2 shapes in the .shp file, 3 "
                              "entries in the .shx; the shapes were read from the .shp file");
  const auto tracks = vd::test::ObjectsOf<CObjTrack>(read);
  ASSERT_EQ(tracks.size(), 2u);
  for (const CObjTrack* track : tracks) {
    ASSERT_EQ(track->points().size(), 2u);
    for (const CTrackpoint& point : track->points()) EXPECT_EQ(point.time, 0);
  }
  EXPECT_EQ(tracks[1]->points()[1].position.lat, 2.1);
  vd::test::ReleaseAll(read);
  // Names from a table that is not there: the tracks keep a track's own name, and are saved.
  ShapefileImportOptions from_table;
  from_table.name_template = "%NAME%";
  result = ImportShapefile(path, read, from_table, projection);
  EXPECT_EQ(result.error,
            heading + no_table +
                "the files of the set do not agree: 2 shapes in the .shp file, 3 entries in the "
                ".shx; the shapes were read from the .shp file\n"
                "record 1: the name \"%NAME%\" gives no text; the track is called \"Track\"\n"
                "record 2: the name \"%NAME%\" gives no text; the track is called \"Track\"");
  std::vector<std::string> track_names;
  for (const CObjTrack* track : vd::test::ObjectsOf<CObjTrack>(read)) track_names.push_back(track->name);
  EXPECT_EQ(track_names, (std::vector<std::string>{"Track", "Track"}));
  vd::test::ReleaseAll(read);

  // 200,000 marks and a table of one row: each mark comes in, the first named from its row,
  // the others with the name of a mark that has none rather than one of another shape.
  constexpr int32_t kShapes = 200'000;
  const auto unnamed_lines = [](int first, int last) {
    std::string lines;
    for (int record = first; record <= last; ++record) {
      lines += "record " + std::to_string(record) +
               ": the name \"%NAME%\" gives no text; the mark is called \"Mark\"\n";
    }
    return lines;
  };
  const auto [shp, shx] = PointSet(kShapes, 4.5, 50.25);
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, shp));
  ASSERT_TRUE(vd::os::SaveFileAtomically(index, shx));
  WriteNameTable(table, {"Alpha"});
  ShapefileImportOptions options;
  options.name_template = "%NAME%";
  result = ImportShapefile(path, read, options, projection);
  EXPECT_EQ(result.count, kShapes);
  EXPECT_EQ(result.error,
            heading +
                "the files of the set do not agree: 200000 shapes in the .shp file, 200000 "
                "entries in the .shx, 1 row in the .dbf; the shapes were read from the .shp file, "
                "and shapes 2 to 200000 without a row in the .dbf took no values from it; the "
                "files may come from different saves, and values from the .dbf may belong to "
                "other shapes\n" + unnamed_lines(2, 11) + "(199989 more like these)");
  const auto marks = vd::test::ObjectsOf<CObjWaypoint>(read);
  ASSERT_EQ(marks.size(), size_t(kShapes));
  EXPECT_EQ(marks.front()->name, "Alpha");
  size_t unnamed = 0;
  for (const CObjWaypoint* mark : marks) unnamed += mark->name == "Mark";
  EXPECT_EQ(unnamed, size_t(kShapes - 1));
  EXPECT_EQ(marks.back()->position.lat, 50.25);
  EXPECT_EQ(marks.back()->position.lon, 4.5);
  vd::test::ReleaseAll(read);

  // More rows than shapes: the rows of no shape are not used.
  const auto [two, two_index] = PointSet(2, 4.5, 50.25);
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, two));
  ASSERT_TRUE(vd::os::SaveFileAtomically(index, two_index));
  WriteNameTable(table, {"Alpha", "Bravo", "Charlie"});
  result = ImportShapefile(path, read, options, projection);
  EXPECT_EQ(result.count, 2);
  EXPECT_EQ(result.error, heading +
                              "the files of the set do not agree: 2 shapes in the .shp file, 2 "
                              "entries in the .shx, 3 rows in the .dbf; the shapes were read from "
                              "the .shp file; the files may come from different saves, and values "
                              "from the .dbf may belong to other shapes");
  std::vector<std::string> names;
  for (const CObjWaypoint* mark : vd::test::ObjectsOf<CObjWaypoint>(read)) names.push_back(mark->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Bravo"}));
}

// A set without its table is told: its marks come in named by the rest of the template (the
// file's name and the record number), and the user hears why they have no values of their own.
// So is a table that is no table. The nearest valid sets read without a word: the table beside
// the shapes, also when a system that ignores case wrote the names ("HARBOUR.DBF").
TEST_F(ShapefileTest, ASetWithoutItsTableIsToldAndOneNamedInOtherCaseIsRead) {
  const auto [shp, shx] = PointSet(2, 4.5, 50.25);
  struct Case {
    const char* what;
    const char* title;      // of the three files
    const char* extensions;  // ".shp.shx.dbf" in the case the files take
    const char* table;      // the .dbf's bytes; null: a table of Alpha and Bravo; "": none
    const char* name_template;
    std::string told;       // after the heading and the path; empty: nothing
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"no table", "harbour", ".shp.shx.dbf", "", "%Filename%_%Index%",
       "the table {dbf} is not there, so the shapes took no values from one",
       {"harbour_1", "harbour_2"}},
      {"no table, names from it", "harbour", ".shp.shx.dbf", "", "%NAME%",
       "the table {dbf} is not there, so the shapes took no values from one\nrecord 1: the name "
       "\"%NAME%\" gives no text; the mark is called \"Mark\"\nrecord 2: the name \"%NAME%\" gives "
       "no text; the mark is called \"Mark\"",
       {"Mark", "Mark"}},
      {"a table of another kind", "harbour", ".shp.shx.dbf", "not a table", "%Filename%_%Index%",
       "the table {dbf} can't be read as a dBASE table, so the shapes took no values from one",
       {"harbour_1", "harbour_2"}},
      {"table beside it", "harbour", ".shp.shx.dbf", nullptr, "%NAME%", "", {"Alpha", "Bravo"}},
      {"names in upper case", "HARBOUR", ".SHP.SHX.DBF", nullptr, "%NAME%", "", {"Alpha", "Bravo"}},
      {"extensions in mixed case", "Harbour", ".shp.Shx.Dbf", nullptr, "%NAME%", "",
       {"Alpha", "Bravo"}},
  };
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = dir.File(std::to_string(++folder)) + "/" + c.title;
    ASSERT_TRUE(vd::os::MakeFolders(GetFolderOfPath(base)));
    const std::string ext = c.extensions;
    const std::string path = base + ext.substr(0, 4), dbf = base + ext.substr(8, 4);
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, shp));
    ASSERT_TRUE(vd::os::SaveFileAtomically(base + ext.substr(4, 4), shx));
    if (!c.table) {
      WriteNameTable(dbf, {"Alpha", "Bravo"});
    } else if (*c.table) {
      ASSERT_TRUE(vd::os::SaveFileAtomically(dbf, c.table));
    }
    ShapefileImportOptions options;
    options.name_template = c.name_template;
    const ExchangeRead result = ImportShapefile(path, read, options, projection);
    std::string told = c.told;
    if (const size_t at = told.find("{dbf}"); at != std::string::npos) {
      // The path the user is told is the one the table would have beside the shapes.
      told.replace(at, 5, base + ".dbf");
    }
    EXPECT_EQ(result.error,
              told.empty() ? "" : "Not all of the shapefile " + path + " could be read:\n" + told);
    std::vector<std::string> names;
    for (const CObjWaypoint* mark : vd::test::ObjectsOf<CObjWaypoint>(read)) {
      names.push_back(mark->name);
    }
    EXPECT_EQ(names, c.names);
    vd::test::ReleaseAll(read);
  }
}

TEST_F(ShapefileTest, TemplatesAndFilter) {
  const std::string path = dir.File("pts.shp");
  ObjectList marks;
  for (const char* name : {"Alpha", "Bravo"}) {
    CObjWaypoint* mark = Add(new CObjWaypoint);
    mark->name = name;
    mark->position = {1.0, 2.0};
    mark->being_placed = false;
  }
  ASSERT_TRUE(ExportShapefiles(path, objects, nullptr));
  CDBaseFile table;
  ASSERT_TRUE(table.Open(dir.File("pts.dbf")));
  struct Case {
    const char* text;
    int32_t record;
    const char* expected;
  };
  for (const Case& c : {Case{"%NAME%-%Index%", 2, "Bravo-2"}, Case{"%Filename%", 1, "pts"},
                        Case{"50% off %NOFIELD%x", 1, "50NOFIELD%x"},
                        Case{"100%% %ID", 1, "100% %ID"}}) {
    EXPECT_EQ(ExpandShapeTemplate(c.text, "pts", c.record, &table), c.expected) << c.text;
  }
  ShapefileImportOptions options;
  options.name_template = "%NAME%";
  options.category_template = "cat %NAME%";
  options.filter = "*BRAVO";
  EXPECT_EQ(ImportShapefile(path, read, options, projection).count, 1);
  const auto read_marks = vd::test::ObjectsOf<CObjWaypoint>(read);
  ASSERT_EQ(read_marks.size(), 1u);
  EXPECT_EQ(read_marks[0]->name, "Bravo");
  EXPECT_TRUE(read_marks[0]->locked);
  EXPECT_DOUBLE_EQ(read_marks[0]->position.lon, 2.0);
}

TEST(DBaseFileTest, WritesAndReadsTablesAndDistrustsStoredLengths) {
  vd::test::TempDir dir;
  const std::string path = dir.File("t.dbf");
  CDBaseFile out;
  ASSERT_TRUE(out.Create(path, 2));
  EXPECT_FALSE(out.AddCharField("ZERO", 0));
  EXPECT_FALSE(out.AddCharField("BIG", 256));
  ASSERT_TRUE(out.AddNumericField("COUNT"));
  ASSERT_TRUE(out.AddCharField("LABEL", 4));
  EXPECT_FALSE(out.WriteString("wrong type first"));
  EXPECT_TRUE(out.WriteInt(-42));
  EXPECT_TRUE(out.WriteString("Größer"));  // cut to 4 bytes on disk
  ASSERT_TRUE(out.Close());

  std::string bytes;
  ASSERT_TRUE(vd::os::ReadWholeFile(path, bytes));
  ASSERT_EQ(bytes.size(), 32u + 64 + 1 + 15 + 1);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(Le32(bytes, 4), 1);
  EXPECT_EQ(bytes.substr(97, 15), "        -42Gr\xF6\xDF");
  EXPECT_EQ(bytes.back(), '\x1A');

  CDBaseFile in;
  ASSERT_TRUE(in.Open(path));
  std::string value;
  ASSERT_TRUE(in.ReadField(0, 1, value));
  EXPECT_EQ(value, "Größ");
  EXPECT_FALSE(in.ReadField(1, 0, value));

  // A stored header longer than needed (padding) is honoured; a stored record count beyond
  // the file's bytes is not.
  std::string padded = bytes.substr(0, 97) + std::string(3, ' ') + bytes.substr(97);
  padded[8] = static_cast<char>(97 + 3);
  padded[4] = 100;
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, padded));
  CDBaseFile again;
  ASSERT_TRUE(again.Open(path));
  EXPECT_EQ(again.record_count(), 1);
  ASSERT_TRUE(again.ReadField(0, 0, value));
  EXPECT_EQ(value, "-42");

  std::tm date{};
  date.tm_year = 126;
  date.tm_mon = 11;
  date.tm_mday = 9;
  EXPECT_EQ(CDBaseFile::UpdateDate(date), (std::array<uint8_t, 3>{126, 12, 9}));
  EXPECT_FALSE(CDBaseFile().Open(dir.File("missing.dbf")));
}

}  // namespace
