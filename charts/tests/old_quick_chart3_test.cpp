/*
 * Tests the reader for charts whose image lies in a separate chunk store beside the chart file,
 * opened through the OpenOldQuickChart factory. The fixture builds a store grid in which each
 * chunk has a seed and a coarsest-held level, writes it as sea.qc3 and opens the chart. The tests
 * check tile reads at every shift, the return value 1 that asks for a download, the centre, chunk
 * runs, area data sizes, rendering, damaged stores, and a store grid smaller than the chart. Where
 * a test wants to see whatever coarser level is held rather than a download request, it first sets
 * auto_download to 0.
 */
#include "charts/old_quick_chart3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "charts/chart_reader_services.h"

#include "charts/tests/old_quick_chart3_fixture.h"

namespace {

using Tile = std::array<uint8_t, kTilePixels>;

class OldQuickChart3Test : public vd::test::ChunkChartTest {
 protected:
  // The chart with a store of: (0, 0) seed 1 whole, (0, 1) seed 2 up to level 3, (0, 2) blank,
  // row 1 absent.
  std::unique_ptr<COldQuickChart> OpenStandard() {
    vd::test::Qc3StoreFixture store = Store();
    store.chunks[{0, 0}] = {0, 1, 0};
    store.chunks[{0, 1}] = {0, 2, 3};
    store.chunks[{0, 2}] = {kQc3BlankChunk, -1, 0};
    vd::test::WriteBytesFile(dir.File("sea.qc3"), store.Bytes());
    return OpenOldQuickChart(WriteChart(), true);
  }
  // dynamic_cast on a reference throws std::bad_cast if the factory returned another reader class,
  // so the test stops instead of using the wrong type.
  static COldQuickChart3& Chunked(const std::unique_ptr<COldQuickChart>& chart) {
    return dynamic_cast<COldQuickChart3&>(*chart);
  }
};

TEST_F(OldQuickChart3Test, OpensThroughTheFactoryAndReadsTilesAtEveryShift) {
  const auto chart = OpenStandard();
  ASSERT_NE(nullptr, chart);
  // The chart is 40 tiles of 64 pixels across (2560 pixels), 2.5 chunks of 1024 pixels, so tile
  // columns 32 to 39 fall in the blank chunk.
  EXPECT_EQ(40 * 64, chart->width());
  EXPECT_EQ("Sea", chart->title());
  double lat, lon, x, y;
  // A pixel taken to a position and back must land on the same fractional pixel.
  chart->PixelToLatLon(1000, 500, lat, lon);
  chart->LatLonToPixelF(lat, lon, x, y);
  EXPECT_NEAR(1000, x, 1e-6);
  EXPECT_NEAR(500, y, 1e-6);

  Tile tile;
  for (int shift = 0; shift <= 6; ++shift) {
    SCOPED_TRACE(shift);
    // Shift s yields only 64 >> s stored rows of 64 pixels. At shift 3 that is 4096 >> 3 = 512
    // bytes, and only those bytes are compared.
    const size_t bytes = kTilePixels >> shift;
    for (auto [col, row] : {std::pair{0, 0}, std::pair{15, 15}, std::pair{7, 3}}) {
      ASSERT_EQ(0, chart->ReadTile(col, row, shift, tile));
      // Chunk (0, 0) holds every level, so the level the pixels come from equals the shift that
      // was asked for.
      const Tile want = ExpectedTile(1, col, row, shift, shift);
      EXPECT_TRUE(std::equal(want.begin(), want.begin() + ptrdiff_t(bytes), tile.begin()))
          << col << "," << row;
    }
    // Blank chunk and outside the chart: index 1.
    for (auto [col, row] : {std::pair{33, 2}, std::pair{-1, 0}, std::pair{40, 0}}) {
      // Any byte that ReadTile failed to write would stay 9 and break the count of 1s.
      tile.fill(9);
      ASSERT_EQ(0, chart->ReadTile(col, row, shift, tile));
      EXPECT_EQ(ptrdiff_t(bytes), std::count(tile.begin(), tile.begin() + ptrdiff_t(bytes), 1));
    }
  }
}

TEST_F(OldQuickChart3Test, MissingLevelsAskForDownloadOrShowWhatIsThere) {
  const auto chart = OpenStandard();
  ASSERT_NE(nullptr, chart);
  COldQuickChart3& reader = Chunked(chart);
  Tile tile;
  // Downloads wanted: a chunk that lacks the level or is absent must be fetched first.
  EXPECT_EQ(1, chart->ReadTile(16, 0, 0, tile));
  EXPECT_EQ(0, chart->ReadTile(16, 0, 3, tile));
  // Tile row 16 begins chunk row 1, which is absent, so any shift asks for a download.
  EXPECT_EQ(1, chart->ReadTile(0, 16, 2, tile));

  // With downloads off, a read shows what is held instead of returning 1.
  reader.auto_download().value = 0;
  // Level 3 stands in for level 0: every image row repeated 8 times.
  ASSERT_EQ(0, chart->ReadTile(17, 1, 0, tile));
  EXPECT_EQ(ExpectedTile(2, 17, 1, 0, 3), tile);
  // A missing chunk: index 1, with index 0 marking its corners.
  const struct {
    int col, row;
    bool top_row, left_column;
  } cases[] = {{0, 16, true, true}, {15, 16, true, false}, {0, 31, false, true},
               {5, 20, false, false}};
  // Shift 1 gives 32 stored rows. Chunks start at tile 0 and 16, so (15, 16) is on a chunk's top
  // row but not its left column, and (0, 31) is on its left column but not its top row.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.col << "," << c.row);
    ASSERT_EQ(0, chart->ReadTile(c.col, c.row, 1, tile));
    for (int r = 0; r < 32; ++r) {
      for (int i = 0; i < kTileSide; ++i) {
        const bool mark = (r == 0 && c.top_row) || (i == 0 && c.left_column);
        ASSERT_EQ(mark ? 0 : 1, tile[size_t(r) * kTileSide + size_t(i)]) << r << " " << i;
      }
    }
  }
}

