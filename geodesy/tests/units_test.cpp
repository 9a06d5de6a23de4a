/*
 * Tests the text side of CUnits: angles in four styles chosen by an integer type,
 * latitude/longitude pairs and single degree fields read from typed text, the chain of named
 * position formats with their write and read round trips, bearing text under true or magnetic
 * settings, and a twelve-hour clock. Each table test passes its cases through one static CUnits
 * call or through a format looked up by name. It then compares the exact text, or the position
 * within a tolerance. The clock test fixes TZ to UTC and calls tzset before formatting, then puts
 * TZ back as it was.
 */
#include "geodesy/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "geodesy/default_units.h"
#include "geodesy/units_osgb.h"
#include "geodesy/units_position_utm84.h"
#include "platform/os/environment.h"
#include "geodesy/tests/test_values.h"

namespace {

using vd::test::kMetresPerDegree;

double GroundDistance(double lat1, double lon1, double lat2, double lon2) {
  const double north = (lat1 - lat2) * kMetresPerDegree;
  const double east = std::remainder(lon1 - lon2, 360.0) * kMetresPerDegree *
                      std::cos(lat1 * std::numbers::pi / 180.0);
  return std::hypot(north, east);
}

// The table shows the type values in use: 0 is decimal degrees with a letter, 1 is degrees and
// decimal minutes, 2 is degrees, minutes and seconds, and 3 is a signed decimal with no letter. In
// letters, the first character goes with positive values and the second with negative ones.
struct AngleCase {
  int type;
  double value;
  const char* letters;
  const char* text;
};

TEST(UnitsAngleText, FormatsEachTypeWithCarries) {
  // Worked carry: 51.999995 leaves 0.999995 degrees, which is 59.9997 minutes; at three decimals
  // that rounds to 60.000, so the text becomes 52°00.000'. By contrast, 59.9994 minutes stays at
  // 59.999.
  const AngleCase cases[] = {
      {1, 50.5, "NS", "50°30.000'N"},
      {1, -1.5, "EW", "1°30.000'W"},
      {1, 0.0, "NS", "0°00.000'N"},
      {1, 180.0, "EW", "180°00.000'E"},
      // Minutes that would print as 60.000 carry into the degree.
      {1, 51.999995, "NS", "52°00.000'N"},
      {1, 12.0 + 59.9995 / 60.0, "NS", "13°00.000'N"},
      {1, 12.0 + 59.9994 / 60.0, "NS", "12°59.999'N"},
      {1, -12.999999, "NS", "13°00.000'S"},
      {2, 50.0 + 30.0 / 60.0 + 15.26 / 3600.0, "NS", "50°30'15.3\"N"},
      // Seconds that would print as 60.0 carry into the minute, and on into the degree.
      {2, 10.0 + 15.0 / 60.0 + 59.96 / 3600.0, "EW", "10°16'00.0\"E"},
      {2, 59.0 / 60.0 + 59.97 / 3600.0, "NS", "1°0'00.0\"N"},
      {2, -(3.0 + 59.0 / 60.0 + 59.99 / 3600.0), "EW", "4°0'00.0\"W"},
      {0, 51.5, "NS", "51.50000°N"},
      {0, 1.5, "EW", " 1.50000°E"},
      {0, -0.25, "EW", " 0.25000°W"},
      {3, -12.5, "NS", "-12.50000"},
      {3, 1.5, "EW", " 1.50000"},
      // Longitudes past +-180 (charts across that meridian reckon them so) read within it by
      // whole turns; 180 itself stays on its side, and latitudes are left as they are.
      {1, 180.5, "EW", "179°30.000'W"},
      {1, -180.25, "EW", "179°45.000'E"},
      {1, -180.0, "EW", "180°00.000'W"},
      {0, 540.5, "EW", "179.50000°W"},
      {2, 359.0 + 59.0 / 60.0, "EW", "0°1'00.0\"W"},
      {3, 181.0, "EW", "-179.00000"},
      {3, 100.0, "NS", "100.00000"},
  };
  for (const AngleCase& c : cases) {
    std::string text;
    CUnits::FormatAngle(text, c.letters, c.value, c.type);
    EXPECT_EQ(text, c.text) << "type " << c.type << " value " << c.value;
  }
}

// A NaN gets no letters and no degree sign; it comes out right-aligned in eight characters.
TEST(UnitsAngleText, NonFiniteValuesGiveAPlainNumber) {
  std::string text;
  CUnits::FormatAngle(text, "NS", std::nan(""), 1);
  EXPECT_EQ(text, "     nan");
}

struct LatLonParseCase {
  const char* text;
  // nullopt means the parse must fail.
  std::optional<std::pair<double, double>> position;
};

// The table covers comma or blank separators, hemisphere letters or signs, straight or curly
// minute marks, and refusals. Latitude above 90 and longitude above 360 are refused, as are two
// letters from the same axis or letters on the wrong axis.
TEST(UnitsParseLatLonText, ReadsTypedPairsAndRefusesBadOnes) {
  const LatLonParseCase cases[] = {
      {"50°30.5'N, 1°20'W", std::pair{50.508333, -1.333333}},
      {"50°30’.5N 1°20W", std::pair{50.508333, -1.333333}},
      // The first blank gives the longitude a latitude letter; the blank after 'N' is used.
      {"50 30.5N 1 20W", std::pair{50.508333, -1.333333}},
      {"50 30 N 1 20 W", std::pair{50.5, -1.333333}},
      {"-12 30, 5 15", std::pair{-12.5, 5.25}},
      {"12.5 -3.25", std::pair{12.5, -3.25}},
      {"89.5N, 0E", std::pair{89.5, 0.0}},
      {"90 S, 180 W", std::pair{-90.0, -180.0}},
      {"51°30.000'N, 0°07.200'W", std::pair{51.5, -0.12}},
      {"90.5N, 1E", std::nullopt},
      {"10N, 361E", std::nullopt},
      {"50N, 10N", std::nullopt},
      {"1W, 1E", std::nullopt},
      {"abc, def", std::nullopt},
      {"50.5", std::nullopt},
      {"", std::nullopt},
      {",", std::nullopt},
  };
  for (const LatLonParseCase& c : cases) {
    // Odd starting values let the failure branch prove that a refused parse leaves both outputs
    // untouched.
    double lat = 7.0;
    double lon = 8.0;
    const bool ok = CUnits::ParseLatLonText(c.text, lat, lon);
    ASSERT_EQ(ok, c.position.has_value()) << c.text;
    if (ok) {
      EXPECT_NEAR(lat, c.position->first, 1e-6) << c.text;
      EXPECT_NEAR(lon, c.position->second, 1e-6) << c.text;
    } else {
      EXPECT_EQ(lat, 7.0) << c.text;
      EXPECT_EQ(lon, 8.0) << c.text;
    }
  }
}

// The return value is the upper-cased hemisphere letter, or 0 when the text has none.
TEST(UnitsParseDegreesText, ReadsFieldsLetterAndNothing) {
  double value = 0.0;
  EXPECT_EQ(CUnits::ParseDegreesText("50 30 00 N", value), 'N');
  EXPECT_DOUBLE_EQ(value, 50.5);
  // No comma rule here: the comma is an ordinary separator.
  EXPECT_EQ(CUnits::ParseDegreesText("12,30", value), 0);
  EXPECT_DOUBLE_EQ(value, 12.5);
  // 'D' and 'E' are never hemisphere letters.
  EXPECT_EQ(CUnits::ParseDegreesText("12d 30E", value), 0);
  // With only a lower-case letter, the letter is still returned; the value written is the one
  // checked below.
  EXPECT_EQ(CUnits::ParseDegreesText("s", value), 'S');
  EXPECT_EQ(value, 999.0);
}

TEST(UnitsPositionFormats, RegisterInOrderAndAreFoundByExactName) {
  std::vector<std::string> names;
  // The formats form a singly linked list reached from FirstPositionFormat and walked by next()
  // until null; the expected order is the registration order.
  for (auto* f = CUnits::FirstPositionFormat(); f != nullptr; f = f->next()) {
    names.push_back(f->name());
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"UTM/WGS84 bands", "UTM on WGS84", "British National Grid",
                                      "Degrees", "Deg,Min,Sec", "Deg,Min"}));
  // Lookup is by exact, case-sensitive name; the default format is the same object as "Deg,Min".
  EXPECT_EQ(CUnits::FindPositionFormat("Deg,Min"), CUnits::DefaultPositionFormat());
  EXPECT_EQ(CUnits::FindPositionFormat("deg,min"), nullptr);
}

