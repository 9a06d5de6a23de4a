// The import of a GPX file of one track of 2,000,000 points (about 190 MB) as the program does
// it, through to a document ready to draw: the read (the well-formedness check, the XML
// reader's tree, then the objects), the track's screen form on a chart of the area with its
// lines for every zoom (made on another thread, as the program makes it while its progress
// window answers), the objects merged into the document's list with the memory the read no
// longer needs given back, and the screen records of the objects.
// Against the baseline of expat parsing the same bytes in memory with handlers that only count
// elements.
// Targets:
// - the import reaches at least 0.3 of expat's throughput ("vs_expat" >= 0.3);
// - the process's resident memory at the import's peak is at most 3.5 times the file above what
//   it was before ("peak_x_file" <= 3.5);
// - what a fresh process holds after the import is at most 1.5 times what it holds after a
//   reload of the same objects from the program's own overlay file, made ready to draw alike
//   (printed after the runs).
//
// The peak is the kernel's high-water mark of resident memory (VmHWM), reset before each
// import, so it counts everything the import holds: the file's bytes while held, the tree,
// the objects. The file goes to $TMPDIR, else /tmp: TMPDIR=/dev/shm leaves the disk out (its
// pages then count for the tmpfs, not the process).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bench/chart_bench_files.h"
#include "bench/gpx_track_bench.h"
#include "bench/resident_memory.h"
#include "charts/old_quick_chart.h"
#include "core/object_arena.h"
#include "overlays/exchange/gpx_exchange.h"
#include "overlays/mapped_object.h"
#include "overlays/obj_track.h"
#include "overlays/ostrel_object.h"
#include "overlays/overlay_file.h"

namespace {

constexpr int kTrackPoints = 2'000'000;

using vd::bench::BytesPerSecond;
using vd::bench::GpxTrackFile;

const GpxTrackFile& File() {
  static const GpxTrackFile file(kTrackPoints);
  return file;
}

// A chart of the track's area (47 to 49 N, 6 to 8 E) for the objects to be drawn on.
class AreaChart {
 public:
  AreaChart() {
    const std::string path = folder_.path() + "/area.qct";
    if (chart_bench::WriteBenchChart(path, 130, 130, 4096, 49.1, 5.9)) {
      chart_ = OpenOldQuickChart(path, false);
    }
  }
  COldQuickChart* chart() const { return chart_.get(); }

 private:
  vd::bench::ScratchFolder folder_;
  std::unique_ptr<COldQuickChart> chart_;
};

// A view that shows chart pixels as they are.
class PlainView : public CMappedView {
 public:
  vd::ui::Point ChartToClient(vd::ui::Point chart) const override { return chart; }
  float ScaleFactor() const override { return 1.0f; }
  void SetPositionMarker(double, double) override {}
};

// The document's list and the view's screen records of its objects.
struct ReadyDocument {
  explicit ReadyDocument(COldQuickChart* chart) : chart(chart), records(&view) {}
  ~ReadyDocument() {
    records.Clear();
    for (COstrelObject* object : objects) object->Release();
  }
  // Screen records for every object, as a chart view makes them.
  void Prepare() {
    CRubberBand band(&view);
    for (COstrelObject* object : objects) {
      auto record = std::make_unique<CMappedObject>(&view);
      record->SetObject(object, chart);
      object->PrepareView(CMappedObject::Insert(records, std::move(record)), chart, band);
    }
  }

