// The chart outline: reading a chart header, the geometry operations, the archive record in
// its current and older forms, and the files and views it manages.
#include "overlays/outline/old_chart_outline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "overlays/outline/tests/outline_test_support.h"
#include "overlays/overlay_archive.h"
#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::BoxAnswers;
using vd::test::ChartFixture;
using vd::test::kSmallChartNorth;
using vd::test::kSmallChartScale;
using vd::test::kSmallChartSpan;
using vd::test::kSmallChartWest;
using vd::test::SmallChart;
using vd::test::WriteChartFixture;

class OutlineTest : public ::testing::Test {
 protected:
  // Writes the chart and reads an outline from it; false (and the boxes in `boxes`) when the
  // header was refused.
  bool Read(const ChartFixture& chart, COldChartOutline& outline) {
    const std::string path = dir.File("c.qct");
    // EXPECT rather than ASSERT: a failed write is recorded, but the read still runs and then
    // fails for its own reason.
    EXPECT_TRUE(WriteChartFixture(path, chart));
    return ReadQuickChartHeader(outline, path);
  }

  vd::test::TempDir dir;
  // Answers every message box with OK and keeps its text in boxes.texts; tests that check each
  // case's messages clear it between cases.
  BoxAnswers boxes{vd::ui::kIdOk};
  // Declared after boxes, so it is destroyed first and never points at a responder that is already
  // gone.
  vd::ui::ScopedResponder responder{&boxes};
};

TEST_F(OutlineTest, HeaderGivesTextsScaleAndCorners) {
  ChartFixture chart = SmallChart("Solent");
  chart.texts.insert(chart.texts.end(), {{kQctTitle, "Solent and approaches"},
                                         {kQctIdentifier, "ID7"},
                                         {kQctEdition, "3"},
                                         {kQctUpdate, "None"},
                                         {kQctScale, "1:50000"},
                                         {kQctDatum, "WGS84"},
                                         {kQctCopyright, "Crown"},
                                         {kQctDepthUnits, "Metres"},
                                         {kQctProjection, "none"},
                                         {kQctDescription, "kept"},
                                         {kQctOriginalName, "C:\\maps\\solent.kap"}});
  // The expected colour below is the one ByMapType gives "AERO-H", so letter case and the text
  // after the type's leading letters don't change it.
  chart.map_type = "Aero-H chart";
  // This is kOnlineFlag; header_flags keeps the word as read.
  chart.flags = 0x40;
  COldChartOutline outline;
  ASSERT_TRUE(Read(chart, outline));
  EXPECT_TRUE(boxes.texts.empty());

  EXPECT_EQ(outline.name, "Solent");
  EXPECT_EQ(outline.title, "Solent and approaches");
  EXPECT_EQ(outline.chart_id, "ID7");
  EXPECT_EQ(outline.rights, "Crown");
  EXPECT_EQ(outline.header_text_24, "kept");
  EXPECT_EQ(outline.map_type, "Aero-H chart");
  EXPECT_EQ(outline.colour, 0xFFFF00u);
  EXPECT_EQ(outline.chart_path, dir.File("c.qct"));
  // The stored original name's backslashes become '/', as every path in memory uses.
  EXPECT_EQ(outline.source_path, "C:/maps/solent.kap");
  EXPECT_EQ(outline.description,
            "Edition: 3; Scale: 1:50000; Datum: WGS84; \u00A9 Crown; Depths: Metres");
  EXPECT_EQ(outline.chart_version, 4u);
  EXPECT_EQ(outline.header_flags, 0x40u);
  EXPECT_FALSE(outline.no_tiles);
  EXPECT_FALSE(outline.has_datum_shift);
  EXPECT_NEAR(outline.scale, kSmallChartScale, 1e-12);
  // The chart is a plain one (version 4, below 0x10000000), so disk_size is the chart file's size
  // alone.
  EXPECT_EQ(outline.disk_size, static_cast<int64_t>(*vd::os::FileSize(outline.chart_path)));

  // Expected corners run clockwise from the north-west: NW, NE, SE, SW, each s degrees from its
  // neighbours, matched within 1e-9.
  const double s = kSmallChartSpan;
  const GeoPoint corners[] = {{kSmallChartNorth, kSmallChartWest},
                              {kSmallChartNorth, kSmallChartWest + s},
                              {kSmallChartNorth - s, kSmallChartWest + s},
                              {kSmallChartNorth - s, kSmallChartWest}};
  ASSERT_EQ(outline.points.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(outline.points[i].lat, corners[i].lat, 1e-9) << i;
    EXPECT_NEAR(outline.points[i].lon, corners[i].lon, 1e-9) << i;
  }
}

