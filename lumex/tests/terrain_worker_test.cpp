// Test label: threads
// The terrain worker builds the back meshes on its own thread and reports how the build ended.
#include "lumex/terrain_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_reader_services.h"
#include "charts/elevation_file.h"
#include "charts/old_quick_chart.h"
#include "charts/tests/qed_fixture.h"
#include "lumex/map_polar.h"
#include "lumex/map_square.h"
#include "lumex/tests/terrain_fixture.h"
#include "platform/os/files.h"
#include "tests/chart_fixture.h"
#include "tests/temp_dir.h"

namespace {

// Each test gets a temporary folder with a 4 x 4 tile chart at 50.1, -5.1, one arc second a pixel,
// and flat ground 40 m high.
class TerrainWorkerTest : public testing::Test {
 protected:
  void SetUp() override {
    vd::test::WriteTerrainWorld(dir_.File("c.qct"), dir_.File("e.qed"), 50.1, -5.1, 1.0 / 3600);
  }

  // A job for the files of SetUp centred at 50.05, -5.05, with a 64-pixel texture and horizon
  // factor 3, which the result's max_radius must reflect.
  TerrainBuildJob Job(CMapSquare& square, CMapPolar* ring) {
    TerrainBuildJob job;
    job.chart_path = dir_.File("c.qct");
    job.elevation_path = dir_.File("e.qed");
    job.centre_lat = 50.05;
    job.centre_lon = -5.05;
    job.texture_size = 64;
    job.horizon_factor = 3.0f;
    job.exaggeration = 2.0f;
    job.square = &square;
    job.ring = ring;
    return job;
  }
  // Texture requests are answered locally by writing a single-colour DDS, so no chart program is
  // needed.
  CMapSquare Square() {
    return CMapSquare(6, [](const SquareTextureRequest& r) {
      return vd::test::WriteTestDds(r.texture_path, r.width, r.height,
                                    [](int, int) { return 0x00FF0000u; });
    }, dir_.File("MapSquare.dds"));
  }

  vd::test::TempDir dir_;
};

// Waits for the worker's report.
struct Report {
  // The callback runs on the worker thread; the mutex guards result between it and Wait.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<TerrainBuildResult> result;

  // The callback keeps this, so the Report must outlive the build; each test joins or stops the
  // worker before it goes.
  CTerrainWorker::Done Callback() {
    return [this](const TerrainBuildResult& r) {
      std::lock_guard lock(mutex);
      result = r;
      changed.notify_all();
    };
  }
  // Waits at most 60 s; false on timeout, so a hung build fails the test instead of blocking it.
  bool Wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return result.has_value(); });
  }
};

