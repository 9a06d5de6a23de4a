/*
 * Tests the transverse Mercator forward and inverse series on the national grid's published worked
 * example and across UTM zones. Also tested are the three-parameter datum shift, against
 * GeographicLib's geocentric conversion, the Helmert round trip between WGS84 and the national
 * grid, and the formatting and parsing of two-letter grid references. Failing calls are checked to
 * leave their outputs as they were. Wgs84ToOsGrid is the exception: it writes an off-grid position
 * and reports it through its result. Errors in degrees are turned into metres with
 * kMetresPerDegree, scaled by the cosine of latitude for longitude.
 */
#include "geodesy/transverse_mercator.h"
#include "geodesy/tests/test_values.h"

#include <gtest/gtest.h>

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/Geocentric.hpp>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {

using vd::test::kNaN;
using vd::test::kInf;
using vd::test::kMetresPerDegree;

// For non-negative parts only: 52°39′27.2531″ is 52 + 0.65 + 0.0075703 = 52.6575703 degrees.
double Dms(double d, double m, double s) { return d + m / 60.0 + s / 3600.0; }

// The worked example of the Ordnance Survey's published guide to its projection (OSGB36).
TEST(TransverseMercatorTest, OrdnanceSurveyWorkedExample) {
  const TransverseMercator os = OrdnanceSurveyProjection();
  const double lat = Dms(52, 39, 27.2531);
  const double lon = Dms(1, 43, 4.5177);
  double e = 0.0;
  double n = 0.0;
  ASSERT_TRUE(TransverseMercatorForward(os, lat, lon, e, n));
  EXPECT_NEAR(e, 651409.903, 0.001);
  EXPECT_NEAR(n, 313177.270, 0.001);

  double back_lat = 0.0;
  double back_lon = 0.0;
  // The inverse starts from the published figures, not the computed ones; 1e-8 degrees is about
  // 1.1 mm of latitude.
  ASSERT_TRUE(TransverseMercatorInverse(os, 651409.903, 313177.270, back_lat, back_lon));
  EXPECT_NEAR(back_lat, lat, 1e-8);
  EXPECT_NEAR(back_lon, lon, 1e-8);
}

// Forward then inverse agree within a millimetre across a whole zone (the truncated series
// differ most at the zone edge on the equator), in both hemispheres and the far north.
TEST(TransverseMercatorTest, InverseUndoesForwardAcrossAZone) {
  for (int zone : {1, 31, 60}) {
    const TransverseMercator tm = UtmProjection(kWgs84Ellipsoid, zone);
    // UTM central meridian: zone 1 is -177, zone 31 is 3 and zone 60 is 177.
    const double cm = zone * 6 - 183;
    // Latitudes -80 to 81.5 in steps of 8.5, and longitudes out to 3 degrees either side of the
    // central meridian, the zone's edge.
    for (double lat = -80.0; lat <= 84.0; lat += 8.5) {
      for (double dlon = -3.0; dlon <= 3.0; dlon += 0.75) {
        double e = 0.0;
        double n = 0.0;
        ASSERT_TRUE(TransverseMercatorForward(tm, lat, cm + dlon, e, n));
        double back_lat = 0.0;
        double back_lon = 0.0;
        ASSERT_TRUE(TransverseMercatorInverse(tm, e, n, back_lat, back_lon));
        const double north = (back_lat - lat) * kMetresPerDegree;
        // remainder stops 180 against -180 counting as a whole turn at the antimeridian edges of
        // zones 1 and 60.
        const double east = std::remainder(back_lon - (cm + dlon), 360.0) * kMetresPerDegree *
                            std::cos(lat * std::numbers::pi / 180);
        EXPECT_LT(std::hypot(north, east), 0.001) << zone << " " << lat << " " << dlon;
      }
    }
  }
}

TEST(TransverseMercatorTest, LongitudeDifferenceWrapsAtTheAntimeridian) {
  const TransverseMercator zone60 = UtmProjection(kWgs84Ellipsoid, 60);  // central meridian 177
  double e_west = 0.0, n_west = 0.0, e_east = 0.0, n_east = 0.0;
  ASSERT_TRUE(TransverseMercatorForward(zone60, 10.0, -179.0, e_east, n_east));
  ASSERT_TRUE(TransverseMercatorForward(zone60, 10.0, 181.0, e_west, n_west));
  EXPECT_DOUBLE_EQ(e_east, e_west);
  EXPECT_GT(e_east, 900000.0);  // 4 degrees east of the central meridian, not 356 west
  double lat = 0.0;
  double lon = 0.0;
  ASSERT_TRUE(TransverseMercatorInverse(zone60, e_east, n_east, lat, lon));
  EXPECT_NEAR(lon, -179.0, 1e-7);  // back in -180..180
}

TEST(TransverseMercatorTest, BadInputFailsWithoutTouchingTheOutputs) {
  const TransverseMercator tm = UtmProjection(kWgs84Ellipsoid, 31);
  struct Forward {
    double lat, lon;
  };
  // Latitudes just past either pole fail, as do non-finite values.
  for (const Forward& f : {Forward{kNaN, 3}, Forward{10, kNaN}, Forward{kInf, 3},
                           Forward{10, -kInf}, Forward{90.0001, 3}, Forward{-91, 3}}) {
    double e = -1.0;
    double n = -1.0;
    EXPECT_FALSE(TransverseMercatorForward(tm, f.lat, f.lon, e, n)) << f.lat << " " << f.lon;
    EXPECT_EQ(e, -1.0);
    EXPECT_EQ(n, -1.0);
  }
  // Northings no meridian arc reaches; the last one can never get within 1e-7 m because
  // neighbouring doubles there are further apart than that. None may hang.
  struct Inverse {
    double e, n;
  };
  for (const Inverse& i :
       {Inverse{kNaN, 0}, Inverse{500000, kNaN}, Inverse{kInf, 0}, Inverse{500000, -kInf},
        Inverse{500000, 3e7}, Inverse{500000, 1e300}, Inverse{500000, 1e17}}) {
    double lat = -1.0;
    double lon = -1.0;
    EXPECT_FALSE(TransverseMercatorInverse(tm, i.e, i.n, lat, lon)) << i.e << " " << i.n;
    EXPECT_EQ(lat, -1.0);
    EXPECT_EQ(lon, -1.0);
  }
}

// The datum shift against an independent geocentric conversion; heights of a few hundred
// metres after the shift are ignored, which costs well under a centimetre.
TEST(DatumShiftTest, MatchesAnExactGeocentricRoundTrip) {
  // Clarke 1866 semi-axes and a three-parameter shift; the reference converts to geocentric on
  // this ellipsoid, adds the shift and converts back on WGS84.
  const double a = 6378206.4;
  const double b = 6356583.8;
  const double dx = -8.0, dy = 160.0, dz = 176.0;
  DatumShift shift;
  shift.Init(a, b, dx, dy, dz);
  const GeographicLib::Geocentric local(a, (a - b) / a);
  const GeographicLib::Geocentric& wgs84 = GeographicLib::Geocentric::WGS84();
  for (const auto& [lat, lon] : {std::pair{45.0, -100.0}, std::pair{20.0, -156.0},
                                 std::pair{64.0, -150.0}, std::pair{-33.0, 151.0}}) {
    double x = 0, y = 0, z = 0;
    local.Forward(lat, lon, 0.0, x, y, z);
    double want_lat = 0, want_lon = 0, want_h = 0;
    wgs84.Reverse(x + dx, y + dy, z + dz, want_lat, want_lon, want_h);
    double got_lat = lat;
    double got_lon = lon;
    // ToWGS84 changes latitude and longitude in place.
    shift.ToWGS84(got_lat, got_lon);
    EXPECT_NEAR(got_lat, want_lat, 1e-7) << lat << " " << lon;
    EXPECT_NEAR(got_lon, want_lon, 1e-7) << lat << " " << lon;
  }
}

TEST(HelmertTest, OsgbRoundTripReturnsToTheStartWithinCentimetres) {
  for (const auto& [lat, lon] : {std::pair{50.07, -5.7}, std::pair{51.5, -0.13},
                                 std::pair{57.48, -4.22}, std::pair{60.15, -1.15}}) {
    double e = 0.0;
    double n = 0.0;
    // Points from 50 to 60 degrees north go to grid easting and northing and back, and must return
    // within 1 cm.
    ASSERT_TRUE(Wgs84ToOsGrid(lat, lon, e, n));
    double back_lat = 0.0;
    double back_lon = 0.0;
    ASSERT_TRUE(OsGridToWgs84(e, n, back_lat, back_lon));
    EXPECT_NEAR((back_lat - lat) * kMetresPerDegree, 0.0, 0.01);
    EXPECT_NEAR((back_lon - lon) * kMetresPerDegree * std::cos(lat * std::numbers::pi / 180), 0.0,
                0.01);
  }
}

TEST(OsGridTest, OffGridPositionsAreWrittenButReportedOffGrid) {
  double e = 0.0;
  double n = 0.0;
  EXPECT_FALSE(Wgs84ToOsGrid(48.85, 2.35, e, n));  // Paris: south of the grid
  // The off-grid position is still written: south of the grid's origin the northing is negative.
  EXPECT_LT(n, 0.0);
  EXPECT_TRUE(Wgs84ToOsGrid(51.5, -0.13, e, n));
  EXPECT_FALSE(Wgs84ToOsGrid(kNaN, 0.0, e, n));
  EXPECT_FALSE(Wgs84ToOsGrid(95.0, 0.0, e, n));
}

TEST(OsGridReferenceTest, KnownReferences) {
  std::string text;
  // The letters name the 100 km square and the digits give metres within it: 651409, 313177 lies
  // in square column 6, row 3, and is written 51409 13177.
  ASSERT_TRUE(FormatOsGridReference(651409.0, 313177.0, text));
  EXPECT_EQ(text, "TG 51409 13177");
  ASSERT_TRUE(FormatOsGridReference(651409.4, 313176.5, text));  // rounded half up
  EXPECT_EQ(text, "TG 51409 13177");
  ASSERT_TRUE(FormatOsGridReference(0.0, 0.0, text));
  EXPECT_EQ(text, "SV 00000 00000");
  // The far corner is accepted; one metre more east or north is refused below.
  ASSERT_TRUE(FormatOsGridReference(700000.0, 1300000.0, text));  // the far corner
  EXPECT_EQ(text, "JH 00000 00000");

  double e = 0.0;
  double n = 0.0;
  // Three digits each give hundreds of metres: 514 is 51400 within the square, plus 600000 for TG.
  ASSERT_TRUE(ParseOsGridReference("TG 514 131", e, n));
  EXPECT_EQ(e, 651400.0);
  EXPECT_EQ(n, 313100.0);
  ASSERT_TRUE(ParseOsGridReference(" \t tg51401310", e, n));  // lower case, 4+4 digits
  EXPECT_EQ(e, 651400.0);
  EXPECT_EQ(n, 313100.0);
  ASSERT_TRUE(ParseOsGridReference("NN 16650 71250", e, n));
  EXPECT_EQ(e, 216650.0);
  EXPECT_EQ(n, 771250.0);
}

TEST(OsGridReferenceTest, EverySquareRoundTrips) {
  // 7 by 13 squares of 100 km; the offsets 12345 and 67890 fill all five digits, so the round trip
  // is exact and the text is always two letters, blank, five digits, blank, five digits.
  for (int qe = 0; qe < 7; ++qe) {
    for (int qn = 0; qn < 13; ++qn) {
      const double e = qe * 100000.0 + 12345.0;
      const double n = qn * 100000.0 + 67890.0;
      std::string text;
      ASSERT_TRUE(FormatOsGridReference(e, n, text));
      ASSERT_EQ(text.size(), 14u);
      EXPECT_NE(text[1], 'I') << text;
      double back_e = 0.0;
      double back_n = 0.0;
      ASSERT_TRUE(ParseOsGridReference(text, back_e, back_n)) << text;
      EXPECT_EQ(back_e, e) << text;
      EXPECT_EQ(back_n, n) << text;
    }
  }
}

TEST(OsGridReferenceTest, BadTextAndOffGridFail) {
  // text starts as "keep" to show that a failed format leaves it alone.
  std::string text = "keep";
  EXPECT_FALSE(FormatOsGridReference(-1.0, 100.0, text));
  EXPECT_FALSE(FormatOsGridReference(700001.0, 100.0, text));
  EXPECT_FALSE(FormatOsGridReference(100.0, 1300001.0, text));
  EXPECT_FALSE(FormatOsGridReference(kNaN, 100.0, text));
  EXPECT_EQ(text, "keep");

  // Wrong lengths, unequal digit counts, letter pairs that name no square, a digit in a letter's
  // place and missing letters all fail without touching e and n.
  for (const char* bad : {"", "   ", "T", "TG", "TG 12 12", "TG 1234 123", "TG 123456 123456",
                          "TG 12345 123456", "XG 12345 12345", "TI 12345 12345", "T1 12345 12345",
                          "1G 12345 12345", "TG", "12345 12345"}) {
    double e = -1.0;
    double n = -1.0;
    EXPECT_FALSE(ParseOsGridReference(bad, e, n)) << bad;
    EXPECT_EQ(e, -1.0);
    EXPECT_EQ(n, -1.0);
  }
}

}  // namespace
