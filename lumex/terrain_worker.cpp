/*
 * Builds the terrain for one centre off the view's thread: a textured square, an optional ring
 * around it, then heights from the elevation file. BuildTerrain checks the run flag between its
 * costly steps and gives up with a result marked not ok when it is cleared. It also gives up when
 * the chart or elevation file changed since the job was made. CTerrainWorker runs one build per
 * thread at a lowered priority and hands the result to the done callback.
 */
#include "lumex/terrain_worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <memory>

#include "charts/elevation_file.h"
#include "charts/old_quick_chart.h"
#include "lumex/map_polar.h"
#include "lumex/map_square.h"

namespace {
constexpr float kFullCircle = 6.2831855f;
// Added to the thread's nice value, so that drawing keeps the upper hand.
constexpr int kBelowNormal = 5;
}  // namespace

TerrainBuildResult BuildTerrain(const TerrainBuildJob& job, const std::atomic<bool>& run) {
  TerrainBuildResult result;
  if (!job.square) return result;
  // Only a state recorded in the job is checked; without one the file is used as it stands.
  const auto changed = [](const std::string& path, const std::optional<vd::os::FileState>& was) {
    return was && vd::os::StateOfFile(path) != was;
  };
  if (changed(job.chart_path, job.chart_state) ||
      changed(job.elevation_path, job.elevation_state)) {
    return result;
  }
  std::shared_ptr<COldQuickChart> chart = job.chart;
  // A chart supplied with the job is shared; otherwise it is opened here.
  if (!chart) chart = OpenOldQuickChart(job.chart_path, false);
  if (!chart) return result;
  const int n = job.texture_size;
  if (!run) return result;
  result.square_radius =
      job.square->LoadTexture(*chart, n, job.level, job.centre_lat, job.centre_lon);
  // Derived from the square's radius, as SetSquareRadius does.
  result.max_radius = job.horizon_factor * result.square_radius;
  if (run && job.ring) {
    job.ring->Build(*chart, 0.0f, kFullCircle, n / 2, 2 * n, run, job.centre_lat,
                    job.centre_lon, result.square_radius, result.max_radius);
  }
  if (!run) return result;
  CElevationFile opened;
  const CElevationFile* elevation = job.elevation;
  if (!elevation) {
    opened.set_tell_missing_tiles(false);  // the view's own reader told the user
    if (!opened.Open(job.elevation_path)) return result;
    elevation = &opened;
  }
  job.square->Fill(elevation, job.exaggeration);
  if (job.ring) job.ring->Fill(elevation, job.exaggeration);
  // Ok only when no stop came and the square got both heights and a texture.
  result.ok = run && job.square->IsFilled() && job.square->HasTexture();
  return result;
}

bool CTerrainWorker::Start(TerrainBuildJob job, Done done) {
  if (busy()) return false;
  run_ = true;
  // The thread reads run_ through this, so Stop can end the build the thread was given.
  thread_ = std::thread([this, job = std::move(job), done = std::move(done)] {
    TerrainWorkerProc(job, run_, done);
  });
  return true;
}

void CTerrainWorker::TerrainWorkerProc(const TerrainBuildJob& job, const std::atomic<bool>& run,
                                       const Done& done) {
  // Linux gives each thread its own nice value.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
              getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) + kBelowNormal);
  const TerrainBuildResult result = BuildTerrain(job, run);
  // done runs on the worker's thread, and not at all once Stop has cleared run_.
  if (run && done) done(result);
}

void CTerrainWorker::Stop() {
  run_ = false;
  // Clearing run_ first lets the build return at its next check, so the join does not wait for a
  // whole build.
  Join();
}

void CTerrainWorker::Join() {
  if (thread_.joinable()) thread_.join();
}