// An empty name takes the title, an empty title takes the name, and with both empty each becomes
// the chart's path.
TEST_F(OutlineTest, NamesFallBackOnEachOther) {
  struct Case {
    const char* name;
    const char* title;
    bool path_name;  // both become the path
    const char* want_name;
    const char* want_title;
  };
  const Case cases[] = {
      {"", "Title", false, "Title", "Title"},
      {"Name", "", false, "Name", "Name"},
      {"", "", true, "", ""},
  };
  for (const Case& c : cases) {
    // A bare fixture: only the texts pushed below are in the header, so an empty string in a case
    // means the text is absent.
    ChartFixture chart;
    if (*c.name) chart.texts.push_back({kQctName, c.name});
    if (*c.title) chart.texts.push_back({kQctTitle, c.title});
    COldChartOutline outline;
    ASSERT_TRUE(Read(chart, outline));
    // The fixture's fixed file name, which both fields fall back to when the header gives neither.
    const std::string path = dir.File("c.qct");
    EXPECT_EQ(outline.name, c.path_name ? path : c.want_name);
    EXPECT_EQ(outline.title, c.path_name ? path : c.want_title);
  }
}

// The shift is stored and added to every point: the north-west corner moves from (N, W) to (N +
// 0.001, W − 0.002).
TEST_F(OutlineTest, DatumShiftMovesTheOutline) {
  ChartFixture chart = SmallChart("Shifted");
  chart.datum_shift = QctDatumShift{0.001, -0.002};
  COldChartOutline outline;
  ASSERT_TRUE(Read(chart, outline));
  EXPECT_TRUE(outline.has_datum_shift);
  EXPECT_DOUBLE_EQ(outline.shift_lat, 0.001);
  EXPECT_DOUBLE_EQ(outline.shift_lon, -0.002);
  EXPECT_NEAR(outline.points[0].lat, kSmallChartNorth + 0.001, 1e-9);
  EXPECT_NEAR(outline.points[0].lon, kSmallChartWest - 0.002, 1e-9);
}

TEST_F(OutlineTest, StoredOutlineAcrossTheDateLineStaysTogether) {
  // A chart east of 179.9E whose stored outline gives its eastern edge as -179.99.
  ChartFixture chart = SmallChart("Date line");
  // The outline runs from 179.99 east across the date line. Its eastern corners, stored as
  // −179.99, must come back as 180.01 so that the polygon stays a small box instead of spanning
  // the globe.
  chart.georef = ChartFixture::LinearGeoref(10.0, 179.99, 1.0 / 3600.0);
  chart.outline = {{10.0, 179.99}, {10.0, -179.99}, {9.98, -179.99}, {9.98, 179.99}};
  COldChartOutline outline;
  ASSERT_TRUE(Read(chart, outline));
  ASSERT_EQ(outline.points.size(), 4u);
  EXPECT_NEAR(outline.points[1].lon, 180.01, 1e-9);
  EXPECT_NEAR(outline.points[3].lon, 179.99, 1e-9);
  // A position given on either side of the date line.
  EXPECT_TRUE(outline.ContainsPoint(9.99, 180.005));
  // −179.995 is 180.005 − 360, the same meridian as the line above, so it counts as inside.
  // −179.98 is 180.02, east of the 180.01 edge, so it is outside.
  EXPECT_TRUE(outline.ContainsPoint(9.99, -179.995));
  EXPECT_FALSE(outline.ContainsPoint(9.99, -179.98));
}

// A chart without tiles is marked no_tiles, gets '*' after its name, and is sized by its 1234-byte
// source file rather than by the chart file.
TEST_F(OutlineTest, ChartWithoutTilesIsMarkedAndSizedBySource) {
  const std::string source = dir.File("original.bin");
  ASSERT_TRUE(vd::os::SaveFileAtomically(source, std::string(1234, 'x')));
  ChartFixture chart = SmallChart("Disc chart");
  chart.reference = true;
  chart.texts.push_back({kQctOriginalName, source});
  COldChartOutline outline;
  ASSERT_TRUE(Read(chart, outline));
  EXPECT_TRUE(outline.no_tiles);
  EXPECT_EQ(outline.name, "Disc chart*");
  EXPECT_EQ(outline.source_path, source);
  EXPECT_EQ(outline.disk_size, 1234);
}