TEST_F(OldQuickChart3Test, CentreRunsAndAreaSizeFollowTheStoredChunks) {
  const auto chart = OpenStandard();
  ASSERT_NE(nullptr, chart);
  // The middle chunk (1, 1) is absent: the first stored one is (0, 0).
  int x = -1, y = -1;
  chart->GetCentrePixel(x, y);
  // 512 is half of a 1024-pixel chunk side, the middle of the first stored chunk.
  EXPECT_EQ(512, x);
  EXPECT_EQ(512, y);

  // A cursor of -1 starts the walk over runs; once no run is left, NextChunkRun returns false and
  // sets the cursor back to -1.
  int cursor = -1;
  std::array<GeoPoint, 4> quad;
  bool available = false, complete = false;
  ASSERT_TRUE(chart->NextChunkRun(cursor, quad, available, complete));
  EXPECT_TRUE(available && complete);
  EXPECT_EQ(0, cursor);
  double lat, lon;
  chart->PixelToLatLon(974, 50, lat, lon);
  EXPECT_DOUBLE_EQ(lat, quad[1].lat);
  EXPECT_DOUBLE_EQ(lon, quad[1].lon);
  EXPECT_FALSE(chart->NextChunkRun(cursor, quad, available, complete));
  EXPECT_EQ(-1, cursor);

  const std::vector<PlanePoint> all = {{0, 0}, {3000, 0}, {3000, 2000}, {0, 2000}};
  // The polygon covers both stored chunks, each counting four times the first header word of its
  // encoded chunk; the blank chunk adds nothing.
  const int64_t whole = 4 * int64_t(vd::test::EncodeQc3Chunk(1).header.words[0]) +
                        4 * int64_t(vd::test::EncodeQc3Chunk(2).header.words[0]);
  EXPECT_EQ(whole, chart->GetAreaDataSize(all));
  // This triangle lies within pixels 1024 to 2047, chunk column 1 only, so only the seed-2 chunk
  // is counted.
  const std::vector<PlanePoint> second_only = {{1100, 10}, {1200, 10}, {1200, 100}};
  EXPECT_EQ(4 * int64_t(vd::test::EncodeQc3Chunk(2).header.words[0]),
            chart->GetAreaDataSize(second_only));
}

TEST_F(OldQuickChart3Test, RendersAcrossChunksWithoutTakingCoarseLevelsForWanted) {
  const auto chart = OpenStandard();
  ASSERT_NE(nullptr, chart);
  std::vector<uint8_t> out(128 * 64);
  // Zoom 0 at x 1024 needs level 0 of chunk (0, 1), which is not held, so the render asks for a
  // download.
  ASSERT_EQ(1, chart->RenderPaletteArea(1024, 0, 64, 64, 64, 0, out.data()));
  // CopyArea never asks for downloads: level 3 stands in for the missing level 0.
  chart->CopyArea(1024, 0, 1087, 63, out.data(), 64);
  // Level 3 repeats each image row eight times, so output row 9 carries image row 9 & ~7 = 8.
  EXPECT_EQ(vd::test::Qc3Pixel(2, 0, 8), out[size_t(9) * 64]);
  EXPECT_TRUE(Chunked(chart).download_switch());
  // What CopyArea left in the chunk buffer is no reason not to fetch.
  ASSERT_EQ(1, chart->RenderPaletteArea(1024, 0, 64, 64, 64, 0, out.data()));

  // Zoom 0 over the boundary of chunks (0, 0) and (0, 1), without downloads.
  Chunked(chart).auto_download().value = 0;
  // Pixels 960 to 1087 cover the last 64 columns of chunk (0, 0) and the first 64 columns of chunk
  // (0, 1).
  ASSERT_EQ(0, chart->RenderPaletteArea(960, 0, 128, 64, 128, 0, out.data()));
  for (int r = 0; r < 64; ++r) {
    EXPECT_EQ(vd::test::Qc3Pixel(1, 960, r), out[size_t(r) * 128]);
    // Chunk (0, 1) shows level 3, so row r takes image row r & ~7; for example, row 13 shows row
    // 8.
    EXPECT_EQ(vd::test::Qc3Pixel(2, 0, r & ~7), out[size_t(r) * 128 + 64]);
  }
  // Zoom 2: each output pixel blends four pixels of its 4 x 4 square (T[a][b] = min(a, b)).
  ASSERT_EQ(0, chart->RenderPaletteArea(0, 0, 16, 16, 16, 2, out.data()));
  const auto p = [](int x, int y) { return vd::test::Qc3Pixel(1, x, y); };
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < 16; ++i) {
      const int x = 4 * i, y = 4 * j;
      const uint8_t want =
          std::min({p(x, y), p(x + 2, y + 2), p(x, y + 2), p(x + 2, y)});
      ASSERT_EQ(want, out[size_t(j) * 16 + size_t(i)]) << i << "," << j;
    }
  }
}

