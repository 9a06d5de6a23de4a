// Test label: threads
// A chart view's threads: a chunk-store chart opens on a thread of its own, and the view's
// tiles go from its prefetch thread to its render thread and back to the window while the view
// moves, zooms, changes charts and closes with tiles still under way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charts/old_quick_chart.h"
#include "charts/tests/old_quick_chart3_fixture.h"
#include "core/persistent_value.h"
#include "corvex/ostrel_view.h"
#include "corvex/tests/ostrel_view_test_support.h"
#include "overlays/outline/old_chart_outline.h"
#include "platform/os/http_transport.h"
#include "platform/ui/image.h"
#include "platform/ui/surface.h"
#include "tests/chart_fixture.h"
#include "tests/http_test_server.h"

namespace {

class ChartViewThreadsTest : public vd::test::ChunkChartTest {
 protected:
  void SetUp() override {
    ChunkChartTest::SetUp();
    vd::SetProfileLocation(vd::kDefaultProfileKey, dir.File("profile"));
    // The chunks of the chunk-store chart at hand, whole but one, which has only its coarse
    // levels here: its tiles go on to the prefetch thread, which fetches the rest from the
    // chart's server, and then to the render thread again.
    vd::test::Qc3StoreFixture store = Store();
    int seed = 1;
    for (int row = 0; row < store.down; ++row) {
      for (int col = 0; col < store.across; ++col) store.chunks[{row, col}] = {0, seed++, 0};
    }
    server.Serve("/c/sea.qc3", store.Bytes());
    store.chunks[{1, 0}].present_level = 3;
    vd::test::WriteBytesFile(dir.File("sea.qc3"), store.Bytes());
    chunk_chart = WriteChart("http://127.0.0.1:" + std::to_string(server.port()) + "/c/sea.qc3");
    file_chart = dir.File("chart.qct");
    ASSERT_TRUE(vd::test::WriteChartFixture(file_chart, vd::test::TestChart()));
  }
  void TearDown() override {
    CloseView();
    vd::os::HttpCloseIdleConnections();
    ChunkChartTest::TearDown();
  }

  COstrelView& MakeView() {
    view = std::make_unique<COstrelView>(document, window, window);
    window.view = view.get();
    document.views.push_back(view.get());
    view->OnSize(300, 200);
    return *view;
  }
  // Waits for the view's helper threads, whose tiles come back through the window. What they
  // posted last (that they ended) is the closed view's: the window goes with its view in the
  // program.
  void CloseView() {
    document.views.clear();
    view.reset();
    window.view = nullptr;
    window.messages.DispatchPending();
  }
  bool Open(const std::string& path) {
    if (!view->OpenChartFile(path)) return false;
    if (view->outline()) view->outline()->visible = false;
    return true;
  }
  vd::ui::Image Paint() { return vd::test::PaintView(*view); }
  void DeliverTiles() { vd::test::DeliverTiles(*view, window); }
  // At zoom 0 the view shows the chart's own rendering of the area in view, which has every
  // level of its chunks.
  void ExpectChartShown(const vd::ui::Image& image) {
    ASSERT_EQ(0, view->zoom());
    COldQuickChart& chart = *view->chart();
    const vd::ui::Point origin = view->origin();
    std::vector<uint8_t> area(size_t(image.Width()) * size_t(image.Height()));
    ASSERT_EQ(0, chart.RenderPaletteArea(origin.x, origin.y, image.Width(), image.Height(),
                                         image.Width(), 0, area.data()))
        << "a chunk is still missing";
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        const uint8_t* q = chart.palette().data() + 4 * area[size_t(y * image.Width() + x)];
        ASSERT_EQ(vd::ui::MakeArgb(0xFF, q[2], q[1], q[0]), image.Pixel(x, y))
            << "client " << x << "," << y << " of " << chart.GetFileName();
      }
    }
  }

  vd::test::HttpTestServer server;
  std::string chunk_chart;
  std::string file_chart;
  vd::test::TestDocument document;
  CCurrentOwnerScope owner{&document};
  vd::test::TestWindow window;
  std::unique_ptr<COstrelView> view;
};

TEST_F(ChartViewThreadsTest, TilesGoThroughBothThreadsWhileTheViewMovesAndChangesCharts) {
  MakeView();
  ASSERT_TRUE(Open(chunk_chart));
  // Tiles queued at one place after another, some handed back meanwhile, at every zoom.
  for (int i = 0; i < 12; ++i) {
    view->CentreOn(300 + 97 * i, 200 + 61 * i, i % 4 - 1);
    Paint();
    window.messages.DispatchPending();
  }
  // The tiles over the chunk with only its coarse levels here show it whole once they have been
  // through the prefetch thread and the render thread again.
  view->CentreOn(512, 1536, 0);
  Paint();
  DeliverTiles();
  ExpectChartShown(Paint());
  EXPECT_FALSE(server.Requests().empty());
  // The other chart while tiles of the first are under way, then the first again.
  view->CentreOn(1800, 300, 0);
  Paint();
  ASSERT_TRUE(Open(file_chart));
  Paint();
  ASSERT_TRUE(Open(chunk_chart));
  view->CentreOn(700, 500, 0);
  Paint();
  DeliverTiles();
  ExpectChartShown(Paint());

  // A view closed with its tiles under way; another shows the chart whole.
  view->CentreOn(1200, 900, 0);
  Paint();
  CloseView();
  MakeView();
  ASSERT_TRUE(Open(chunk_chart));
  view->CentreOn(1500, 1100, 0);
  Paint();
  DeliverTiles();
  ExpectChartShown(Paint());
}

}  // namespace