// Versions up to 5 are read and 6 to 0x0FFFFFFF are refused as incompatible. The cases above
// 0x10000000 are read as chunk-store charts. kQctMagicAccepted is also read, even at version 0.
// Any other magic gives the "Not a QuickChart file" box.
TEST_F(OutlineTest, VersionAndMagicDecideWhatIsRead) {
  struct Case {
    uint32_t magic;
    uint32_t version;
    const char* message;  // null: read
  };
  const Case cases[] = {
      {kQctMagic, 5, nullptr},
      {kQctMagicAccepted, 0, nullptr},
      {kQctMagic, 6, "%s is an incompatible version (6)"},
      {kQctMagic, 0x0FFFFFFF, "%s is an incompatible version (268435455)"},
      {kQctMagic, 0x10000001, nullptr},
      {kQctMagic, 0x20000000, nullptr},
      {0x1423D5FD, 4, "Not a QuickChart file: \"%s\""},
  };
  const std::string path = dir.File("c.qct");
  for (const Case& c : cases) {
    ChartFixture chart = SmallChart("V");
    chart.magic = c.magic;
    chart.version = c.version;
    // Cleared so that each case compares only the boxes it raised itself.
    boxes.texts.clear();
    COldChartOutline outline;
    EXPECT_EQ(Read(chart, outline), c.message == nullptr) << c.version;
    // The version word is expected in the outline even when the header is refused, for a bad magic
    // as well as a bad version.
    EXPECT_EQ(outline.chart_version, c.version);
    if (c.message) {
      std::string want = c.message;
      // The messages carry "%s" where the path goes; the expected text puts the fixture's path
      // there once.
      want.replace(want.find("%s"), 2, path);
      EXPECT_EQ(boxes.texts, std::vector<std::string>{want});
    } else {
      EXPECT_TRUE(boxes.texts.empty());
      EXPECT_EQ(outline.IsChunkStore(), c.version >= 0x10000000);
    }
  }
}

// A missing file only renames the outline and returns false: no box. A header cut short and a
// point count running past the file's end each raise one box naming the cause.
TEST_F(OutlineTest, DamagedOrMissingFilesAreRefused) {
  const std::string path = dir.File("c.qct");
  COldChartOutline outline;
  EXPECT_FALSE(ReadQuickChartHeader(outline, path));
  EXPECT_EQ(outline.name, "Missing file: " + path);
  EXPECT_TRUE(boxes.texts.empty());

  // A header cut short, and an outline running past the end of the file.
  ChartFixture chart = SmallChart("Cut");
  ASSERT_TRUE(WriteChartFixture(path, chart));
  std::string bytes;
  ASSERT_TRUE(vd::os::ReadWholeFile(path, bytes));
  // Keeps only the first 0x100 bytes, so the file ends inside its header.
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes.substr(0, 0x100)));
  EXPECT_FALSE(ReadQuickChartHeader(outline, path));

  chart.outline = {{50, -5}, {50, -4}, {49, -4}};
  ASSERT_TRUE(WriteChartFixture(path, chart));
  ASSERT_TRUE(vd::os::ReadWholeFile(path, bytes));
  // 1 << 28 = 268435456 points, far more than the file holds. It is written over the four bytes at
  // offset 0x58, which the check below expects to be read as the outline's length.
  const int32_t huge_count = 1 << 28;
  std::memcpy(&bytes[0x58], &huge_count, 4);
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
  EXPECT_FALSE(ReadQuickChartHeader(outline, path));
  // Each told with its cause.
  EXPECT_EQ(boxes.texts,
            (std::vector<std::string>{
                "The chart \"" + path + "\" can't be listed: the file ends inside its header; "
                "it was cut short, or is damaged.",
                "The chart \"" + path + "\" can't be listed: its outline runs past the end of "
                "the file; it was cut short, or is damaged."}));
}