  COldQuickChart* chart;
  PlainView view;
  ObjectList objects;
  CMappedObjectMap records;
};

// The import as the program does it, into the document.
bool ImportInto(const std::string& path, ReadyDocument& document) {
  ObjectList read;
  const ExchangeRead result = ImportXmlTrackFile(path, read);
  if (!result.error.empty() || read.size() != 1) {
    for (COstrelObject* object : read) object->Release();
    return false;
  }
  MakeScreenFormsAhead(read, {document.chart}, {});
  AddImportedObjects(document.objects, read);
  document.Prepare();
  return true;
}

// What a fresh process holds after `load` (0 when it failed): forked before any benchmark has
// freed memory that the load could reuse.
size_t HeldAfter(const std::function<bool()>& load) {
  int ends[2];
  if (::pipe(ends) != 0) return 0;
  const pid_t child = ::fork();
  if (child < 0) return 0;
  if (child == 0) {
    ::close(ends[0]);
    vd::ReleaseFreedMemory();
    const size_t before = vd::bench::ResidentBytes();
    size_t held = 0;
    if (load()) {
      const size_t after = vd::bench::ResidentBytes();
      held = after - std::min(before, after);
    }
    const bool written = ::write(ends[1], &held, sizeof held) == sizeof held;
    ::_exit(written ? 0 : 1);
  }
  ::close(ends[1]);
  size_t held = 0;
  if (::read(ends[0], &held, sizeof held) != sizeof held) held = 0;
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return held;
}

double expat_bytes_per_second = 0;
size_t held_after_import = 0;
size_t held_after_reload = 0;

void BM_ExpatParseBaseline(benchmark::State& state) {
  vd::bench::RunExpatBaseline(state, File(), expat_bytes_per_second);
}

void BM_GpxImport(benchmark::State& state) {
  const GpxTrackFile& gpx = File();
  static const AreaChart area;
  if (gpx.path().empty() || !area.chart()) {
    state.SkipWithError("can't make the GPX file or the chart");
    return;
  }
  size_t peak = 0;
  size_t points = 0;
  double seconds = 0;
  for (auto _ : state) {
    const size_t before = vd::bench::ResidentBytes();
    if (!vd::bench::ResetPeakResident()) state.SkipWithError("can't reset the resident peak");
    const auto start = std::chrono::steady_clock::now();
    {
      ReadyDocument document(area.chart());
      if (!ImportInto(gpx.path(), document)) state.SkipWithError("the import failed");
      const size_t high = vd::bench::PeakResidentBytes();
      peak = std::max(peak, high - std::min(before, high));
      if (!document.objects.empty()) {
        points = static_cast<const CObjTrack*>(document.objects.front())->points().size();
      }
    }  // released inside the timing, as expat's
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gpx.size()));
  state.counters["points"] = static_cast<double>(points);
  state.counters["peak_x_file"] = static_cast<double>(peak) / static_cast<double>(gpx.size());
  if (expat_bytes_per_second > 0) {
    state.counters["vs_expat"] =
        BytesPerSecond(state, gpx.size(), seconds) / expat_bytes_per_second;
  }
}

// What an import and a reload of its objects from an overlay file hold, each in a fresh
// process, ready to draw.
void MeasureHeldMemory() {
  const GpxTrackFile& gpx = File();
  const AreaChart area;
  if (gpx.path().empty() || !area.chart()) return;
  const vd::bench::ScratchFolder folder;
  const std::string overlay = folder.path() + "/track.vdo";
  {
    ReadyDocument document(area.chart());
    if (!ImportInto(gpx.path(), document) ||
        !SaveObjectsToOverlayFile(overlay, document.objects, false)) {
      return;
    }
  }
  held_after_import = HeldAfter([&] {
    auto* document = new ReadyDocument(area.chart());  // goes with the process
    return ImportInto(gpx.path(), *document);
  });
  held_after_reload = HeldAfter([&] {
    auto* document = new ReadyDocument(area.chart());
    if (!ReadOverlayFileObjects(overlay, document->objects)) return false;
    vd::ReleaseFreedMemory();
    document->Prepare();
    return true;
  });
}

// The baseline runs first so that the import can report its ratio.
BENCHMARK(BM_ExpatParseBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpxImport)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Before any run, so that the children meet no memory the runs freed.
  MeasureHeldMemory();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (held_after_import > 0 && held_after_reload > 0) {
    std::printf(
        "held after the import: %.1f MB = %.2f x a reload from the overlay file (%.1f MB) "
        "(target <= 1.5)\n",
        static_cast<double>(held_after_import) / 1e6,
        static_cast<double>(held_after_import) / static_cast<double>(held_after_reload),
        static_cast<double>(held_after_reload) / 1e6);
  } else {
    std::printf("the memory held after an import could not be measured\n");
  }
  return 0;
}