struct FormatText {
  const char* format;
  double lat;
  double lon;
  // A failed format still writes text, which the test below expects to start with "<off grid>".
  const char* text;  // the text, or its start; null: the format has no text for the point
};

TEST(UnitsPositionFormats, WriteTheirTexts) {
  // Worked northing: 0.0001 degrees south is about 11 m, so with the southern offset of 10,000,000
  // the northing is 9999989. The bands variant shows band M there instead of the hemisphere letter
  // S.
  const FormatText cases[] = {
      {"Deg,Min", 50.5, -1.25, "50°30.000'N, 1°15.000'W"},
      {"Deg,Min,Sec", -33.5, 151.25, "33°30'00.0\"S, 151°15'00.0\"E"},
      {"Degrees", 51.5, -0.125, "51.50000°N,  0.12500°W"},
      {"UTM on WGS84", 0.0, 3.0, "31N 500000E 000000N"},
      {"UTM on WGS84", -0.0001, 3.0, "31S 500000E 9999989N"},
      {"UTM/WGS84 bands", -0.0001, 3.0, "31M 500000E 9999989N"},
      {"UTM/WGS84 bands", 80.5, 3.0, "31X 500000E "},
      // Longitude 180 stays in zone 60.
      {"UTM on WGS84", 0.0, 180.0, "60N "},
      {"British National Grid", 0.0, 0.0, nullptr},
  };
  for (const FormatText& c : cases) {
    const auto* format = CUnits::FindPositionFormat(c.format);
    ASSERT_NE(format, nullptr) << c.format;
    std::string text;
    const bool ok = format->Format(c.lat, c.lon, text);
    EXPECT_EQ(ok, c.text != nullptr) << c.format << " " << c.lat << " " << c.lon;
    // Only the start of the text is compared, so longer northings after "31X 500000E " or "60N "
    // need not be spelled out.
    EXPECT_TRUE(text.starts_with(c.text != nullptr ? c.text : "<off grid>"))
        << c.format << ": " << text;
  }
}

