// The map shop from a chart view: "Search for downloadable maps" hands it the area in view and
// its chart; what the user chooses there opens in the view at the place shown, and the area
// download of a chart that has no chunks to fetch offers the shop for that area instead.
#include <gtest/gtest.h>

#include "corvex/ostrel_view.h"
#include "corvex/tests/ostrel_view_test_support.h"
#include "geodesy/plane_geometry.h"

namespace {

using ViewMapShopTest = vd::test::ViewOnTestChart;

constexpr int kMapShop = 33656;
constexpr int kBack = 33666;

TEST_F(ViewMapShopTest, TheShopGetsTheCornersOfTheAreaInView) {
  CCmdUI ui;
  ASSERT_TRUE(view->OnUpdateCommand(kMapShop, ui));
  ASSERT_TRUE(ui.enabled);
  ASSERT_TRUE(view->OnCommand(kMapShop));
  EXPECT_EQ(document.shop_chart, chart_path);
  ASSERT_EQ(document.shop_area.size(), 4u);
  double north = 0, south = 0, east = 0, west = 0;
  ASSERT_TRUE(view->GetVisibleArea(north, south, east, west));
  EXPECT_DOUBLE_EQ(document.shop_area[0].lat, north);
  EXPECT_DOUBLE_EQ(document.shop_area[0].lon, west);
  EXPECT_DOUBLE_EQ(document.shop_area[2].lat, south);
  EXPECT_DOUBLE_EQ(document.shop_area[2].lon, east);
  // Nothing chosen: the view stays as it was.
  EXPECT_EQ(view->GetChartPath(), chart_path);
}

// The first ordinary chart chosen opens here, centred where the view was; Back returns to the
// chart before.
TEST_F(ViewMapShopTest, TheFirstChartChosenOpensAtThePlaceShown) {
  // Two charts of the same corner at other scales: the wider one holds the place shown.
  const std::string wide = dir.File("wide.qct");
  const std::string fine = dir.File("fine.qct");
  using vd::test::kDegreesPerPixel;
  ASSERT_TRUE(vd::test::WriteChartFixture(wide, vd::test::TestChart(kDegreesPerPixel * 2)));
  ASSERT_TRUE(vd::test::WriteChartFixture(fine, vd::test::TestChart(kDegreesPerPixel / 2)));
  // The place: a point of all three charts at the client centre, where a zoom leaves the
  // view's anchor.
  view->CentreOn(100, 80, 2);
  ASSERT_TRUE(view->OnCommand(COstrelView::kCmdZoomIn));
  double lat = 0, lon = 0;
  ASSERT_TRUE(view->GetCentreLatLon(lat, lon));
  document.shop_choice = {wide, fine};

  ASSERT_TRUE(view->OnCommand(kMapShop));
  ASSERT_EQ(view->GetChartPath(), wide);
  double now_lat = 0, now_lon = 0;
  ASSERT_TRUE(view->GetCentreLatLon(now_lat, now_lon));
  // Within a pixel or two of the new chart.
  EXPECT_NEAR(now_lat, lat, 4 * vd::test::kDegreesPerPixel);
  EXPECT_NEAR(now_lon, lon, 4 * vd::test::kDegreesPerPixel);
  const size_t listed = document.objects.size();
  ASSERT_NE(document.FindOrAddChartOutline(fine), nullptr);
  EXPECT_EQ(document.objects.size(), listed) << "every chosen chart is listed";

  ASSERT_TRUE(view->OnCommand(kBack));
  EXPECT_EQ(view->GetChartPath(), chart_path);
}

// "Download Map Area in Window" on a chart without chunks: the shop is asked for the window's
// area (its closed polygon of corners) and its choice opens.
TEST_F(ViewMapShopTest, AreaDownloadOnAnOrdinaryChartOffersTheShopForTheArea) {
  const std::string other = dir.File("other.qct");
  ASSERT_TRUE(vd::test::WriteChartFixture(other, vd::test::TestChart()));
  document.shop_choice = {other};
  const std::vector<PlanePoint> window_area = view->WindowPolygon();

  EXPECT_FALSE(view->DownloadArea(window_area));
  EXPECT_EQ(document.shop_runs, 1);
  ASSERT_EQ(document.shop_area.size(), window_area.size());
  for (size_t i = 0; i < window_area.size(); ++i) {
    double lat = 0, lon = 0;
    vd::test::PixelPosition(window_area[i].x - 0.5, window_area[i].y - 0.5, lat, lon);
    EXPECT_NEAR(document.shop_area[i].lat, lat, 1e-9) << i;
    EXPECT_NEAR(document.shop_area[i].lon, lon, 1e-9) << i;
  }
  EXPECT_EQ(view->GetChartPath(), other);
}

}  // namespace
