// Test label: threads
// The chart view's threads (or the 3D view's terrain worker) read the tiles of one open chart or
// elevation file while the user-interface thread checks the file, which others touch and rename
// the same bytes over meanwhile: every tile reads whole throughout, and every check finds no
// change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "charts/elevation_file.h"
#include "charts/old_quick_chart.h"
#include "charts/tests/qed_fixture.h"
#include "platform/os/files.h"
#include "tests/chart_fixture.h"
#include "tests/temp_dir.h"

namespace {

// Two reader threads loop over every tile of a 6 x 6 tile chart and check each tile's first stored
// row against the fixture. Meanwhile the main thread runs 40 rounds, each either moving the file's
// time or atomically saving identical bytes over it, and checks the file after each round.
TEST(ChartFileCheck, ReadersGoOnWhileTheFileIsCheckedAndRenamedOver) {
  namespace fs = std::filesystem;
  vd::test::TempDir dir;
  vd::test::ChartFixture fixture;
  fixture.width = fixture.height = 6;
  const std::string path = dir.File("chart.qct");
  ASSERT_TRUE(vd::test::WriteChartFixture(path, fixture));
  const std::string bytes = vd::test::ReadFile(path);
  const auto chart = OpenOldQuickChart(path, false);
  ASSERT_NE(nullptr, chart);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Only the pixels are judged, not ReadTile's result. The break limits the count to one wrong
  // pixel per tile per pass.
  const auto read_all = [&] {
    std::array<uint8_t, kTilePixels> tile;
    while (!stop) {
      for (int row = 0; row < fixture.height; ++row) {
        for (int col = 0; col < fixture.width; ++col) {
          chart->ReadTile(col, row, 0, tile);
          // Stored row 0 is image row 0.
          for (int x = 0; x < 64; ++x) {
            // Tile (col, row) starts at image pixel (col * 64, row * 64), so pixel x of its first
            // row is image pixel (col * 64 + x, row * 64). For example, col 2 and x 5 give image x
            // 133.
            if (tile[size_t(x)] != vd::test::FixturePixel(fixture, col * 64 + x, row * 64)) {
              ++wrong;
              break;
            }
          }
        }
      }
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) readers.emplace_back(read_all);
  int changes_seen = 0;
  for (int round = 0; round < 40; ++round) {
    // Odd rounds rename identical bytes over the file. Even rounds only set its time to now minus
    // `round` hours. Either way the file's state on disk ends up different from what the chart
    // last recorded.
    if (round % 2) {
      ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
    } else {
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(round));
    }
    // Counted before CheckFile, so every check faces a real difference in state. The check must
    // still report kNone and then adopt the new state, as the next line expects.
    changes_seen += chart->file_state() != vd::os::StateOfFile(path);
    EXPECT_EQ(FileChange::kNone, chart->CheckFile().change) << round;
    EXPECT_EQ(chart->file_state(), vd::os::StateOfFile(path));
  }
  // Readers stop only after all 40 rounds, so every check ran while reads were in flight.
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(40, changes_seen);
  EXPECT_EQ(0, wrong.load());
}

// The same pattern as the chart test, for an elevation file of 4 x 4 tiles whose samples the
// readers walk as a 16 x 16 grid, with no count of state differences.
TEST(ChartFileCheck, HeightsAreReadWhileTheElevationFileIsCheckedAndRenamedOver) {
  namespace fs = std::filesystem;
  vd::test::TempDir dir;
  vd::test::QedFixture fixture;
  fixture.rows = fixture.columns = 4;
  const std::string bytes = vd::test::MakeQedBytes(fixture);
  const std::string path = dir.File("e.qed");
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
  CElevationFile elevation;
  ASSERT_TRUE(elevation.Open(path));

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  const auto read_all = [&] {
    while (!stop) {
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          bool ok = true;
          // Each sample is judged two ways. A height that differs, or a cleared ok flag (a sample
          // reported missing during a rename), counts as wrong.
          if (elevation.GetSample(x, y, &ok) != fixture.height(x, y) || !ok) ++wrong;
        }
      }
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) readers.emplace_back(read_all);
  for (int round = 0; round < 40; ++round) {
    if (round % 2) {
      ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
    } else {
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(round));
    }
    // Every check, whether after a time change or a rename of the same bytes, must report no
    // change.
    EXPECT_EQ(FileChange::kNone, elevation.CheckFile().change) << round;
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