TEST_F(TerrainWorkerTest, BuildsTheBackMeshesAndReportsSuccessOrFailure) {
  struct Case {
    const char* name;
    const char* chart;
    const char* elevation;
    bool with_ring;
    bool ok;
  };
  // Missing files must still produce a report, with ok false and nothing filled.
  const Case cases[] = {
      {"square and ring", "c.qct", "e.qed", true, true},
      {"square only", "c.qct", "e.qed", false, true},
      {"chart missing", "none.qct", "e.qed", true, false},
      {"elevation missing", "c.qct", "none.qed", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMapSquare square = Square();
    CMapPolar ring(8, 16);
    TerrainBuildJob job = Job(square, c.with_ring ? &ring : nullptr);
    job.chart_path = dir_.File(c.chart);
    job.elevation_path = dir_.File(c.elevation);
    CTerrainWorker worker;
    Report report;
    ASSERT_TRUE(worker.Start(job, report.Callback()));
    // A failed build must report too, or Wait would time out.
    ASSERT_TRUE(report.Wait()) << "a failed build is reported too";
    // Joined before busy is checked, as the worker counts as busy until joined.
    worker.Join();
    EXPECT_FALSE(worker.busy());
    EXPECT_EQ(report.result->ok, c.ok);
    EXPECT_EQ(square.IsFilled(), c.ok);
    if (c.ok) {
      EXPECT_GT(report.result->square_radius, 0);
      // Max radius is the horizon factor of 3 from Job times the square radius.
      EXPECT_FLOAT_EQ(report.result->max_radius, 3.0f * report.result->square_radius);
      EXPECT_EQ(ring.IsFilled(), c.with_ring);
      if (c.with_ring) {
        // The ring's first row lies at the max radius.
        EXPECT_FLOAT_EQ(ring.RowRadius(0), report.result->max_radius);
      }
    }
  }
}

// A chart or elevation file changed since the scene was set up is not read again: the build
// fails without a word (the view has told the user); files as they were build.
TEST_F(TerrainWorkerTest, FilesChangedSinceTheSceneWasSetUpAreNotReadAgain) {
  std::vector<std::string> errors;
  ChartReaderServices services;
  // Collects any message the chart readers would show; the test expects none.
  services.show_error = [&](const std::string& text) { errors.push_back(text); };
  SetChartReaderServices(services);
  // The empty name is the baseline round, with no file changed.
  for (const char* changed : {"", "c.qct", "e.qed"}) {
    SCOPED_TRACE(changed);
    // The world is written again each round, undoing the truncation of the round before.
    vd::test::WriteTerrainWorld(dir_.File("c.qct"), dir_.File("e.qed"), 50.1, -5.1, 1.0 / 3600);
    CMapSquare square = Square();
    TerrainBuildJob job = Job(square, nullptr);
    // States are recorded before the change, as the view records them when the scene is set up.
    job.chart_state = vd::os::StateOfFile(job.chart_path);
    job.elevation_state = vd::os::StateOfFile(job.elevation_path);
    ASSERT_TRUE(job.chart_state && job.elevation_state);
    // Truncating to 100 bytes changes the file's size and so its state.
    if (*changed) std::filesystem::resize_file(dir_.File(changed), 100);
    const std::atomic<bool> run{true};
    // The build succeeds only in the round with no file changed.
    EXPECT_EQ(!*changed, BuildTerrain(job, run).ok);
  }
  EXPECT_TRUE(errors.empty());
  // Reset so later tests do not report into the destroyed errors vector.
  SetChartReaderServices({});
}

TEST_F(TerrainWorkerTest, OneBuildAtATimeAndCancelledBuildsLeaveTheMeshesUnfilled) {
  CMapSquare square = Square();
  CTerrainWorker worker;
  Report report;
  ASSERT_TRUE(worker.Start(Job(square, nullptr), report.Callback()));
  // A second start is refused while the first build runs.
  EXPECT_FALSE(worker.Start(Job(square, nullptr), nullptr)) << "not joined yet";
  ASSERT_TRUE(report.Wait());
  // Still refused after the report until the worker is joined.
  EXPECT_FALSE(worker.Start(Job(square, nullptr), nullptr)) << "ended but not joined";
  worker.Join();
  Report second;
  EXPECT_TRUE(worker.Start(Job(square, nullptr), second.Callback()));
  // Stop ends the running build and joins it, so the worker is idle at once.
  worker.Stop();
  EXPECT_FALSE(worker.busy());

  CMapSquare idle = Square();
  // With the run flag false the build gives up and leaves the square unfilled.
  const std::atomic<bool> stopped{false};
  EXPECT_FALSE(BuildTerrain(Job(idle, nullptr), stopped).ok);
  EXPECT_FALSE(idle.IsFilled());
}

// A build given the view's own readers reads through them: what it read of the chart (the
// horizon ring's tiles) and of the elevation file (the meshes' heights) is what the view's check
// compares the files with, so that their bytes rewritten under the built terrain are told.
TEST_F(TerrainWorkerTest, ABuildReadsThroughTheViewsReaders) {
  const std::string chart_path = dir_.File("c.qct"), elevation_path = dir_.File("e.qed");
  std::shared_ptr<COldQuickChart> chart = OpenOldQuickChart(chart_path, false);
  ASSERT_NE(nullptr, chart);
  CElevationFile elevation;
  ASSERT_TRUE(elevation.Open(elevation_path));
  CMapSquare square = Square();
  CMapPolar ring(8, 8);
  TerrainBuildJob job = Job(square, &ring);
  job.chart = chart;
  job.elevation = &elevation;
  // States are taken from the readers themselves, as the view does.
  job.chart_state = chart->file_state();
  job.elevation_state = elevation.file_state();
  const std::atomic<bool> run{true};
  ASSERT_TRUE(BuildTerrain(job, run).ok);
  // A build through the readers leaves no recorded change.
  EXPECT_EQ(FileChange::kNone, chart->CheckFile().change);
  EXPECT_EQ(FileChange::kNone, elevation.CheckFile().change);
  // The files' tiles rewritten in place, but for what opening them read: the chart's last tile
  // (to learn whether the file ends inside it) and the first byte of every elevation tile.
  const auto rewrite = [](const std::string& path, const std::function<bool(size_t)>& keep) {
    // Bytes not kept are flipped with XOR 0x5A and written back in place at the same length, so
    // the size stays and only content differs.
    std::string bytes = vd::test::ReadFile(path);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (!keep(i)) bytes[i] = char(bytes[i] ^ 0x5A);
    }
    vd::os::File file;
    ASSERT_TRUE(file.Open(path, vd::os::File::Mode::ReadWrite));
    ASSERT_TRUE(file.PWrite(bytes.data(), bytes.size(), 0));
  };
  // Reads count native 32-bit entries from the table at the given offset.
  const auto offsets = [](const std::string& path, size_t table, size_t count) {
    std::vector<uint32_t> entries(count);
    std::memcpy(entries.data(), vd::test::ReadFile(path).data() + table, 4 * count);
    return entries;
  };
  // The chart's tile offset table follows its header, one entry per tile.
  const std::vector<uint32_t> tiles = offsets(
      chart_path, kQctHeaderSize, size_t(chart->header().width) * size_t(chart->header().height));
  const uint32_t first = *std::min_element(tiles.begin(), tiles.end());
  const uint32_t last = *std::max_element(tiles.begin(), tiles.end());
  // Keeps everything before the first tile and from the last tile on; the tiles between are
  // rewritten.
  rewrite(chart_path, [&](size_t at) { return at < first || at >= last; });
  const std::vector<uint32_t> heights =
      offsets(elevation_path, kQedHeaderSize,
              size_t(elevation.header().rows) * size_t(elevation.header().columns));
  const uint32_t first_height = *std::min_element(heights.begin(), heights.end());
  // Keeps the header and table and the first byte of each elevation tile; everything else is
  // rewritten.
  rewrite(elevation_path, [&](size_t at) {
    return at < first_height || std::find(heights.begin(), heights.end(), at) != heights.end();
  });
  // Both rewrites must be found as replacements though the sizes did not change.
  EXPECT_EQ(FileChange::kReplaced, chart->CheckFile().change);
  EXPECT_EQ(FileChange::kReplaced, elevation.CheckFile().change);
}

}  // namespace
