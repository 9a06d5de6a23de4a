#include "geodesy/chart_view_georef.h"
#include "geodesy/longitude.h"
#include "geodesy/tests/test_values.h"
#include "tests/chart_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>

namespace {

using vd::test::kNaN;

// A chart turned by `angle` (radians, clockwise on screen) around pixel (0, 0) at 50 N 4 W,
// with `scale` pixels per degree on both axes; the inverse pair is the exact inverse.
ChartViewGeoref RotatedChart(double angle, double scale) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  ChartViewGeoref view;
  // x = scale (c (lon + 4) + s (lat - 50)), y = scale (s (lon + 4) - c (lat - 50))
  view.polynomials.forward.first = {scale * (4 * c - 50 * s), scale * s, scale * c};
  view.polynomials.forward.second = {scale * (4 * s + 50 * c), -scale * c, scale * s};
  // lon + 4 = (c x + s y) / scale, lat - 50 = (s x - c y) / scale
  view.polynomials.inverse.first = {50, s / scale, -c / scale};
  view.polynomials.inverse.second = {-4, c / scale, s / scale};
  view.reference_lon = -4;
  view.valid = true;
  return view;
}

TEST(ChartViewGeorefTest, DatumShiftAndWrap) {
  ChartViewGeoref view = RotatedChart(0, 1000);
  view.shift_lat = 0.001;
  view.shift_lon = -0.002;
  // WGS84 position = chart datum + shift, in both directions.
  const auto [x, y] = view.LatLonToPixel(49.501, -3.502);
  EXPECT_NEAR(x, 500, 1e-6);
  EXPECT_NEAR(y, 500, 1e-6);
  const auto [lat, lon] = view.PixelToLatLon(500, 500);
  EXPECT_NEAR(lat, 49.501, 1e-12);
  EXPECT_NEAR(lon, -3.502, 1e-12);

  // A chart straddling the antimeridian, referenced at 179.9: 179.95 W is 0.15 degrees east.
  ChartViewGeoref east = RotatedChart(0, 1000);
  east.polynomials.forward.first[0] = -179800;  // x = 1000 (lon - 179.8)
  east.reference_lon = 179.9;
  EXPECT_NEAR(east.LatLonToPixel(50, -179.95).first, 250, 1e-6);
}

TEST(ChartViewGeorefTest, OneCorrectionStepCancelsAnOffsetInverse) {
  ChartViewGeoref view = RotatedChart(0.3, 2000);
  // The stored inverse is off by a constant; the forward pair pulls it back.
  view.polynomials.inverse.first[0] += 0.01;
  view.polynomials.inverse.second[0] -= 0.02;
  const ChartViewGeoref exact = RotatedChart(0.3, 2000);
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {812.5, -77.0}, {-3000.0, 4000.0}}) {
    const auto [lat, lon] = view.PixelToLatLon(x, y);
    const auto [true_lat, true_lon] = EvalCubicPolynomial2D(exact.polynomials.inverse, x, y);
    EXPECT_NEAR(lat, true_lat, 1e-9);
    EXPECT_NEAR(lon, true_lon, 1e-9);
  }
}