TEST_F(OldQuickChart3Test, DamagedStoresFailClearly) {
  vd::test::Qc3StoreFixture store = Store();
  store.chunks[{0, 0}] = {0, 1, 0};
  const std::string good = store.Bytes();
  // The index entry at byte 40 holds the offset of chunk (0, 0)'s record; the word-count case
  // overwrites the first four bytes of that record.
  const uint64_t record = uint64_t(vd::test::Int64At(good, 40));
  const auto patched = [&good](uint64_t offset, uint32_t value) {
    std::string bytes = good;
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  };
  // Damage to the header or index refuses the chart. Damage to one entry or record still opens the
  // chart and reads that chunk as missing.
  const Case cases[] = {
      {"index cut short", good.substr(0, 40 + 8 * 4), false},
      {"wrong magic", patched(0, kQc3Magic + 1), false},
      {"grid too large", patched(12, 0x7FFFFFFF), false},
      {"entry past the end", patched(40, uint32_t(good.size() + 8)), true},
      {"word count too large", patched(record, 0x100000), true},
      {"record cut short", good.substr(0, good.size() - 8), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vd::test::WriteBytesFile(dir.File("sea.qc3"), c.bytes);
    const auto chart = OpenOldQuickChart(WriteChart(), true);
    ASSERT_EQ(c.opens, chart != nullptr);
    if (!chart) continue;
    Chunked(chart).auto_download().value = 0;
    Tile tile;
    ASSERT_EQ(0, chart->ReadTile(0, 0, 0, tile));
    // The tile is on the chunk's top row and left column, so byte 0 carries the corner mark, while
    // byte kTileSide + 1 lies inside the tile.
    EXPECT_EQ(0, tile[0]);  // the missing-chunk mark
    EXPECT_EQ(1, tile[kTileSide + 1]);
  }
}

// A chart whose header says more than its store's grid holds (a damaged or hostile header's
// huge measures) opens with what the store has, and the user is told once, with both files,
// that the rest stays empty.
TEST_F(OldQuickChart3Test, AChartLargerThanItsStoreIsToldOnce) {
  std::vector<std::string> errors;
  // The saved services are put back at the end, so later tests do not get this recording error
  // handler.
  const ChartReaderServices saved = GetChartReaderServices();
  ChartReaderServices services = saved;
  services.show_error = [&errors](const std::string& text) { errors.push_back(text); };
  SetChartReaderServices(services);
  const struct {
    const char* what;
    int across, down;
    bool told;
  } cases[] = {{"the chart's own grid", 3, 2, false},
               {"a wider grid", 4, 2, false},
               {"a column short", 2, 2, true},
               {"a row short", 3, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    vd::test::Qc3StoreFixture store = Store();
    store.across = c.across;
    store.down = c.down;
    store.chunks[{0, 0}] = {0, 1, 0};
    vd::test::WriteBytesFile(dir.File("sea.qc3"), store.Bytes());
    const std::string path = WriteChart();
    const auto chart = OpenOldQuickChart(path, true);
    ASSERT_NE(chart, nullptr);
    // Reopening the store must not repeat the message: exactly one error is expected below.
    ASSERT_TRUE(Chunked(chart).OpenChunkStore());  // a reopening after a download
    if (!c.told) {
      EXPECT_TRUE(errors.empty()) << errors.front();
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The chart \"" + path + "\" measures 2560 x 2048 pixels, but its map "
                         "data \"" + dir.File("sea.qc3") + "\" covers only " +
                         std::to_string(c.across * 1024) + " x " + std::to_string(c.down * 1024) +
                         ": the rest of the chart stays empty.");
    Chunked(chart).auto_download().value = 0;
    Tile tile;
    ASSERT_EQ(0, chart->ReadTile(0, 0, 0, tile));
    EXPECT_TRUE(tile == ExpectedTile(1, 0, 0, 0, 0)) << "what the store has still shows";
  }
  SetChartReaderServices(saved);
}

}  // namespace
