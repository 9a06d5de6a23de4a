/*
 * Checks the QCT chart readers through the OpenChart factory and the version-1 reader. It covers
 * which reader a header's magic and version select, how a damaged file fails with exactly one
 * message and is left unchanged on disk, and how tiles come out at every shift with untouched rows
 * left alone. It also checks how RenderTile repeats or blends stored pixels into a block, and how
 * pixel and geographic positions carry the datum shift and wrap across the antimeridian. Error
 * messages reach the tests through the show_error service that the fixture installs in SetUp and
 * clears in TearDown.
 */
#include "charts/quick_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "charts/chart_reader_services.h"
#include "charts/quick_chart1.h"
#include "charts/quick_chart3.h"
#include "charts/tests/quick_chart3_fixture.h"
#include "platform/os/files.h"

namespace {

using Tile = std::array<uint8_t, kTilePixels>;
using vd::test::ChartFixture;

class QuickChartTest : public vd::test::QuickChart3Test {
 protected:
  // Base setup runs first; show_error then appends every shown message to `messages`.
  void SetUp() override {
    QuickChart3Test::SetUp();
    ChartReaderServices services;
    services.show_error = [this](const std::string& text) { messages.push_back(text); };
    SetChartReaderServices(services);
  }
  void TearDown() override {
    // Services are cleared before the fixture goes away, since the installed lambda captures
    // `this`.
    SetChartReaderServices({});
    QuickChart3Test::TearDown();
  }
  std::string Write(const ChartFixture& chart, const std::string& name = "chart.qct") {
    const std::string path = dir.File(name);
    // EXPECT rather than ASSERT so the path is still returned and the later open shows the
    // failure.
    EXPECT_TRUE(vd::test::WriteChartFixture(path, chart));
    return path;
  }