// The position of a whole pixel, as a view keeps its centre, comes back to that pixel through
// PixelOfPosition, to a hundred-thousandth of a pixel, on a cubic georeference whose two directions
// miss each other (across 180 degrees, the longitude given as on the globe) and on a linear
// one; the forward polynomials alone miss it, short of it too, on the cubic one.
TEST(ChartViewGeorefTest, ThePositionOfAWholePixelComesBackToIt) {
  constexpr int kSide = 512;
  constexpr double kDegrees = 1.0 / 3600;
  const struct {
    const char* name;
    GeorefPolynomial polynomials;
    bool forward_misses;
  } charts[] = {
      {"cubic across 180", vd::test::ChartFixture::CubicGeoref(60.75, 179.95, kDegrees, kSide),
       true},
      {"linear", vd::test::ChartFixture::LinearGeoref(50.0, -5.0, kDegrees), false},
  };
  for (const auto& chart : charts) {
    SCOPED_TRACE(chart.name);
    ChartViewGeoref view;
    view.polynomials = chart.polynomials;
    view.shift_lat = 0.0001;
    view.shift_lon = -0.0002;
    view.reference_lon = EvalCubicPolynomial2D(chart.polynomials.inverse, kSide / 2, kSide / 2).second;
    view.valid = true;
    double largest_miss = 0;
    int short_of_it = 0;
    for (int y = 0; y <= kSide; y += 37) {
      for (int x = 0; x <= kSide; x += 41) {
        const auto [lat, lon] = view.PixelToLatLon(x, y);
        const double globe_lon = WrapLongitude(lon);
        const auto [px, py] = view.PixelOfPosition(lat, globe_lon);
        EXPECT_NEAR(px, x, 1e-5) << x << "," << y;
        EXPECT_NEAR(py, y, 1e-5) << x << "," << y;
        const auto [fx, fy] = view.LatLonToPixel(lat, globe_lon);
        largest_miss = std::max({largest_miss, std::fabs(fx - x), std::fabs(fy - y)});
        if (fx < x || fy < y) ++short_of_it;
      }
    }
    if (chart.forward_misses) {
      EXPECT_GT(largest_miss, 1e-4);
      EXPECT_GT(short_of_it, 0);
    }
  }
}

// Where the steps find no pixel (no inverse, no number), the forward polynomials' answer.
TEST(ChartViewGeorefTest, APositionWithoutASettledPixelKeepsTheForwardAnswer) {
  ChartViewGeoref flat = RotatedChart(0, 1000);
  flat.polynomials.inverse = {};  // no gradient: the steps can't start
  EXPECT_EQ(flat.PixelOfPosition(49.5, -3.75), flat.LatLonToPixel(49.5, -3.75));
  const auto [x, y] = RotatedChart(0, 1000).PixelOfPosition(kNaN, -3.75);
  EXPECT_TRUE(std::isnan(x) || std::isnan(y));
}

TEST(ChartViewGeorefTest, LatLonToScreenRefusesFarAndUnknownPixels) {
  const ChartViewGeoref view = RotatedChart(0, 1000);
  float x = 0;
  float y = 0;
  ASSERT_TRUE(view.LatLonToScreen(49.5, -3.75, x, y));
  EXPECT_FLOAT_EQ(x, 250);
  EXPECT_FLOAT_EQ(y, 500);

  struct Case {
    double lat, lon;
  };
  // 2e9 pixels away is 2e6 degrees at this scale; NaN positions give NaN pixels.
  const Case refused[] = {{50, 2.1e6}, {-3e6, -4}, {kNaN, -4}, {50, kNaN}};
  for (const Case& c : refused) {
    x = 7;
    y = 7;
    EXPECT_FALSE(view.LatLonToScreen(c.lat, c.lon, x, y)) << c.lat << " " << c.lon;
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
  }
}

TEST(ChartViewGeorefTest, NorthDirection) {
  // North-up: the parallel runs along +x.
  auto [dx, dy] = RotatedChart(0, 1000).NorthDirectionAt(10, 20);
  EXPECT_NEAR(dx, 1, 1e-6);
  EXPECT_NEAR(dy, 0, 1e-6);

  const double angle = std::numbers::pi / 6;
  std::tie(dx, dy) = RotatedChart(angle, 1000).NorthDirectionAt(-50, 900);
  EXPECT_NEAR(dx, std::cos(angle), 1e-6);
  EXPECT_NEAR(dy, std::sin(angle), 1e-6);

  // No latitude gradient (an empty georeference) or no number: straight up.
  ChartViewGeoref empty;
  EXPECT_EQ(empty.NorthDirectionAt(10, 10), (std::pair{0.0f, -1.0f}));
  EXPECT_EQ(RotatedChart(0, 1000).NorthDirectionAt(kNaN, 0), (std::pair{0.0f, -1.0f}));
}

}  // namespace
