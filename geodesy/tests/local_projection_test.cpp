/*
 * Checks CLocalProjection, a flat local approximation around an origin. SetOrigin fixes a north
 * and an east factor, in metres per degree of latitude and of longitude at that origin. Project
 * scales a point's latitude and longitude differences from the origin by those factors.
 * DistanceTo, DistanceSquared, DistanceBetween and RangeBearingTo are checked against that
 * projection. The tests also pin down the edges: longitudes are not wrapped, bearings lie in 0 to
 * 360 with no negative zero, unusable origins give zero factors, and non-finite points give NaN or
 * infinity.
 */
#include "geodesy/local_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geodesy/degree_length.h"
#include "geodesy/tests/test_values.h"

namespace {

using vd::test::kNaN;
using vd::test::kInf;

TEST(LocalProjectionTest, FactorsAreMetresPerDegreeAtTheOrigin) {
  CLocalProjection p;
  p.SetOrigin(45.5, 7);
  // Each factor is 1852 times the degree length at the origin latitude.
  EXPECT_DOUBLE_EQ(p.north_factor(), 1852 * LatDegreeLength(45.5));
  EXPECT_DOUBLE_EQ(p.east_factor(), 1852 * LonDegreeLength(45.5));
  EXPECT_EQ(p.origin_lat(), 45.5);
  EXPECT_EQ(p.origin_lon(), 7);

  p.SetOrigin(0, 0);
  const EastNorth en = p.Project(1.0 / 60, -2.0 / 60);
  // One arc minute north of (0, 0) gives 1852 × 59.70533251357 / 60, about 1842.90 m. Two arc
  // minutes west give about -3710.65 m.
  EXPECT_NEAR(en.north_metres, 1852 * 59.70533251357 / 60, 1e-6);
  EXPECT_NEAR(en.east_metres, -2 * 1852 * 60.10771641029 / 60, 1e-6);
  EXPECT_DOUBLE_EQ(p.DistanceTo(1.0 / 60, -2.0 / 60), std::hypot(en.east_metres, en.north_metres));
  EXPECT_DOUBLE_EQ(p.DistanceSquared(1.0 / 60, -2.0 / 60),
                   en.east_metres * en.east_metres + en.north_metres * en.north_metres);
  // Both ends through the same factors, whatever the origin.
  p.SetOrigin(60, 10);
  // With the origin at 60 N, a degree of longitude at 61 N still measures exactly east_factor,
  // because both ends use the origin's factors.
  EXPECT_NEAR(p.DistanceBetween(61, 11, 61, 12), p.east_factor(), 1e-6);
  EXPECT_NEAR(p.DistanceBetween(61, 11, 62, 11), p.north_factor(), 1e-6);
}

TEST(LocalProjectionTest, LongitudeDifferenceIsNotWrapped) {
  CLocalProjection p;
  p.SetOrigin(0, 179.5);
  // From 179.5 to -179.5 the difference is -359 degrees, not +1: the result runs almost the whole
  // way round to the west.
  EXPECT_NEAR(p.Project(0, -179.5).east_metres, -359 * p.east_factor(), 1e-3);
}

TEST(LocalProjectionTest, BearingsRunClockwiseFromNorthInZeroTo360) {
  CLocalProjection p;
  p.SetOrigin(30, 20);
  const double d = 0.01;
  struct Case {
    double lat, lon, bearing;
  };
  const Case cases[] = {
      {30 + d, 20, 0},   {30, 20 + d, 90}, {30 - d, 20, 180},
      {30, 20 - d, 270}, {30, 20, 0},  // the origin itself: 0, not -0
  };
  for (const Case& c : cases) {
    const RangeBearing rb = p.RangeBearingTo(c.lat, c.lon);
    EXPECT_EQ(rb.bearing_degrees, c.bearing) << c.lat << " " << c.lon;
    EXPECT_FALSE(std::signbit(rb.bearing_degrees));
    EXPECT_DOUBLE_EQ(rb.range_metres, p.DistanceTo(c.lat, c.lon));
  }
  // A hair west of north rounds to 360 + (-tiny) = 360, which is north: 0.
  CLocalProjection greenwich;
  greenwich.SetOrigin(30, 0);
  EXPECT_EQ(greenwich.RangeBearingTo(31, -1e-300).bearing_degrees, 0.0);
  // Equal degree steps south and west do not give 225 degrees, because a degree of longitude at 30
  // N is shorter than a degree of latitude.
  EXPECT_NEAR(p.RangeBearingTo(30 - d, 20 - d).bearing_degrees,
              180 + std::atan2(p.east_factor(), p.north_factor()) * 180 / M_PI, 1e-9);
}

TEST(LocalProjectionTest, PolesUnknownAndNonFiniteOriginsProjectOntoTheOrigin) {
  // Poles, out-of-range latitudes and non-finite latitudes all leave both factors at zero. The 999
  // longitude is never used to reject an origin.
  for (double lat : {90.0, -90.0, 999.0, 95.0, kNaN, kInf, -kInf}) {
    CLocalProjection p;
    p.SetOrigin(50, 3);  // factors from before must not survive
    p.SetOrigin(lat, 999);
    EXPECT_EQ(p.north_factor(), 0.0) << lat;
    EXPECT_EQ(p.east_factor(), 0.0) << lat;
    // Zero projected output is only checked for finite origins.
    if (std::isfinite(lat)) {
      const EastNorth en = p.Project(12.5, -4);
      EXPECT_EQ(en.north_metres, 0.0) << lat;
      EXPECT_EQ(en.east_metres, 0.0) << lat;
    }
  }
}

TEST(LocalProjectionTest, NonFinitePositionsGiveNaN) {
  CLocalProjection p;
  p.SetOrigin(10, 10);
  EXPECT_TRUE(std::isnan(p.DistanceTo(kNaN, 10)));
  EXPECT_TRUE(std::isnan(p.RangeBearingTo(10, kNaN).bearing_degrees));
  // An infinite latitude gives an infinite distance, not NaN.
  EXPECT_TRUE(std::isinf(p.DistanceTo(kInf, 10)));
}

}  // namespace