  std::vector<std::string> messages;
};

TEST_F(QuickChartTest, FactoryPicksTheReaderByVersionOrRefuses) {
  struct Case {
    uint32_t magic;
    uint32_t version;
    const char* reader;   // "1", "3" or "" for none
    const char* message;  // start of the message shown, "" for none
  };
  const Case cases[] = {
      {kQctMagic, 4, "1", ""},
      {kQctMagic, 5, "1", ""},  // the newest version
      {kQctMagicAccepted, 0, "1", ""},
      {kQctMagicAccepted, 0x20000001, "3", ""},
      {kQctMagic, 0x01000002, "3", ""},
      {kQctMagic, 0x10000001, "", ""},
      {kQctMagic, 0x30000000, "", ""},
      {0x1423D5FD, 4, "", ""},
      {kQctMagic, 0x00000006, "", "To open this map you need a newer version of your software."},
      {kQctMagic, 0x20000009, "", "To open this map you need a newer version of your software."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.magic << " " << c.version);
    messages.clear();
    ChartFixture fixture;
    fixture.magic = c.magic;
    fixture.version = c.version;
    // Charts with a version of 0x01000000 or more are written without tiles.
    fixture.reference = c.version >= 0x01000000;  // chunk-store charts hold no tiles
    const std::unique_ptr<CQuickChart> chart = OpenChart(Write(fixture));
    // The dynamic type of the returned reader tells which reader the factory picked; null gives
    // "".
    const std::string reader = dynamic_cast<CQuickChart1*>(chart.get())   ? "1"
                               : dynamic_cast<CQuickChart3*>(chart.get()) ? "3"
                                                                          : "";
    EXPECT_EQ(c.reader, reader);
    if (*c.message == '\0') {
      // `messages.front()` is streamed only when the check fails, which is only when messages is
      // not empty.
      EXPECT_TRUE(messages.empty()) << messages.front();
    } else {
      ASSERT_EQ(1u, messages.size());
      // Only the start of the message is fixed; find returning 0 checks it as a prefix.
      EXPECT_EQ(0u, messages[0].find(c.message)) << messages[0];
    }
  }
  messages.clear();
  // A file that does not exist gives no reader and shows no message.
  EXPECT_EQ(nullptr, OpenChart(dir.File("missing.qct")));
  EXPECT_TRUE(messages.empty());
}

TEST_F(QuickChartTest, DamagedFilesFailWithTheirMessageAndStayUnchanged) {
  ChartFixture base;
  const std::string good = Write(base, "good.qct");
  std::string bytes;
  ASSERT_TRUE(vd::os::ReadWholeFile(good, bytes));

  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string negative = bytes;
  const int32_t minus_one = -1;
  // Writes -1 into the 32-bit field at byte 8, the same field no_columns sets to 0.
  std::memcpy(negative.data() + 8, &minus_one, 4);
  std::string huge = bytes;
  const int32_t many = 0x7FFFFF;
  std::memcpy(huge.data() + 12, &many, 4);
  std::string no_columns = bytes;
  const int32_t zero = 0;
  std::memcpy(no_columns.data() + 8, &zero, 4);
  std::string past_end = bytes;  // every entry at the end of the file, or empty
  const uint32_t end = uint32_t(bytes.size());
  for (int i = 0; i < 4; ++i) {
    // The four index entries follow the header: entry 2 is 0 and the others point exactly at the
    // end of the file.
    const uint32_t entry = i == 2 ? 0 : end;
    std::memcpy(past_end.data() + kQctHeaderSize + 4 * i, &entry, 4);
  }
  const char* const no_tiles = "The chart \"";
  ChartFixture catalogue;
  catalogue.reference = true;
  std::string catalogue_bytes;
  ASSERT_TRUE(vd::os::ReadWholeFile(Write(catalogue, "cat.qct"), catalogue_bytes));
  const Case cases[] = {
      {"cut.qct", bytes.substr(0, kQctHeaderSize + 8), "Failed to open map: \""},
      {"header.qct", bytes.substr(0, 200), "Failed to open map: \""},
      {"negative.qct", negative, "Failed to open map: \""},
      {"huge.qct", huge, "Failed to open map: \""},
      {"catalogue.qct", catalogue_bytes,
       "This map is a catalog header and has not been completely converted."},
      {"no_columns.qct", no_columns, no_tiles},
      {"past_end.qct", past_end, no_tiles},
      {"qc2.qct", std::string("\xFF\xD5\x23\x14\x01\x00\x00\x10", 8) + bytes.substr(8),
       "This QC2 map is not compatible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const std::string path = dir.File(c.name);
    vd::test::WriteBytesFile(path, c.bytes);
    // A fresh version-1 reader per case, so the message comes from the reader itself; exactly one
    // message is shown and the file's bytes stay as written.
    CQuickChart1 reader;
    EXPECT_EQ(-1, reader.Open(path));
    EXPECT_FALSE(reader.IsOpened());
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0u, messages[0].find(c.message)) << messages[0];
    // Pointer comparison picks out the two cases that share no_tiles, whose full text including
    // the path is checked.
    if (c.message == no_tiles) {
      EXPECT_EQ("The chart \"" + path +
                    "\" has no picture to show: its tile index lists no tile inside the file. "
                    "The file is damaged, or was cut short while it was copied or downloaded.",
                messages[0]);
    }
    std::string after;
    ASSERT_TRUE(vd::os::ReadWholeFile(path, after));
    EXPECT_EQ(c.bytes, after);
  }
}

TEST_F(QuickChartTest, TiledChartGivesItsTilesAtEveryShift) {
  ChartFixture fixture;
  fixture.width = 3;
  fixture.height = 2;
  const std::unique_ptr<CQuickChart> chart = OpenChart(Write(fixture));
  ASSERT_NE(nullptr, chart);
  // Tiles are 64 pixels a side, so 3 x 2 tiles give 192 x 128.
  EXPECT_EQ(3 * 64, chart->width());
  EXPECT_EQ(2 * 64, chart->height());
  EXPECT_EQ(0, std::memcmp(fixture.palette.data(), chart->palette().data(), 512));
  QuickChartTileContext context;
  Tile tile;
  for (int shift = 0; shift <= CQuickChart::kMaxShift; ++shift) {
    for (auto [col, row] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{1, 0}}) {
      SCOPED_TRACE(testing::Message() << shift << " " << col << "," << row);
      tile.fill(200);
      ASSERT_EQ(0, chart->GetTile(col, row, shift, tile, context));
      // At a shift only kTileSide >> shift rows are written; output row s holds chart row
      // ReverseBits6(s) of the tile, sampled every 7th column.
      const int rows = kTileSide >> shift;
      for (int s = 0; s < rows; ++s) {
        for (int x = 0; x < kTileSide; x += 7) {
          ASSERT_EQ(vd::test::FixturePixel(fixture, col * 64 + x, row * 64 + ReverseBits6(s)),
                    tile[size_t(s) * kTileSide + size_t(x)]);
        }
      }
      // Rows past the shift's are left alone.
      EXPECT_TRUE(std::all_of(tile.begin() + rows * kTileSide, tile.end(),
                              [](uint8_t v) { return v == 200; }));
    }
  }
  // Outside: colour 1 over the shift's rows only.
  tile.fill(200);
  ASSERT_EQ(0, chart->GetTile(-1, 0, 2, tile, context));
  // Shift 2 writes 16 rows of 64, so exactly the first 1024 bytes become colour 1 and the rest
  // keep 200.
  EXPECT_TRUE(std::all_of(tile.begin(), tile.begin() + 1024, [](uint8_t v) { return v == 1; }));
  EXPECT_TRUE(std::all_of(tile.begin() + 1024, tile.end(), [](uint8_t v) { return v == 200; }));
  for (auto [col, row] : {std::pair{3, 0}, std::pair{0, 2}, std::pair{0, -1}}) {
    ASSERT_EQ(0, chart->GetTile(col, row, 0, tile, context));
    EXPECT_TRUE(std::all_of(tile.begin(), tile.end(), [](uint8_t v) { return v == 1; }));
  }
}