TEST_F(OutlineTest, ContainsPointAndScaleMatchOnAChart) {
  COldChartOutline outline;
  ASSERT_TRUE(Read(SmallChart("S"), outline));
  // Half the span down and a quarter of it across: well inside the square outline. 0.001 degrees
  // north of it or west of it is outside.
  const double in_lat = kSmallChartNorth - kSmallChartSpan / 2;
  const double in_lon = kSmallChartWest + kSmallChartSpan / 4;
  EXPECT_TRUE(outline.ContainsPoint(in_lat, in_lon));
  EXPECT_FALSE(outline.ContainsPoint(kSmallChartNorth + 0.001, in_lon));
  EXPECT_FALSE(outline.ContainsPoint(in_lat, kSmallChartWest - 0.001));

  struct Case {
    double lat, lon, wanted;
    float want;
  };
  // With a wanted scale, r = wanted / scale, turned into 1 / r when r > 1. Twice the chart's scale
  // gives r = 2, so 0.5; a quarter of it gives r = 0.25. The first case shows 1 / scale = 60, so
  // kSmallChartScale is 1/60 nautical miles per pixel.
  const Case cases[] = {
      {in_lat, in_lon, 0.0, 60.0f},                   // no wanted scale: 1 / scale
      {in_lat, in_lon, kSmallChartScale, 1.0f},       // a perfect fit
      {in_lat, in_lon, 2 * kSmallChartScale, 0.5f},   // chart more detailed than wanted
      {in_lat, in_lon, kSmallChartScale / 4, 0.25f},  // chart coarser than wanted
      {kSmallChartNorth + 1, in_lon, kSmallChartScale, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(outline.ScaleMatch(c.lat, c.lon, c.wanted), c.want, 1e-4) << c.wanted;
  }
  // A zero scale scores 0 both without a wanted scale and with one.
  outline.scale = 0;
  EXPECT_EQ(outline.ScaleMatch(in_lat, in_lon, 0.0), 0.0f);
  EXPECT_EQ(outline.ScaleMatch(in_lat, in_lon, 1.0), 0.0f);

  // The centre is the middle of the points' extent, half a span south and east of the north-west
  // corner.
  double lat = 0, lon = 0;
  outline.GetCentre(lat, lon);
  EXPECT_NEAR(lat, kSmallChartNorth - kSmallChartSpan / 2, 1e-9);
  EXPECT_NEAR(lon, kSmallChartWest + kSmallChartSpan / 2, 1e-9);
}

TEST(OutlineColour, ByMapType) {
  // Letter case is ignored ("land", "aero s"). "AERO-I" shares plain "AERO"'s colour, while other
  // "AERO" variants differ. Three letters ("TOP"), an empty type and unlisted types ("Nautical")
  // get kDefaultColour, 0xFF00FF.
  const std::pair<const char*, vd::ui::ColourRef> cases[] = {
      {"Topo", 0x00FF00},    {"QUADRANGLE", 0x00FF00}, {"land", 0x00FF00},
      {"ROAD", 0x00FF00},    {"Street", 0x00FF00},     {"TIFF", 0x00FF00},
      {"NavPlot", 0xFF0000}, {"Photo", 0xFF0000},      {"AERO", 0x00FFFF},
      {"AERO-H", 0xFFFF00},  {"AERO-I", 0x00FFFF},     {"aero s", 0x00FF00},
      {"AERO-T", 0xFF0000},  {"AERO-V", 0xFF00FF},     {"AERO-W", 0x0000FF},
      {"Nautical", 0xFF00FF}, {"", 0xFF00FF},          {"TOP", 0xFF00FF},
  };
  for (const auto& [type, colour] : cases) {
    EXPECT_EQ(OutlineColourForMapType(type), colour) << type;
  }
}

// ---- Archive ----

class OutlineArchiveTest : public OutlineTest {
 protected:
  // The bytes of one outline written with links relative to dir.
  std::string Write(const COldChartOutline& outline) {
    return vd::test::StoredArchive(dir.File("archive.bin"), [&](COverlayArchive& archive) {
      // With the link folder set to dir, a chart path inside dir is written relative to it and
      // resolved against it again on reading.
      archive.set_link_folder(dir.path());
      archive.WriteObject(&outline);
    });
  }
  // The outline read from bytes, with a reference for the caller.
  COldChartOutline* ReadBack(const std::string& bytes) {
    COverlayArchive archive(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    archive.set_link_folder(dir.path());
    auto* outline = archive.ReadObject<COldChartOutline>();
    // The record must be used up exactly: bytes left over mean a field was skipped or read twice.
    EXPECT_EQ(archive.BytesLeft(), 0u);
    // The caller gets a reference of its own and gives it back with Release.
    if (outline) outline->AddRef();
    return outline;
  }

  // Every archived field gets a value other than its default, so a field lost in a round trip
  // shows. Colour is left at its default, so a read that sets it proves it comes from the map
  // type. The caller owns one reference.
  COldChartOutline* Sample() {
    auto* outline = new COldChartOutline;
    outline->AddRef();
    outline->name = "Harbour";
    outline->points = {{50.5, -1.25}, {50.5, -1.0}, {50.25, -1.0}};
    outline->map_type = "TOPO";
    outline->chart_id = "H1";
    outline->header_text_24 = "24";
    outline->chart_path = dir.File("charts/harbour.qct");
    // An absolute path outside dir, which the archive keeps as given.
    outline->source_path = "/data/harbour.kap";
    outline->title = "Harbour approaches";
    outline->description = "Scale: 1:10000";
    outline->no_tiles = true;
    outline->scale = 0.0125;
    outline->has_datum_shift = true;
    outline->shift_lat = 0.5;
    outline->shift_lon = -0.25;
    outline->reserved = 77;
    outline->chart_version = 0x20000001;
    return outline;
  }
};

TEST_F(OutlineArchiveTest, RoundTripUnderBothClassNames) {
  COldChartOutline* outline = Sample();
  for (bool config_name : {false, true}) {
    // Created only in the second pass and destroyed at the end of that iteration, so the first
    // pass writes under the ordinary name.
    std::optional<COldChartOutline::ConfigNameScope> scope;
    if (config_name) scope.emplace();
    const char* want_class = config_name ? "CChartOutline" : "COldChartOutline";
    const std::string first = Write(*outline);
    EXPECT_NE(first.find(want_class), std::string::npos);
    EXPECT_EQ(first.find(config_name ? "COldChartOutline" : "CChartOutline"), std::string::npos);
    // The chart path is stored relative to the archive's folder.
    EXPECT_NE(first.find("\x12" "charts/harbour.qct"), std::string::npos);

    COldChartOutline* read = ReadBack(first);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsKindOf(COldChartOutline::kClass));
    EXPECT_EQ(read->chart_path, outline->chart_path);
    EXPECT_EQ(read->source_path, outline->source_path);
    EXPECT_EQ(read->points.size(), 3u);
    EXPECT_EQ(read->chart_version, 0x20000001u);
    EXPECT_EQ(read->reserved, 77);
    EXPECT_EQ(read->colour, 0x00FF00u);  // from the map type
    // Writing the read outline again gives identical bytes: nothing was lost or changed on the way
    // through.
    EXPECT_EQ(Write(*read), first);
    read->Release();
  }
  outline->Release();
}

// An older record written byte by byte.
class RecordBytes {
 public:
  // Values are appended in the host's byte order, as Raw copies them straight from memory.
  void U8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Raw(&v, 2); }
  void I32(int32_t v) { Raw(&v, 4); }
  void F64(double v) { Raw(&v, 8); }
  void Str(const std::string& s) {
    // One length byte, then the characters; every string these tests write is short enough for
    // that byte.
    U8(static_cast<uint8_t>(s.size()));
    bytes_ += s;
  }
  // The class tag and the base record of an object of that schema.
  void Begin(const std::string& cls, uint16_t schema, const std::string& name) {
    // The class tag is 0xFFFF, then the schema, then the class name behind a 16-bit length; the
    // base object's fields follow.
    U16(0xFFFF);
    U16(schema);
    U16(static_cast<uint16_t>(cls.size()));
    bytes_ += cls;
    Str(name);
    I32(1000);  // created
    I32(2000);  // modified
    U8(0);      // locked
    U8(1);      // visible
    I32(0);     // style
    // Schemas from 16 carry a category (0: none), and schemas from 24 carry two more 32-bit words;
    // older records stop before them.
    if (schema >= 16) U16(0);  // no category
    if (schema >= 24) {
      I32(0);
      I32(0);
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void Raw(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  std::string bytes_;
};

// Schema 13 has no datum shift, 14 adds it, 22 adds reserved and 23 adds the version; each absent
// field reads as its default. "MERGED" sets the merged flag, "Navplot" gives red, backslash paths
// become '/', and the relative chart path resolves under dir.
TEST_F(OutlineArchiveTest, OlderSchemasReadTheirFields) {
  struct Case {
    uint16_t schema;
    bool datum, reserved, version;
  };
  const Case cases[] = {
      {13, false, false, false},
      {14, true, false, false},
      {22, true, true, false},
      {23, true, true, true},
  };
  for (const Case& c : cases) {
    RecordBytes record;
    record.Begin("CChartOutline", c.schema, "MERGED charts");
    record.Str("");  // legacy path
    // Two points, written as four doubles in lat/lon pairs: (1, 2) and (3, 4).
    record.I32(2);
    for (double v : {1.0, 2.0, 3.0, 4.0}) record.F64(v);
    record.Str("Navplot");
    record.Str("id");
    record.Str("t24");
    record.Str("sub\\merged.qct");
    record.Str("D:\\src\\merged.kap");
    record.Str("Title");
    record.Str("Desc");
    // no_tiles false, then the scale; disk_size has no place in the record.
    record.U8(0);
    record.F64(0.5);
    if (c.datum) {
      record.U8(1);
      record.F64(0.1);
      record.F64(0.2);
    }
    if (c.reserved) record.I32(9);
    if (c.version) record.I32(3);

    COldChartOutline* read = ReadBack(record.bytes());
    ASSERT_NE(read, nullptr) << c.schema;
    EXPECT_EQ(read->name, "MERGED charts");
    EXPECT_TRUE(read->IsMerged());
    EXPECT_EQ(read->points.size(), 2u);
    EXPECT_EQ(read->points[1].lon, 4.0);
    EXPECT_EQ(read->colour, 0xFF0000u);
    EXPECT_EQ(read->chart_path, dir.path() + "/sub/merged.qct");
    EXPECT_EQ(read->source_path, "D:/src/merged.kap");
    EXPECT_EQ(read->scale, 0.5);
    EXPECT_EQ(read->has_datum_shift, c.datum);
    EXPECT_EQ(read->shift_lon, c.datum ? 0.2 : 0.0);
    EXPECT_EQ(read->reserved, c.reserved ? 9 : 0);
    EXPECT_EQ(read->chart_version, c.version ? 3u : 0u);
    read->Release();
  }
}

// A schema-9 record holds only the chart path. Reading it rebuilds the outline from the chart
// file, so the chart's name replaces the stored "stale name", and the points and scale are filled
// in.
TEST_F(OutlineArchiveTest, PathOnlyRecordIsRebuiltFromTheChart) {
  ASSERT_TRUE(vd::os::MakeFolders(dir.File("old")));
  ASSERT_TRUE(WriteChartFixture(dir.File("old/first.qct"), SmallChart("First chart")));
  RecordBytes record;
  record.Begin("COldChartOutline", 9, "stale name");
  record.Str("old\\first.qct");
  COldChartOutline* read = ReadBack(record.bytes());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->name, "First chart");
  EXPECT_EQ(read->chart_path, dir.File("old/first.qct"));
  EXPECT_EQ(read->points.size(), 4u);
  EXPECT_NEAR(read->scale, kSmallChartScale, 1e-12);
  read->Release();
}

TEST_F(OutlineArchiveTest, PointCountBeyondTheRecordIsRefused) {
  // A negative count, or 1000 points with only one double behind them, must throw kBadCount
  // instead of reading past the record; reaching ADD_FAILURE means nothing was thrown.
  for (int32_t count : {-1, 1000}) {
    RecordBytes record;
    record.Begin("COldChartOutline", 26, "bad");
    record.F64(0);  // id
    record.Str("");
    record.I32(count);
    record.F64(1.0);
    try {
      COldChartOutline* read = ReadBack(record.bytes());
      if (read) read->Release();
      ADD_FAILURE() << count;
    } catch (const COverlayArchiveException& e) {
      EXPECT_EQ(e.cause(), COverlayArchiveException::kBadCount);
    }
  }
}

// A path that a NUL byte cuts short names another file or folder ("/" for the one below): the
// record is refused. Reading a record sizes the chart file only, never a chunk store's folder.
TEST_F(OutlineArchiveTest, PathsWithANulByteAreRefusedAndNoFolderIsSized) {
  // The explicit length 16 keeps the NUL inside the string; the literal alone would stop at "/".
  const std::string cut("/\0charts/big.qct", 16);
  // Field 0 puts the cut path in chart_path, field 1 in source_path; each must be refused on its
  // own.
  for (int field = 0; field < 2; ++field) {
    RecordBytes record;
    record.Begin("COldChartOutline", 26, "bad");
    record.F64(0);  // id
    record.Str("");
    record.I32(0);
    record.Str("TOPO");
    record.Str("id");
    record.Str("24");
    record.Str(field == 0 ? cut : "charts/big.qct");
    record.Str(field == 1 ? cut : "");
    try {
      COldChartOutline* read = ReadBack(record.bytes());
      if (read) read->Release();
      ADD_FAILURE() << field;
    } catch (const COverlayArchiveException& e) {
      EXPECT_EQ(e.cause(), COverlayArchiveException::kBadString) << field;
    }
  }

  // A 100-byte chart with a chunk-store folder holding 30 bytes: reading sets disk_size to 100,
  // and only GetDiskSize adds the folder, giving 130.
  ASSERT_TRUE(vd::os::SaveFileAtomically(dir.File("big.qct"), std::string(100, 'h')));
  ASSERT_TRUE(vd::os::MakeFolders(dir.File("big.qc3/0")));
  ASSERT_TRUE(vd::os::SaveFileAtomically(dir.File("big.qc3/0/a"), std::string(30, 'a')));
  COldChartOutline* outline = Sample();
  outline->chart_path = dir.File("big.qct");
  outline->no_tiles = false;
  outline->chart_version = 0x20000000;
  COldChartOutline* read = ReadBack(Write(*outline));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->disk_size, 100);
  EXPECT_EQ(read->GetDiskSize(), 130) << "counted where it is shown";
  read->Release();
  outline->Release();
}

// ---- Files, views and lists ----

class OutlineInDocTest : public OutlineTest {
 protected:
  // The document's change notices go to log, where the deletion test finds kChangeDeleted.
  OutlineInDocTest() { doc.log = &log; }
  COldChartOutline* AddOutline(const std::string& path) {
    // The outline goes into doc's object list, which the tests then inspect to see whether it is
    // still there.
    auto* outline = doc.Add(new COldChartOutline);
    outline->chart_path = path;
    return outline;
  }

  std::vector<vd::test::ChangeRecord> log;
  vd::test::OutlineDoc doc;
  CCurrentOwnerScope owner{&doc};
};

// The chart file, its a.qc3 folder with its contents and the a.qcc folder all go. keep.qc3,
// another chart's store, stays. The object leaves the list, so outline must not be used after the
// call.
TEST_F(OutlineInDocTest, DeleteChartFilesRemovesChartStoresAndObject) {
  const std::string chart = dir.File("a.qct");
  ASSERT_TRUE(vd::os::SaveFileAtomically(chart, "chart"));
  ASSERT_TRUE(vd::os::MakeFolders(dir.File("a.qc3/sub")));
  ASSERT_TRUE(vd::os::SaveFileAtomically(dir.File("a.qc3/sub/chunk"), "c"));
  ASSERT_TRUE(vd::os::MakeFolders(dir.File("a.qcc")));
  ASSERT_TRUE(vd::os::SaveFileAtomically(dir.File("keep.qc3"), "other"));
  COldChartOutline* outline = AddOutline(chart);
  EXPECT_TRUE(outline->DeleteChartFiles());
  EXPECT_FALSE(vd::os::FileExists(chart));
  EXPECT_FALSE(vd::os::FileExists(dir.File("a.qc3")));
  EXPECT_FALSE(vd::os::FileExists(dir.File("a.qcc")));
  EXPECT_TRUE(vd::os::FileExists(dir.File("keep.qc3")));
  EXPECT_TRUE(doc.objects.empty());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().code, kChangeDeleted);
}

