/*
 * Converts between WGS84 positions and chart pixels through the cubic georeference polynomials,
 * subtracting the datum shift on the way in and adding it on the way out. PixelOfPosition runs
 * Newton steps against PixelToLatLon so that a pixel's position maps back to that pixel.
 */
#include "geodesy/chart_view_georef.h"

#include <cmath>

namespace {

constexpr double kScreenLimitSquared = 4e18;  // (2e9)^2
// Newton steps of PixelOfPosition: at most this many, done once a step is this small (pixels),
// and the result trusted this far (pixels) from the forward polynomials' answer.
constexpr int kMaxPositionSteps = 8;
constexpr double kSettledStep = 1e-7;
constexpr double kMaxRefinement = 4;

}  // namespace

std::pair<double, double> ChartViewGeoref::LatLonToPixel(double lat, double lon) const {
  return polynomials.LatLonToPixel(lat - shift_lat, lon - shift_lon, reference_lon);
}

bool ChartViewGeoref::LatLonToScreen(double lat, double lon, float& x, float& y) const {
  const auto [px, py] = LatLonToPixel(lat, lon);
  // Comparing squared lengths avoids a square root. A NaN fails the test and lands in the false
  // branch.
  if (px * px + py * py < kScreenLimitSquared) {
    x = static_cast<float>(px);
    y = static_cast<float>(py);
    return true;
  }
  x = -1;
  y = -1;
  return false;
}

std::pair<double, double> ChartViewGeoref::PixelToLatLon(double x, double y) const {
  const auto [lat0, lon0] = EvalCubicPolynomial2D(polynomials.inverse, x, y);
  const auto [x1, y1] = EvalCubicPolynomial2D(polynomials.forward, lat0, lon0);
  // For x = 100, if the forward polynomials send the first guess to x1 = 100.3, the inverse is
  // evaluated again at 99.7, which cancels that first-order miss.
  const auto [lat, lon] = EvalCubicPolynomial2D(polynomials.inverse, 2 * x - x1, 2 * y - y1);
  return {lat + shift_lat, lon + shift_lon};
}

std::pair<double, double> ChartViewGeoref::PixelOfPosition(double lat, double lon) const {
  const auto [x0, y0] = LatLonToPixel(lat, lon);
  double x = x0;
  double y = y0;
  for (int step = 0; step < kMaxPositionSteps; ++step) {
    const auto [at_lat, at_lon] = PixelToLatLon(x, y);
    const double dlat = lat - at_lat;
    // The chart may reckon longitudes past 180 degrees.
    const double dlon = std::remainder(lon - at_lon, 360.0);
    // The inverse polynomials' derivatives stand for those of PixelToLatLon.
    const auto [lat_x, lat_y] = CubicGradient(polynomials.inverse.first, x, y);
    const auto [lon_x, lon_y] = CubicGradient(polynomials.inverse.second, x, y);
    // Cramer's rule on the 2x2 Jacobian of (lat, lon) by (x, y) gives the pixel step that closes
    // (dlat, dlon). A zero or non-finite determinant ends the steps.
    const double determinant = lat_x * lon_y - lat_y * lon_x;
    if (!(std::fabs(determinant) > 0) || !std::isfinite(determinant)) break;
    const double dx = (lon_y * dlat - lat_y * dlon) / determinant;
    const double dy = (lat_x * dlon - lon_x * dlat) / determinant;
    x += dx;
    y += dy;
    if (!(std::fabs(dx) > kSettledStep || std::fabs(dy) > kSettledStep)) break;
  }
  const double moved_x = x - x0;
  const double moved_y = y - y0;
  // A NaN distance also fails this test. A total move of (3, 3) gives 18 > 16, so the unrefined
  // pixel is returned.
  if (!(moved_x * moved_x + moved_y * moved_y <= kMaxRefinement * kMaxRefinement))
    return {x0, y0};
  return {x, y};
}

std::pair<float, float> ChartViewGeoref::NorthDirectionAt(double x, double y) const {
  const auto [dlat_dx, dlat_dy] = CubicGradient(polynomials.inverse.first, x, y);
  const double length = std::hypot(dlat_dx, dlat_dy);
  if (!(length > 0) || !std::isfinite(length)) return {0.0f, -1.0f};
  // Turning the latitude gradient a quarter turn gives the direction along which latitude stays
  // constant: a gradient of (0, -1) gives (1, 0).
  return {static_cast<float>(-dlat_dy / length), static_cast<float>(dlat_dx / length)};
}