TEST_F(QuickChartTest, RenderTileRepeatsOrBlendsTheStoredPixels) {
  // Every pixel differs from its neighbours both ways, and the blend table is lopsided, so a
  // sample taken from the wrong place or blended in the wrong order shows.
  ChartFixture fixture;
  fixture.width = 6;  // 384 x 320 chart pixels
  fixture.height = 5;
  for (int y = 0; y < 320; ++y) {
    // Values stay below 128 and change between any two neighbouring pixels.
    for (int x = 0; x < 384; ++x) fixture.image.push_back(uint8_t((5 * x + 11 * y + (x ^ y)) % 128));
  }
  fixture.blend = ChartFixture::SkewedBlendTable();
  const std::unique_ptr<CQuickChart> chart = OpenChart(Write(fixture));
  ASSERT_NE(nullptr, chart);
  struct Case {
    int level;
    int64_t x, y;  // chart pixel at the block's corner
  };
  const Case cases[] = {
      {-2, 40, 24},   // magnified 4 x, corner inside a tile
      {-1, 320, 256},
      {0, 64, 0},
      {0, -128, 192},  // partly off the chart
      {1, 0, 0},
      {1, 128, 64},
      {2, 0, 0},
      {3, 0, 0},
      {3, -1024, 0},
      {6, 0, 0},  // one output pixel a tile
      {7, 0, 0},  // one output pixel over four tiles
  };
  constexpr int kSide = CQuickChart::kRenderSide;
  std::vector<uint32_t> block(kSide * kSide);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " at " << c.x << "," << c.y);
    QuickChartTileContext context;
    std::fill(block.begin(), block.end(), 0u);
    // The context is fresh each case and must not be marked incomplete.
    ASSERT_EQ(0, chart->RenderTile(c.x, c.y, c.level, block.data(), kSide, context));
    EXPECT_FALSE(context.incomplete);
    int wrong = 0;
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) {
        // A negative level magnifies: at -2 output pixels 0 to 3 share chart pixel x; a positive
        // level steps, e.g. at 3 output pixel 2 is x + 16.
        const int64_t x = c.level >= 0 ? c.x + (int64_t(i) << c.level) : c.x + (i >> -c.level);
        const int64_t y = c.level >= 0 ? c.y + (int64_t(j) << c.level) : c.y + (j >> -c.level);
        const uint32_t want =
            vd::test::FixtureColour(fixture, vd::test::FixtureViewIndex(fixture, x, y, c.level));
        // Every wrong pixel is counted, but only the first three are reported.
        if (block[size_t(j) * kSide + size_t(i)] != want && wrong++ < 3) {
          ADD_FAILURE() << "output pixel " << i << "," << j << ": " << std::hex
                        << block[size_t(j) * kSide + size_t(i)] << " instead of " << want;
        }
      }
    }
    EXPECT_EQ(0, wrong);
  }
}

TEST_F(QuickChartTest, UnreachableOrDamagedTilesShowColourZero) {
  ChartFixture fixture;
  std::string bytes;
  ASSERT_TRUE(vd::os::ReadWholeFile(Write(fixture), bytes));
  // Tile 1 points past the end; tile 2 has an unknown type byte.
  const uint32_t past_end = uint32_t(bytes.size() + 100);
  // Index entry 1, the tile at (1, 0), now points 100 bytes past the end of the file.
  std::memcpy(bytes.data() + kQctHeaderSize + 4, &past_end, 4);
  uint32_t tile2;
  std::memcpy(&tile2, bytes.data() + kQctHeaderSize + 8, 4);
  // Entry 2, the tile at (0, 1), keeps its offset, but the first byte there is set to 128.
  bytes[tile2] = char(128);
  vd::test::WriteBytesFile(dir.File("bad.qct"), bytes);
  const std::unique_ptr<CQuickChart> chart = OpenChart(dir.File("bad.qct"));
  ASSERT_NE(nullptr, chart);
  QuickChartTileContext context;
  Tile tile;
  for (auto [col, row] : {std::pair{1, 0}, std::pair{0, 1}}) {
    tile.fill(9);
    // The chart still opens; the bad tiles return 0 and are filled with colour 0 throughout.
    ASSERT_EQ(0, chart->GetTile(col, row, 0, tile, context));
    EXPECT_TRUE(std::all_of(tile.begin(), tile.end(), [](uint8_t v) { return v == 0; }));
  }
}