// A downloadable chart's chunk store is often one plain file (the map data downloaded for it),
// of either case: it goes with the chart, and its size counts; the store of another chart stays.
TEST_F(OutlineInDocTest, DeleteChartFilesRemovesAChunkStoreThatIsAFile) {
  // Both spellings of the store's extension are tried; the size counts the store file, 100 + 2000
  // = 2100.
  for (const char* store : {"b.qc3", "b.QC3"}) {
    SCOPED_TRACE(store);
    const std::string chart = dir.File("b.qct");
    ASSERT_TRUE(vd::os::SaveFileAtomically(chart, std::string(100, 'h')));
    ASSERT_TRUE(vd::os::SaveFileAtomically(dir.File(store), std::string(2000, 's')));
    ASSERT_TRUE(vd::os::SaveFileAtomically(dir.File("other.qc3"), "other"));
    COldChartOutline* outline = AddOutline(chart);
    // Any version from 0x10000000 marks a chunk-store chart, which is what makes the .qc3 file
    // count and go with the chart.
    outline->chart_version = 0x20000001;  // a chunk-store chart
    EXPECT_EQ(outline->GetDiskSize(), 2100);
    EXPECT_TRUE(outline->DeleteChartFiles());
    EXPECT_FALSE(vd::os::FileExists(chart));
    EXPECT_FALSE(vd::os::FileExists(dir.File(store)));
    EXPECT_TRUE(vd::os::FileExists(dir.File("other.qc3")));
    EXPECT_TRUE(doc.objects.empty());
  }
}