// The OSGB case reads three-digit groups as hundreds of metres: "514 131" writes back as 51400
// 13100. Groups of unequal length are refused.
TEST(UnitsPositionFormats, GridFormatsReadEitherCaseAndRefuseOtherText) {
  double lat = 0.0;
  double lon = 0.0;
  const auto* utm = CUnits::FindPositionFormat("UTM on WGS84");
  ASSERT_TRUE(utm->Parse("31s 500000E 9999989N", lat, lon));
  EXPECT_NEAR(lat, -0.0001, 1e-5);
  EXPECT_NEAR(lon, 3.0, 1e-6);
  const auto* bands = CUnits::FindPositionFormat("UTM/WGS84 bands");
  ASSERT_TRUE(bands->Parse("31m 500000E 9999989N", lat, lon));
  EXPECT_LT(lat, 0.0);
  EXPECT_FALSE(utm->Parse("50 30N, 1W", lat, lon));
  const auto* osgb = CUnits::FindPositionFormat("British National Grid");
  ASSERT_TRUE(osgb->Parse("TG 514 131", lat, lon));
  std::string text;
  ASSERT_TRUE(osgb->Format(lat, lon, text));
  EXPECT_EQ(text, "TG 51400 13100");
  EXPECT_FALSE(osgb->Parse("TG 5140 131", lat, lon));
}

// Limits each format is held to in the round-trip test below.
struct Resolution {
  const char* format;
  double metres;      // worst distance between a position and its text read back
  bool same_text;     // the position read back writes the same text (not so at zone edges)
  double lowest_lat;  // the format's domain
  double highest_lat;
};

// Every format writes positions that read back to the same place within its resolution.
TEST(UnitsPositionFormats, TextsReadBackWithinTheirResolution) {
  const Resolution formats[] = {
      {"Deg,Min", 1.5, true, -90.0, 90.0},
      {"Deg,Min,Sec", 2.5, true, -90.0, 90.0},
      {"Degrees", 1.0, true, -90.0, 90.0},
      {"UTM on WGS84", 1.5, false, -80.0, 84.0},
      {"UTM/WGS84 bands", 1.5, false, -80.0, 84.0},
      {"British National Grid", 1.5, false, -90.0, 90.0},
  };
  struct Point {
    double lat;
    double lon;
  };
  // The points include both poles, both sides of the antimeridian, the edge at 6E, the UTM
  // latitude limits, the far north and south of Britain, and both sides of the equator and
  // Greenwich.
  const Point points[] = {
      {0.0, 0.0},      {51.5, -0.12},   {-33.9, 151.2},  {90.0, 0.0},      {-90.0, 45.0},
      {89.99, 10.0},   {0.0, 180.0},    {0.0, -180.0},   {10.0, 179.9999}, {-10.0, -179.9999},
      {45.0, 5.99999}, {45.0, 6.0},     {-45.0, -0.001}, {84.0, 3.0},      {-80.0, 3.0},
      {60.5, -1.5},    {49.9, -6.3},    {57.0, -7.5},    {-0.001, 33.0},   {72.0, 25.0},
      {-0.001, 0.0},   {0.001, -0.001},
  };
  for (const Resolution& r : formats) {
    const auto* format = CUnits::FindPositionFormat(r.format);
    ASSERT_NE(format, nullptr);
    int written = 0;
    for (const Point& p : points) {
      std::string text;
      // Points outside the format's latitude domain, or ones it cannot write (such as British Grid
      // points far from Britain), are skipped rather than failed.
      if (p.lat < r.lowest_lat || p.lat > r.highest_lat || !format->Format(p.lat, p.lon, text)) {
        continue;
      }
      ++written;
      double lat = 0.0;
      double lon = 0.0;
      ASSERT_TRUE(format->Parse(text, lat, lon)) << r.format << ": " << text;
      EXPECT_LE(GroundDistance(p.lat, p.lon, lat, lon), r.metres) << r.format << ": " << text;
      std::string again;
      ASSERT_TRUE(format->Format(lat, lon, again));
      // Grid formats are excused from matching text because a point read back on a zone edge can
      // fall into the neighbouring zone and write differently.
      if (r.same_text) {
        EXPECT_EQ(again, text) << r.format;
      }
    }
    // At least three written points per format keep the loop from passing with nothing tested.
    EXPECT_GE(written, 3) << r.format;
  }
}