TEST_F(QuickChartTest, PositionsCarryTheDatumShiftAndWrapAtTheAntimeridian) {
  ChartFixture fixture;
  fixture.width = 4;
  fixture.height = 4;
  // One pixel is 1/3600 degree, counted from 10 N, 179.98 E.
  fixture.georef = ChartFixture::LinearGeoref(10.0, 179.98, 1.0 / 3600.0);
  fixture.datum_shift = QctDatumShift{0.001, -0.002};
  fixture.texts = {{kQctTitle, "Caf\xC3\xA9 Bay"}};
  const std::unique_ptr<CQuickChart> chart = OpenChart(Write(fixture));
  ASSERT_NE(nullptr, chart);
  EXPECT_TRUE(chart->has_datum_shift());

  const GeoPoint p = chart->PixelToLatLon(36, 72);
  // Pixel (36, 72): 10 - 0.02 + 0.001 = 9.981 N and 179.98 + 0.01 - 0.002 = 179.988 E.
  EXPECT_NEAR(10.0 - 72.0 / 3600 + 0.001, p.lat, 1e-9);
  EXPECT_NEAR(179.98 + 36.0 / 3600 - 0.002, p.lon, 1e-9);
  const PlanePoint back = chart->LatLonToPixel(p.lat, p.lon);
  EXPECT_NEAR(36, back.x, 1e-6);
  EXPECT_NEAR(72, back.y, 1e-6);
  // The chart spans 179.98 E to 180.05 E: a position given as 179.97 W lies on it.
  const PlanePoint east = chart->LatLonToPixel(10.0 + 0.001, -179.97 - 0.002);
  EXPECT_NEAR(0.05 * 3600, east.x, 1e-6);
  EXPECT_NEAR(1.0 / 60, chart->ScaleAt(0, 0), 1e-12);  // a second of latitude per pixel

  // Corner outline: clockwise from the top left, shift applied.
  std::vector<GeoPoint> outline;
  ASSERT_TRUE(chart->GetOutline(outline));
  ASSERT_EQ(4u, outline.size());
  const double corners[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(10.0 - corners[i][1] / 3600 + 0.001, outline[i].lat, 1e-9);
    EXPECT_NEAR(179.98 + corners[i][0] / 3600 - 0.002, outline[i].lon, 1e-9);
  }

  // Stored outline: wrapped towards the centre, then shifted.
  fixture.outline = {{10.0, 179.99}, {10.0, -179.99}, {9.95, -179.99}};
  const std::unique_ptr<CQuickChart> outlined = OpenChart(Write(fixture, "outlined.qct"));
  ASSERT_NE(nullptr, outlined);
  ASSERT_TRUE(outlined->GetOutline(outline));
  ASSERT_EQ(3u, outline.size());
  EXPECT_NEAR(179.99 - 0.002, outline[0].lon, 1e-9);
  EXPECT_NEAR(180.01 - 0.002, outline[1].lon, 1e-9);
  EXPECT_NEAR(9.95 + 0.001, outline[2].lat, 1e-9);

  // Texts: mapped and through a file; offsets past the end give nothing.
  const uint32_t title = chart->header().title;
  EXPECT_EQ("Caf\xC3\xA9 Bay", chart->ReadText(title));
  EXPECT_EQ("", chart->ReadText(0));
  vd::os::File file;
  ASSERT_TRUE(file.Open(chart->path(), vd::os::File::Mode::Read));
  EXPECT_EQ("Caf\xC3\xA9 Bay", ReadTextFromFile(file, title));
  EXPECT_EQ("", ReadTextFromFile(file, 0));
  // ReadText, ReadTextFromFile and MapOffset give empty text or nothing for offset 0 and for
  // offsets beyond the file.
  EXPECT_EQ("", ReadTextFromFile(file, 0x7FFFFFFF));
  ASSERT_TRUE(chart->MapOffset(title));
  EXPECT_EQ('C', char(*chart->MapOffset(title)));
  EXPECT_FALSE(chart->MapOffset(uint64_t{1} << 40));
}

}  // namespace