// The chart file doesn't exist, so nothing is deleted: false with ENOENT, the gone.qc3 folder
// kept, the object still listed.
TEST_F(OutlineInDocTest, DeleteChartFilesKeepsEverythingWhenTheChartStays) {
  ASSERT_TRUE(vd::os::MakeFolders(dir.File("gone.qc3")));
  COldChartOutline* outline = AddOutline(dir.File("gone.qct"));
  EXPECT_FALSE(outline->DeleteChartFiles());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(vd::os::IsDirectory(dir.File("gone.qc3")));
  EXPECT_EQ(doc.objects.size(), 1u);
}

TEST_F(OutlineInDocTest, DiskSizeCountsTheChunkStoreOfChunkStoreCharts) {
  const std::string chart = dir.File("big.qct");
  ASSERT_TRUE(vd::os::SaveFileAtomically(chart, std::string(100, 'h')));
  ASSERT_TRUE(vd::os::MakeFolders(dir.File("big.qc3/0")));
  ASSERT_TRUE(vd::os::SaveFileAtomically(dir.File("big.qc3/0/a"), std::string(30, 'a')));
  ASSERT_TRUE(vd::os::SaveFileAtomically(dir.File("big.qc3/b"), std::string(5, 'b')));
  COldChartOutline* outline = AddOutline(chart);
  // At version 4 the store is ignored (100 bytes). At 0x20000000, files at every depth of the
  // folder count: 100 + 30 + 5 = 135, stored in disk_size too.
  outline->chart_version = 4;
  EXPECT_EQ(outline->GetDiskSize(), 100);
  outline->chart_version = 0x20000000;
  EXPECT_EQ(outline->GetDiskSize(), 135);
  EXPECT_EQ(outline->disk_size, 135);
}