TEST(UnitsBearingText, RoundsIntoRangeWithItsSuffix) {
  struct Case {
    int bearings;
    float variation;
    float bearing;
    const char* text;
  };
  // Worked magnetic cases: a true bearing of 3 with variation 5 gives 3 - 5 = -2, which wraps to
  // 358°M; with variation -4, 100 gives 104°M. Out-of-range values and NaN leave only the suffix.
  const Case cases[] = {
      {CDefaultUnits::kBearingsTrue, 0.0f, 359.8f, "000°T"},
      {CDefaultUnits::kBearingsTrue, 0.0f, 45.6f, "046°T"},
      {CDefaultUnits::kBearingsTrue, 0.0f, 45.4f, "045°T"},
      {CDefaultUnits::kBearingsTrue, 0.0f, 999.0f, "°T"},
      {CDefaultUnits::kBearingsTrue, 0.0f, std::nanf(""), "°T"},
      {CDefaultUnits::kBearingsTrue, 0.0f, -10.0f, "350°T"},
      {CDefaultUnits::kBearingsMagnetic, 5.0f, 3.0f, "358°M"},
      {CDefaultUnits::kBearingsMagnetic, -4.0f, 100.0f, "104°M"},
      {CDefaultUnits::kBearingsMagnetic, 0.0f, 901.0f, "°M"},
  };
  for (const Case& c : cases) {
    CDefaultUnits units;
    units.bearings = c.bearings;
    units.magnetic_variation = c.variation;
    // Starting from "old" shows that FormatBearingValue replaces the string, while
    // AppendBearingText below keeps the "to " prefix.
    std::string text = "old";
    units.FormatBearingValue(c.bearing, text);
    EXPECT_EQ(text, c.text) << c.bearing;
    text = "to ";
    units.AppendBearingText(c.bearing, text);
    EXPECT_EQ(text, std::string("to ") + c.text);
  }
}

TEST(UnitsClockTime, TwelveHourClockInLocalTime) {
  // TZ is saved so it can be restored afterwards; the local-time formatting depends on it.
  const std::optional<std::string> saved = vd::os::GetEnv("TZ");
  ASSERT_TRUE(vd::os::SetEnv("TZ", "UTC0"));
  tzset();
  struct Case {
    double seconds;
    const char* text;
  };
  // Hours are 0-based before noon ("0:00am") and 12 at noon. 23 * 3600 + 59.9 is 23:00:59.9, which
  // shows as 11:00pm: seconds are dropped, not rounded into the next minute.
  const Case cases[] = {
      {0.0, "0:00am"},
      {11 * 3600 + 59 * 60, "11:59am"},
      {12 * 3600 + 30 * 60, "12:30pm"},
      {13 * 3600 + 5 * 60, "1:05pm"},
      {23 * 3600 + 59.9, "11:00pm"},
  };
  for (const Case& c : cases) EXPECT_EQ(CUnits::FormatClockTime(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(CUnits::FormatClockTime(std::nan("")), "");
  if (saved) {
    vd::os::SetEnv("TZ", *saved);
  } else {
    vd::os::UnsetEnv("TZ");
  }
  // tzset is called again so the restored TZ takes effect for later tests.
  tzset();
}

}  // namespace