TEST_F(OutlineInDocTest, ViewsAreAskedThroughTheDocument) {
  COldChartOutline* outline = AddOutline(dir.File("v.qct"));
  outline->points = {{10, 20}, {10, 22}, {14, 22}, {14, 20}};
  outline->scale = 0.25;
  // RefreshViews hands the document the chart path; the test document records each one.
  outline->RefreshViews();
  EXPECT_EQ(doc.refreshed, std::vector<std::string>{dir.File("v.qct")});
  // The extent runs from lat 10 to 14 and lon 20 to 22, so the centre is (12, 21); the scale value
  // is 8 × 0.25 = 2, with flag 1.
  outline->CentreInView();
  ASSERT_EQ(doc.opened.size(), 1u);
  EXPECT_EQ(doc.opened[0].outline, outline);
  EXPECT_EQ(doc.opened[0].lat, 12.0);
  EXPECT_EQ(doc.opened[0].lon, 21.0);
  EXPECT_EQ(doc.opened[0].scale, 2.0);
  EXPECT_EQ(doc.opened[0].flag, 1);
}

TEST(SortOutlines, LargestScaleFirstKeepingEqualOnesInOrder) {
  // Two equal scales (b and d) test stability: b stays before d, then c (2), then a (1). The first
  // is returned, and an empty list returns null.
  COldChartOutline a, b, c, d;
  a.scale = 1;
  b.scale = 3;
  c.scale = 2;
  d.scale = 3;
  std::vector<COldChartOutline*> list = {&a, &b, &c, &d};
  EXPECT_EQ(SortOutlinesByScale(list), &b);
  EXPECT_EQ(list, (std::vector<COldChartOutline*>{&b, &d, &c, &a}));
  std::vector<COldChartOutline*> none;
  EXPECT_EQ(SortOutlinesByScale(none), nullptr);
}

}  // namespace
