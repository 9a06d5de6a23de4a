/*
 * Exercises the application's common services through TestApp, a CAppCommon whose document lookup
 * returns a fake document and whose user messages are collected in a vector. The tests cover unit,
 * bearing, time and position formatting, reading typed positions, the list of docking data panes,
 * magnetic variation and the settings read at start-up. EnvironmentOverride, ProfileOverride and
 * EmptyHome change process-wide state (environment variables, the profile location, the home
 * folder) and undo it in their destructors. Each test that touches the profile declares its
 * override before its TestApp, so the application object is destroyed first and writes its values
 * back while the test's profile is still in place.
 */
#include "app/app_common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "charts/elevation_file.h"
#include "charts/offline_data.h"
#include "charts/tests/qed_fixture.h"
#include "app/res_string.h"
#include "app/shell_services.h"
#include "app/time_value.h"
#include "core/persistent_value.h"
#include "geodesy/magnetic_model.h"
#include "geodesy/tests/wmm_test_model.h"
#include "geodesy/township_converter.h"
#include "geodesy/utm_grid_formatter.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/profile_store.h"
#include "tests/temp_dir.h"

namespace {

// Stands in for the shell. FindFirstDocument returns whatever the test puts in document (null by
// default, so changes reach no views), and ShowUserMessage only appends to messages, which lets a
// test count how often the user was told something.
class TestApp : public CAppCommon {
 public:
  COstrelDocBase* FindFirstDocument() override { return document; }
  void ShowUserMessage(const std::string& text) override { messages.push_back(text); }
  COstrelDocBase* document = nullptr;
  std::vector<std::string> messages;
};

// Records each hint passed to UpdateAllViews, in call order, so a test can see how many changes
// reached the document's views and with which code.
struct CountingDoc : COstrelDocBase {
  std::vector<int> hints;
  void UpdateAllViews(COstrelViewBase*, int hint, COstrelObject*) override { hints.push_back(hint); }
};

// Sets environment variables for one test and puts them back afterwards.
class EnvironmentOverride {
 public:
  // Saves the value the variable had before this call, or an empty optional when it was unset, and
  // only then changes it. Setting the same name twice saves two entries.
  void Set(const std::string& name, const std::string& value) {
    saved_.push_back({name, vd::os::GetEnv(name)});
    vd::os::SetEnv(name, value);
  }
  ~EnvironmentOverride() {
    // Restores in reverse order. When a name was set twice, its earliest saved entry is applied
    // last: after TZ is set to "UTC0" and then "XXX-10", TZ ends up with the value it had before
    // the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        vd::os::SetEnv(it->first, *it->second);
      } else {
        vd::os::UnsetEnv(it->first);
      }
    }
    // The C library caches the time zone, so TZ must be read again once it is restored, or later
    // tests would format times in the zone this test chose.
    tzset();
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The application's profile in a folder of the test's own.
class ProfileOverride {
 public:
  // dir_ is constructed before this body runs and destroyed after the destructor body, so the
  // profile points at the folder only while that folder exists.
  ProfileOverride() { vd::SetProfileLocation(vd::kDefaultProfileKey, dir_.path()); }
  ~ProfileOverride() { vd::SetProfileLocation(vd::kDefaultProfileKey); }
  const std::string& root() const { return dir_.path(); }

 private:
  vd::test::TempDir dir_;
};

// A home folder of the test's own, without documents or settings.
class EmptyHome {
 public:
  // dir_ is declared before env_, so env_ restores HOME and XDG_CONFIG_HOME before the folder they
  // pointed at is removed.
  EmptyHome() {
    env_.Set("HOME", dir_.path());
    env_.Set("XDG_CONFIG_HOME", dir_.path() + "/.config");
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  vd::test::TempDir dir_;
  EnvironmentOverride env_;
};

// The length of one degree of latitude used for the flat-earth distance below; it is close enough
// for checks at the one-metre scale.
constexpr double kMetresPerDegree = 111320.0;

// A flat-earth distance in metres, good only over short distances. std::remainder maps the
// longitude difference into -180..180, so 179.9999 and -179.9999 differ by -0.0002°, not
// 359.9998°. At the poles cos is zero, so a position that reads back with any longitude still
// counts as 0 m away.
double GroundDistance(double lat1, double lon1, double lat2, double lon2) {
  const double north = (lat1 - lat2) * kMetresPerDegree;
  const double east = std::remainder(lon1 - lon2, 360.0) * kMetresPerDegree *
                      std::cos(lat1 * std::numbers::pi / 180.0);
  return std::hypot(north, east);
}

TEST(AppCommonFormatting, DistanceSpeedDepthAreaInEachUnit) {
  struct Case {
    int units;
    double value;
    const char* text;
  };
  TestApp app;
  // Depths are written only when altitudes are shown; the last check of this test turns it off and
  // expects an empty depth.
  app.show_altitude.value = 1;
  // Runs one formatting method, passed as a pointer to a const member function taking a value,
  // over its cases, setting the distance unit code of each case first.
  const auto check = [&](const char* what, const std::vector<Case>& cases,
                         std::string (CAppCommon::*format)(double) const) {
    for (const Case& c : cases) {
      app.distance_units.value = c.units;
      EXPECT_EQ((app.*format)(c.value), c.text) << what << " unit " << c.units << " " << c.value;
    }
  };
  // Unit 0: below 0.05 NM the text is in yards (0.04 NM = 74.08 m ≈ 81 yds), from 0.05 NM on it is
  // in nautical miles, with one decimal below some threshold (12.345 → 12.3) and whole numbers
  // above it (999.6 → 1000). Units 1 and 2 switch in the same way, between feet and miles and
  // between metres and kilometres.
  check("distance",
        {{0, 0.04, "81 yds"},
         {0, 0.0499, "101 yds"},
         {0, 0.05, "0.05 NM"},
         {0, 12.345, "12.3 NM"},
         {0, 999.6, "1000 NM"},
         {0, 1500.0, "1500 NM"},
         {0, 0.0, "0"},
         {1, 0.1, "608 ft"},
         {1, 0.1429, "868 ft"},
         {1, 0.143, "0.165 Mi"},
         {2, 0.5, "926 m"},
         {2, 0.5399, "1000 m"},
         {2, 0.54, "1 km"},
         {2, 600.0, "1111 km"},
         {2, 0.0, "0"}},
        &CAppCommon::FormatDistance);
  // An unknown unit code (7) still formats the number, with an empty unit name after the space.
  check("speed",
        {{0, 5.0, "5.00 kts"},
         {0, 10.0, "10.0 kts"},
         {1, 5.0, "5.75 mph"},
         {2, 5.3, "9.82 km/h"},
         {2, 10.0, "18.5 km/h"},
         {7, 3.0, "3.00 "}},
        &CAppCommon::FormatSpeed);
  // Depth codes 0 and 1 both give feet (10 m → 33 ft). In metres, 29999 is still written and 30000
  // gives an empty text.
  check("depth",
        {{0, 10.0, "33 ft"},
         {1, 10.0, "33 ft"},
         {2, 10.4, "10 m"},
         {2, 29999.0, "29999 m"},
         {2, 30000.0, ""}},
        &CAppCommon::FormatDepth);
  // 1e6 m² / 1852² ≈ 0.29 sq NM. Exactly 1e7 m² is still written as hectares, and just above it
  // the text switches to square kilometres.
  check("area",
        {{0, 1e6, "0.29 sq NM"},
         {1, 10000.0, "2.47 acres"},
         {2, 1e7, "1000.00 hectares"},
         {2, 1.0001e7, "10.00 sq km"}},
        &CAppCommon::FormatArea);

  app.show_altitude.value = 0;
  app.distance_units.value = 2;
  EXPECT_EQ(app.FormatDepth(10.0), "");
}

TEST(AppCommonFormatting, BearingsRoundIntoRangeTrueOrMagnetic) {
  struct Case {
    bool magnetic;
    float variation;
    double bearing;
    const char* text;
  };
  // A magnetic bearing here is the true bearing plus magnetic_variation, for example 355 + 10 =
  // 365, written 005. Every result is rounded to a whole degree and wrapped into 000–359: 720.2
  // wraps to 0.2, and 359.6 rounds up to 360, which is 000. A NaN bearing leaves only the suffix.
  const Case cases[] = {
      {false, 0.0f, 359.6, "000°T"},
      {false, 0.0f, 0.4, "000°T"},
      {false, 0.0f, 45.5, "046°T"},
      {false, 0.0f, 720.2, "000°T"},
      {false, 0.0f, std::nan(""), "°T"},
      // 2 - 7.7 = -5.7 rounds to -6, which is 354.
      {true, -7.7f, 2.0, "354°M"},
      {true, 10.0f, 355.0, "005°M"},
  };
  TestApp app;
  for (const Case& c : cases) {
    app.show_magnetic.value = c.magnetic;
    app.magnetic_variation = c.variation;
    EXPECT_EQ(app.FormatBearing(c.bearing), c.text) << c.bearing;
  }
  app.show_magnetic.value = 0;
  app.distance_units.value = 0;
  EXPECT_EQ(app.FormatRangeBearing(1.5, 90.0), "1.5 NM 090°T");
}

TEST(AppCommonFormatting, Durations) {
  // Whole minutes only; seconds are dropped, not rounded: 90061 s = 86400 + 3600 + 61 → "1 day,
  // 1:01". A negative duration gets a leading minus: -90 s → "-0:01".
  const std::pair<int64_t, const char*> cases[] = {
      {90061, "1 day, 1:01"}, {0, "0:00"}, {3599, "0:59"}, {86400 * 2 + 3600, "2 days, 1:00"},
      {-90, "-0:01"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(CAppCommon::FormatDuration(seconds), text);
}

TEST(AppCommonFormatting, TimesInTheDateOrder) {
  EnvironmentOverride env;
  env.Set("TZ", "UTC0");
  tzset();
  TestApp app;
  const int64_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
  app.date_order = CAppCommon::kDayMonthYear;
  // The flag chooses whether seconds are written; the date follows the time, its fields in
  // date_order with two-digit years.
  EXPECT_EQ(app.FormatTime(t, true), "22:13:20 14/11/23");
  app.date_order = CAppCommon::kMonthDayYear;
  EXPECT_EQ(app.FormatTime(t, false), "22:13 11/14/23");
  app.date_order = CAppCommon::kYearMonthDay;
  EXPECT_EQ(app.FormatDateTime(static_cast<int32_t>(t), true), "22:13:20 23/11/14");
}

TEST(AppCommonFormatting, ShortDatesInLocalTime) {
  EnvironmentOverride env;
  env.Set("TZ", "UTC0");
  tzset();
  const std::pair<double, const char*> cases[] = {
      {1700000000.0, "14/Nov/2023"},  // 22:13:20
      {1700000000.0 + 7000.5, "15/Nov/2023"},
      {0.0, "01/Jan/1970"},
      {-1.0, "31/Dec/1969"},
      {951782400.0, "29/Feb/2000"},
      {std::nan(""), ""},
      {1e300, ""},
  };
  // The date follows the local time zone: 7000.5 s after 22:13:20 crosses midnight into the next
  // day. NaN and a time too large for the calendar both give an empty text.
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatShortDate(seconds), text) << seconds;
  env.Set("TZ", "XXX-10");  // ten hours east
  tzset();
  EXPECT_EQ(FormatShortDate(1700000000.0), "15/Nov/2023");
}

TEST(AppCommonResources, StringsByIdFromTheInstalledTable) {
  // The table starts empty, so every id gives an empty string until one is installed. Ids missing
  // from an installed table give an empty string as well.
  EXPECT_EQ(LoadResString(61446), "");
  SetResStringTable({{61446, "Ready"}, {32771, "\nView around a fixed point"}});
  EXPECT_EQ(LoadResString(61446), "Ready");
  EXPECT_EQ(LoadResString(32771), "\nView around a fixed point");
  EXPECT_EQ(LoadResString(1), "");
  // The table is process-wide; emptying it keeps later tests from seeing these strings.
  SetResStringTable({});
  EXPECT_EQ(LoadResString(61446), "");
}

TEST(AppCommonFormatting, DateOrderOfLocaleFormats) {
  // Only the first of the day, month and year fields decides the order: "%D" and "%F" count as
  // month-first and year-first, and the E and O modifiers are skipped. An empty format, or one
  // with no field, falls back to day-month-year.
  const std::pair<const char*, int> cases[] = {
      {"%m/%d/%y", CAppCommon::kMonthDayYear},  {"%D", CAppCommon::kMonthDayYear},
      {"%d.%m.%Y", CAppCommon::kDayMonthYear},  {"%d/%m/%y", CAppCommon::kDayMonthYear},
      {"%Y-%m-%d", CAppCommon::kYearMonthDay},  {"%F", CAppCommon::kYearMonthDay},
      {"%Ey%Om%Od", CAppCommon::kYearMonthDay}, {"%-d %b %Y", CAppCommon::kDayMonthYear},
      {"", CAppCommon::kDayMonthYear},          {"%", CAppCommon::kDayMonthYear},
  };
  for (const auto& [format, order] : cases) {
    EXPECT_EQ(CAppCommon::DateOrderOfFormat(format), order) << format;
  }
}

TEST(AppCommonFormatting, LatLonByPositionFormatCode) {
  struct Case {
    int code;
    double value;
    const char* letters;
    const char* text;
  };
  // Rounding carries into the next field instead of leaving 60: -12.999999 is 12°59.99994', which
  // rounds to 13°00.000'S. In code 2, 59'59.97" rounds to 60.0", which carries into 1°0'00.0".
  // Code 0 pads the degrees with a space (" 1.50000°W"), and code 8 writes a signed number without
  // letters.
  const Case cases[] = {
      {1, -12.999999, "NS", "13°00.000'S"},
      {1, 51.999995, "NS", "52°00.000'N"},
      {5, 50.5, "NS", "50°30.000'N"},
      {0, 51.5, "NS", "51.50000°N"},
      {0, -1.5, "EW", " 1.50000°W"},
      {2, 50.5, "NS", "50°30'00.0\"N"},
      {2, -(59.0 / 60.0 + 59.97 / 3600.0), "EW", "1°0'00.0\"W"},
      {8, -12.5, "NS", "-12.50000"},
  };
  TestApp app;
  for (const Case& c : cases) {
    app.posn_format.value = c.code;
    EXPECT_EQ(app.FormatLatLon(c.value, c.letters), c.text) << c.code << " " << c.value;
  }
}

TEST(AppCommonPosition, FormatsWithTheGridOrAsLatitudeAndLongitude) {
  struct Case {
    int code;
    double lat;
    double lon;
    const char* text;
  };
  // Longitudes wrap (181 → 179°W). Code 10 south of the equator: 0.0001° ≈ 11 m south, and the
  // standard southern false northing gives 10000000 - 11 = 9999989. Where a grid does not cover
  // the position, degrees and minutes are written instead.
  const Case cases[] = {
      {1, 50.5, -1.25, "50°30.000'N, 1°15.000'W"},
      {1, 10.0, 181.0, "10°00.000'N, 179°00.000'W"},
      {8, 1.0, 2.0, " 1.00000,  2.00000"},
      {5, 0.0, 3.0, "31n 500000E 000000N"},
      {10, -0.0001, 3.0, "31M 500000E 9999989N"},
      // Off the British grid: degrees and minutes.
      {4, 0.0, 0.0, "0°00.000'N, 0°00.000'E"},
      {7, 50.5, 1.5, "50°30.000'N, 1°30.000'E"},
  };
  TestApp app;
  for (const Case& c : cases) {
    app.posn_format.value = c.code;
    std::string text;
    app.FormatPosition(c.lat, c.lon, text);
    EXPECT_EQ(text, c.text) << c.code;
    // The free function formats with the current application's settings, so it must match the
    // member for every code.
    FormatPositionText(c.lat, c.lon, text);
    EXPECT_EQ(text, c.text) << c.code;
  }
}

TEST(AppCommonPosition, FormatterIsKeptUntilTheCodeChangesOrItIsDropped) {
  TestApp app;
  app.posn_format.value = 5;
  // The formatter is built lazily for the current code and cached: a second call with an unchanged
  // code returns the same object.
  utm_grid_formatter* first = app.GetPositionFormatter();
  EXPECT_NE(dynamic_cast<UTM_WGS84_Grid*>(first), nullptr);
  EXPECT_EQ(first->position_format_code(), 5);
  EXPECT_EQ(app.GetPositionFormatter(), first);
  // A changed code replaces the cached formatter with one of the matching kind.
  app.posn_format.value = 9;
  EXPECT_NE(dynamic_cast<MGRS_Grid*>(app.GetPositionFormatter()), nullptr);
  app.posn_format.value = 2;
  EXPECT_NE(dynamic_cast<LatLon_Grid*>(app.GetPositionFormatter()), nullptr);
  EXPECT_EQ(app.GetPositionFormatter()->position_format_code(), 2);
  // Dropping the cache only forces a rebuild, and the rebuilt formatter still follows the current
  // code.
  app.DropPositionFormatter();
  EXPECT_EQ(app.GetPositionFormatter()->position_format_code(), 2);
}

TEST(AppCommonPosition, TownshipFormatTellsTheUserWhenItsDataIsMissing) {
  EmptyHome home;
  TestApp app;
  app.posn_format.value = 7;
  utm_grid_formatter* formatter = app.GetPositionFormatter();
  ASSERT_NE(dynamic_cast<township_converter*>(formatter), nullptr);
  EXPECT_EQ(formatter->position_format_code(), 7);
  // With an empty home the Township & Range data is not found, and the user is told exactly once,
  // through ShowUserMessage.
  EXPECT_EQ(app.messages, std::vector<std::string>{township_converter::kMissingDataMessage});
  std::string text = "unchanged";
  // Without its data the formatter refuses: it returns false and leaves the caller's text
  // untouched.
  EXPECT_FALSE(formatter->FormatPosition(52.0, -114.0, text));
  EXPECT_EQ(text, "unchanged");
}

// Choosing Township & Range without its data tells so at once, as the format is chosen.
TEST(AppCommonPosition, ChoosingTownshipTellsOfItsMissingDataAtOnce) {
  EmptyHome home;
  ProfileOverride profile;
  TestApp app;
  CountingDoc doc;
  app.document = &doc;
  // Choosing the format builds the formatter at once, which reports the missing data, and tells
  // the document's views once with hint 0.
  app.SetPositionFormat(7);
  EXPECT_EQ(app.messages, std::vector<std::string>{township_converter::kMissingDataMessage});
  EXPECT_EQ(doc.hints, std::vector<int>{0});
  // Leaving Township & Range adds no second message.
  app.SetPositionFormat(1);
  EXPECT_EQ(app.messages.size(), 1u);
}

// The grid printed over a chart: the position format's own where it has grid coordinates;
// latitude and longitude in degrees and minutes under Township & Range (whose formatter is
// not made for it, so nothing is asked) and a projection file that can't be read; a projection
// file that can be read gives its own.
TEST(AppCommonPosition, GridIsThePositionFormatsOrLatitudeAndLongitude) {
  EmptyHome home;
  ProfileOverride profile;
  const std::string utm = home.File("utm.dat");
  ASSERT_TRUE(vd::os::SaveFileAtomically(utm, "+proj=utm +zone=30 +datum=WGS84"));
  // own_grid: the grid printed over the chart is the position formatter itself. Otherwise it is a
  // latitude/longitude grid: code 7 never asks its formatter, and code 6 falls back when its
  // projection file cannot be read.
  const struct {
    int code;
    std::string projection_file;
    bool own_grid;
  } cases[] = {
      {1, "", true},  {5, "", true},  {9, "", true},  {7, "", false},
      {6, home.File("gone.dat"), false}, {6, utm, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.projection_file);
    // The projection file is read from the profile when the formatter is built, so it is written
    // before each fresh TestApp is created.
    vd::OpenAppProfile().SetString(vd::kSettingsSection, "posn_format_proj", c.projection_file);
    TestApp app;
    app.posn_format.value = c.code;
    utm_grid_formatter* grid = app.GetGridFormatter();
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(app.messages.empty()) << testing::PrintToString(app.messages);
    EXPECT_TRUE(grid->HasGridCoordinates());
    if (c.own_grid) {
      EXPECT_EQ(grid, app.GetPositionFormatter());
      continue;
    }
    // The fallback grid's coordinates are the position itself: x is the longitude and y the
    // latitude.
    ASSERT_NE(dynamic_cast<LatLon_Grid*>(grid), nullptr);
    double x = 0, y = 0;
    ASSERT_TRUE(grid->LatLonToGrid(52.25, -114.5, x, y));
    EXPECT_DOUBLE_EQ(x, -114.5);
    EXPECT_DOUBLE_EQ(y, 52.25);
    std::string label;
    grid->FormatGridValue(52.25, label);
    EXPECT_EQ(label, "52\xC2\xB0" "15.000'N");
    // Lines a whole number of minutes apart.
    EXPECT_DOUBLE_EQ(grid->NiceInterval(0.3), 10.0 / 60);
  }
}

// The read-back tolerance of one position format and the latitudes it covers; points outside that
// band are skipped for that code.
struct CodeResolution {
  int code;
  double metres;
  double lowest_lat;  // the grid's domain
  double highest_lat;
};

// Positions typed as each position format writes them read back to the same place.
TEST(AppCommonPosition, TypedPositionsReadBackInEveryFormat) {
  ProfileOverride profile;
  vd::test::TempDir dir;
  const std::string projection = dir.File("utm30.dat");
  ASSERT_TRUE(vd::os::SaveFileAtomically(projection, "+proj=utm +zone=30 +datum=WGS84"));
  ASSERT_TRUE(vd::OpenAppProfile().SetString(vd::kSettingsSection, "posn_format_proj", projection));

  // Codes 3, 5 and 10 cover only latitudes -80 to 84, the UTM band; the rest take every latitude.
  // Code 2 gets a wider tolerance than the other degree formats.
  const CodeResolution codes[] = {
      {0, 1.0, -90, 90}, {1, 1.5, -90, 90}, {2, 2.5, -90, 90},  {3, 1.5, -80, 84},
      {4, 1.5, -90, 90}, {5, 1.5, -80, 84}, {6, 1.5, -90, 90},  {7, 1.5, -90, 90},
      {8, 1.0, -90, 90}, {9, 1.5, -90, 90}, {10, 1.5, -80, 84},
  };
  struct Point {
    double lat;
    double lon;
  };
  // The points include both poles, both sides of ±180°, zone edges (5.99999 and 6.0 in longitude)
  // and the band limits, so wrapping and zone choice are exercised in reading as well as writing.
  const Point points[] = {
      {0.0, 0.0},     {51.5, -0.12}, {-33.9, 151.2},   {90.0, 0.0},        {-90.0, 45.0},
      {0.0, 180.0},   {0.0, -180.0}, {10.0, 179.9999}, {-10.0, -179.9999}, {45.0, 5.99999},
      {45.0, 6.0},    {84.0, 3.0},   {-80.0, 3.0},     {52.6, 1.7},        {49.9, -6.3},
      {-0.001, 33.0}, {55.0, -3.0},  {40.7, -74.0},
  };
  TestApp app;
  for (const CodeResolution& c : codes) {
    app.posn_format.value = c.code;
    int grid_texts = 0;
    for (const Point& p : points) {
      // Points outside the code's band are skipped: the grid cannot write them.
      if (p.lat < c.lowest_lat || p.lat > c.highest_lat) continue;
      std::string text;
      app.FormatPosition(p.lat, p.lon, text);
      double lat = 0.0;
      double lon = 0.0;
      ASSERT_TRUE(ParsePositionText(text, lat, lon)) << c.code << ": " << text;
      EXPECT_LE(GroundDistance(p.lat, p.lon, lat, lon), c.metres) << c.code << ": " << text;
      // Degree formats join latitude and longitude with ", ", so a text without it was written by
      // a grid.
      if (text.find(", ") == std::string::npos) ++grid_texts;  // not "latitude, longitude"
    }
    // The grids wrote at least some of the positions themselves.
    const bool grid = c.code >= 3 && c.code != 7 && c.code != 8;
    EXPECT_EQ(grid_texts > 0, grid) << c.code;
  }
}

TEST(AppCommonPosition, ParsesGridTextOrLatitudeAndLongitude) {
  struct Case {
    int code;
    const char* text;
    std::optional<std::pair<double, double>> position;
  };
  // A comma separates latitude and longitude, and spaces separate degrees from minutes: "12,30 5"
  // is 12° and 30°05' = 30.083333°. A hemisphere letter or a sign gives the direction.
  // Out-of-range values, two latitudes, text that is not numbers, and a UTM text without a
  // northing are rejected.
  const Case cases[] = {
      {1, "50°30.5'N, 1°20'W", std::pair{50.508333, -1.333333}},
      {1, "50 30.5N 1 20W", std::pair{50.508333, -1.333333}},
      {1, "-12 30, 5 15", std::pair{-12.5, 5.25}},
      {1, "12,30 5", std::pair{12.0, 30.083333}},
      {5, "31N 500000E 000000N", std::pair{0.0, 3.0}},
      {5, "50 30N, 1 20W", std::pair{50.5, -1.333333}},
      {4, "TG 514 131", std::pair{52.657290, 1.715847}},
      {1, "95N, 1E", std::nullopt},
      {1, "abc, def", std::nullopt},
      {1, "50N 10N", std::nullopt},
      {1, "", std::nullopt},
      {5, "31N 500000", std::nullopt},
  };
  TestApp app;
  for (const Case& c : cases) {
    app.posn_format.value = c.code;
    // The outputs are seeded with 7 and 8 so a rejected text can be shown to leave them unchanged.
    double lat = 7.0;
    double lon = 8.0;
    ASSERT_EQ(ParsePositionText(c.text, lat, lon), c.position.has_value()) << c.text;
    EXPECT_NEAR(lat, c.position ? c.position->first : 7.0, 1e-4) << c.text;
    EXPECT_NEAR(lon, c.position ? c.position->second : 8.0, 1e-4) << c.text;
  }
}

TEST(AppCommonPosition, FreeWrappersWithoutAnApplicationObject) {
  // No application object exists here, so the free functions must fall back to degrees and
  // minutes.
  ASSERT_EQ(CAppCommon::Instance(), nullptr);
  std::string text;
  FormatLatitudeText(-12.999999, text);
  EXPECT_EQ(text, "13°00.000'S");
  FormatLongitudeText(181.0, text);
  EXPECT_EQ(text, "179°00.000'W");
  FormatPositionText(50.5, -1.25, text);
  EXPECT_EQ(text, "50°30.000'N, 1°15.000'W");
  double lat = 0.0;
  double lon = 0.0;
  ASSERT_TRUE(ParsePositionText("50 30N 1 15W", lat, lon));
  EXPECT_NEAR(lon, -1.25, 1e-9);
  {
    TestApp app;
    EXPECT_EQ(CAppCommon::Instance(), &app);
    // While a TestApp exists it is the instance the free functions use, so its code 8 applies;
    // once it is destroyed, Instance is null again.
    app.posn_format.value = 8;
    FormatLongitudeText(-181.0, text);
    EXPECT_EQ(text, "179.00000");
  }
  EXPECT_EQ(CAppCommon::Instance(), nullptr);
}

// A pane that records its updates and can act on the list from inside one.
class Pane : public CDataWnd {
 public:
  // Joins the application's pane list on construction and leaves it on destruction, matching what
  // real panes do with their window's lifetime.
  Pane(CAppCommon& app, std::vector<std::string>& log, std::string name)
      : app_(app), log_(log), name_(std::move(name)) {
    app_.AddDataWindow(this);
  }
  ~Pane() override { app_.RemoveDataWindow(this); }

  void Update(COstrelObject*, int hint) override {
    log_.push_back(name_ + ":" + std::to_string(hint));
    // Runs the test's hook after logging, so the hook can change the pane list in the middle of a
    // broadcast.
    if (on_update) on_update();
  }
  void DestroyWindow() override {
    log_.push_back(name_ + " destroyed");
    // Leaving the list here mirrors a pane whose window is destroyed. With leaves_on_destroy off,
    // the pane stays listed, which CloseAllDataWindows must survive.
    if (leaves_on_destroy) app_.RemoveDataWindow(this);
  }

  std::function<void()> on_update;
  bool leaves_on_destroy = true;

 private:
  CAppCommon& app_;
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(AppCommonDataPanes, BroadcastSurvivesPanesLeavingDuringIt) {
  TestApp app;
  std::vector<std::string> log;
  Pane a(app, log, "a");
  Pane b(app, log, "b");
  Pane c(app, log, "c");
  Pane d(app, log, "d");
  // a is listed already, so this adds no second entry and a is told only once.
  app.AddDataWindow(&a);  // once only
  // b leaves and takes c with it.
  b.on_update = [&] {
    app.RemoveDataWindow(&b);
    app.RemoveDataWindow(&c);
  };
  app.BroadcastToDataWindows(nullptr, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a:2", "b:2", "d:2"}));
  // Only the panes still listed after the broadcast remain, in their original order.
  EXPECT_EQ(app.data_windows(), (std::vector<CDataWnd*>{&a, &d}));
}

TEST(AppCommonDataPanes, CloseAllDestroysEveryPaneOnce) {
  TestApp app;
  std::vector<std::string> log;
  Pane a(app, log, "a");
  Pane b(app, log, "b");
  b.leaves_on_destroy = false;  // must not make the loop spin
  Pane c(app, log, "c");
  // b stays listed after its DestroyWindow. The expected log shows each pane destroyed exactly
  // once, and the list still ends empty.
  app.CloseAllDataWindows();
  EXPECT_EQ(log, (std::vector<std::string>{"a destroyed", "b destroyed", "c destroyed"}));
  EXPECT_TRUE(app.data_windows().empty());
}

TEST(AppCommonVariation, MagneticBearingsFollowTheModel) {
  vd::test::TempDir program;
  ASSERT_TRUE(vd::test::WriteDipoleModel(program.File("WMM_COF.txt"), -1410.8, 4545.4));
  TestApp app;
  app.program_folder = program.path();
  const int64_t t = 1767225600;  // 2026-01-01
  const std::optional<double> declination = GetMagneticDeclination(
      50.0, -1.0, 100.0, static_cast<double>(t), program.File("WMM_COF.txt"));
  ASSERT_TRUE(declination);

  // Magnetic bearings off: the position is only remembered.
  app.UpdateMagneticVariation(50.0, -1.0, t);
  // With magnetic bearings off, nothing is computed; only the position and time are stored, for
  // later use.
  EXPECT_EQ(app.magnetic_variation, 0.0f);
  EXPECT_EQ(app.last_variation_lat, 50.0);
  EXPECT_EQ(app.last_variation_time, t);

  // Switched on: recomputed where the position was.
  app.show_magnetic.value = 1;
  app.ResetCurrentPosition();
  // The variation is the negated declination, computed at the remembered position and time.
  EXPECT_FLOAT_EQ(app.magnetic_variation, static_cast<float>(-*declination));
  EXPECT_EQ(app.last_variation_lat, 50.0);
  EXPECT_EQ(app.last_variation_lon, -1.0);
  EXPECT_EQ(app.last_variation_time, t);

  // Less than a degree away: nothing changes.
  app.magnetic_variation = 4.0f;
  // 0.5² + 0.5² = 0.5 square degrees, below 1, so the stored variation and time stay as they were.
  app.UpdateMagneticVariation(50.5, -0.5, t + 60);
  EXPECT_EQ(app.magnetic_variation, 4.0f);
  EXPECT_EQ(app.last_variation_time, t);

  // No model: the old variation stays.
  app.program_folder = program.File("nowhere");
  // The model file is looked for in program_folder; without it, neither the variation nor the
  // remembered position changes.
  app.UpdateMagneticVariation(55.0, -1.0, t);
  EXPECT_EQ(app.magnetic_variation, 4.0f);
  EXPECT_EQ(app.last_variation_lat, 50.0);

  // Never had a position: resetting computes nothing.
  TestApp fresh;
  fresh.program_folder = program.path();
  fresh.show_magnetic.value = 1;
  // A fresh application has no remembered position, so resetting has nowhere to compute at.
  fresh.ResetCurrentPosition();
  EXPECT_EQ(fresh.magnetic_variation, 0.0f);
}

// The rule: with magnetic bearings on, a move of (dlat² + dlon²) of one square degree or more
// recomputes the variation there, a smaller one changes nothing. The moves are exact in binary.
TEST(AppCommonVariation, RecomputedFromOneDegreeMovedOn) {
  vd::test::TempDir program;
  ASSERT_TRUE(vd::test::WriteDipoleModel(program.File("WMM_COF.txt"), -1410.8, 4545.4));
  const int64_t t = 1767225600;  // 2026-01-01
  const struct {
    double dlat, dlon;
    bool recomputed;
  } moves[] = {
      {1.0, 0.0, true},     {0.0, -1.0, true},  {0.75, 0.75, true}, {1.5, 0.0, true},
      {-1.25, 1.25, true},  {0.5, 0.75, false}, {0.96875, 0.0, false}, {0.0, 0.0, false},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(::testing::Message() << m.dlat << " " << m.dlon);
    TestApp app;
    app.program_folder = program.path();
    app.show_magnetic.value = 1;
    // The first call has no earlier position to compare against, so it always computes and sets
    // the reference position for the move.
    app.UpdateMagneticVariation(50.0, -1.0, t);
    ASSERT_EQ(app.last_variation_lat, 50.0);
    app.UpdateMagneticVariation(50.0 + m.dlat, -1.0 + m.dlon, t + 60);
    const std::optional<double> there = GetMagneticDeclination(
        50.0 + m.dlat, -1.0 + m.dlon, 100.0, static_cast<double>(t + 60),
        program.File("WMM_COF.txt"));
    ASSERT_TRUE(there);
    EXPECT_EQ(app.last_variation_lat, m.recomputed ? 50.0 + m.dlat : 50.0);
    EXPECT_EQ(app.last_variation_lon, m.recomputed ? -1.0 + m.dlon : -1.0);
    EXPECT_EQ(app.last_variation_time, m.recomputed ? t + 60 : t);
    // The expected value is the declination at the new place and the new time, negated.
    if (m.recomputed) { EXPECT_FLOAT_EQ(app.magnetic_variation, static_cast<float>(-*there)); }
  }
}

TEST(AppCommonStartUp, FoldersFromThePlatform) {
  vd::test::TempDir home;
  EnvironmentOverride env;
  env.Set("HOME", home.path());
  env.Set("XDG_CONFIG_HOME", home.File(".config"));
  // No runtime folder: the temporary folder lies in the user's cache folder.
  env.Set("XDG_RUNTIME_DIR", home.File("no-runtime-folder"));
  env.Set("XDG_CACHE_HOME", home.File(".cache"));
  TestApp app;
  // Derives the program, data and temporary folders from the environment set above, and creates
  // the temporary folder.
  app.InitFolders();
  EXPECT_FALSE(app.program_folder.empty());
  EXPECT_EQ(app.data_folder, home.path() + "/Documents/Map Overlays");
  EXPECT_EQ(app.temp_folder, home.path() + "/.cache/Vardune/temp");
  EXPECT_TRUE(vd::os::IsDirectory(app.temp_folder));
}

TEST(AppCommonStartUp, ProfileValuesAndTheOlderEdition) {
  ProfileOverride profile;
  // Values are written to the profile before the TestApp exists, so BindProfileValues reads them.
  // Values absent from the profile get the defaults checked below.
  ASSERT_TRUE(vd::OpenAppProfile().SetInt(vd::kSettingsSection, "distance_units", 2));
  ASSERT_TRUE(vd::OpenAppProfile().SetInt(vd::kSettingsSection, "magnetic_variation", -90));
  {
    TestApp app;
    app.BindProfileValues();
    EXPECT_EQ(app.distance_units.value, CAppCommon::kKilometres);
    EXPECT_EQ(app.posn_format.value, 1);
    EXPECT_EQ(app.show_altitude.value, 1);
    EXPECT_EQ(app.show_magnetic.value, 0);
    // The stored -90 comes back as -1.5, a sixtieth of it.
    EXPECT_FLOAT_EQ(app.magnetic_variation, -1.5f);
    // Changed only in memory; the check after this block shows it reaching the profile when the
    // application object is destroyed.
    app.posn_format.value = 9;
  }
  // Written back when the application object goes.
  EXPECT_EQ(vd::OpenAppProfile().GetInt(vd::kSettingsSection, "posn_format"), 9);

  {
    TestApp app;
    CountingDoc doc;
    std::vector<std::string> told;
    Pane pane(app, told, "pane");
    // The setters store the value and write it to the profile even with no document, as the reads
    // of the profile below confirm.
    app.SetDistanceUnits(0);  // no document: stored all the same
    app.document = &doc;
    app.SetPositionFormat(5);
    app.SetDistanceUnits(3);  // not a unit: ignored
    app.SetPositionFormat(11);
    EXPECT_EQ(app.distance_units.value, 0);
    EXPECT_EQ(app.posn_format.value, 5);
    // Only SetPositionFormat(5) happened while the document was set; the invalid values 3 and 11
    // change nothing and tell no one.
    EXPECT_EQ(doc.hints, std::vector<int>{0});
    // Each change taken reaches the open data panes at once: of no object, anything changed.
    EXPECT_EQ(told, (std::vector<std::string>{"pane:0", "pane:0"}));
    // Tells every pane and the document once more, with hint 0, without changing any stored value.
    app.DisplaySettingsChanged();  // bearings magnetic, say
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(doc.hints, (std::vector<int>{0, 0}));
    EXPECT_EQ(vd::OpenAppProfile().GetInt(vd::kSettingsSection, "distance_units"), 0);
    EXPECT_EQ(vd::OpenAppProfile().GetInt(vd::kSettingsSection, "posn_format"), 5);
  }

  EnvironmentOverride env;
  // The older edition's profile is looked up under XDG_CONFIG_HOME, so pointing it at the test's
  // profile folder keeps the real one untouched.
  env.Set("XDG_CONFIG_HOME", profile.root());
  vd::os::ProfileStore legacy(CAppCommon::kLegacyProfileKey);
  ASSERT_TRUE(legacy.SetInt("chart_dirs", "n_dirs", 3));
  ASSERT_TRUE(legacy.SetString("chart_dirs", "dir00", "/charts"));
  // The readers return the stored value, or the given default when the value or its section is
  // missing.
  EXPECT_EQ(CAppCommon::ReadRegistryDword("chart_dirs", "n_dirs", 0), 3);
  EXPECT_EQ(CAppCommon::ReadRegistryDword("chart_dirs", "update", -4), -4);
  EXPECT_EQ(CAppCommon::ReadRegistryString("chart_dirs", "dir00", ""), "/charts");
  EXPECT_EQ(CAppCommon::ReadRegistryString("other", "dir00", "none"), "none");
}

// The settings start-up reads once the main window is there: the elevation file of the last run
// opens again and the defaults of new marks come from the profile, or are the built-in ones.
TEST(AppCommonStartUp, CommonSettingsOpenTheElevationFileAndReadMarkDefaults) {
  ProfileOverride profile;
  vd::test::TempDir dir;
  {
    TestApp app;
    app.program_folder = dir.path();
    // Set to -1 first so the checks below prove LoadCommonSettings wrote the built-in defaults and
    // did not just leave the constructor's values.
    app.default_mark_symbol = app.default_route_point_symbol = -1;
    app.default_mark_colour = app.default_route_point_colour = -1;
    app.LoadCommonSettings();
    // With no elevation file saved in the profile and none in the program folder, nothing opens.
    EXPECT_EQ(app.GetElevationFile(), nullptr);  // no program folder + "/elevation.qed"
    EXPECT_EQ(app.default_mark_symbol, 10);
    EXPECT_EQ(app.default_route_point_symbol, 0);
    EXPECT_EQ(app.default_mark_colour, 255);
    EXPECT_EQ(app.default_route_point_colour, 0xff0000);
  }
  const vd::test::QedFixture grid;
  ASSERT_TRUE(vd::test::WriteQedFile(dir.File("elevation.qed"), grid));
  {
    TestApp app;
    app.program_folder = dir.path();
    // The profile still names no file, so the elevation file in the program folder is opened.
    app.LoadCommonSettings();
    ASSERT_NE(app.GetElevationFile(), nullptr) << "the program folder's elevation file";
  }
  const std::string hills = dir.File("hills.qed");
  ASSERT_TRUE(vd::test::WriteQedFile(hills, grid));
  vd::os::ProfileStore store = vd::OpenAppProfile();
  ASSERT_TRUE(store.SetString(vd::kSettingsSection, "qedfile", hills));
  ASSERT_TRUE(store.SetInt(vd::kSettingsSection, "def_mark", 3));
  ASSERT_TRUE(store.SetInt(vd::kSettingsSection, "def_wp", 7));
  ASSERT_TRUE(store.SetInt(vd::kSettingsSection, "def_mark_color", 0x00ff00));
  ASSERT_TRUE(store.SetInt(vd::kSettingsSection, "def_wp_color", 0x123456));
  TestApp app;
  // The program folder has no elevation file, so the file that opens can only come from the path
  // saved in the profile.
  app.program_folder = "/nonexistent";
  app.LoadCommonSettings();
  ASSERT_NE(app.GetElevationFile(), nullptr);
  EXPECT_EQ(app.GetElevationFile()->path(), hills);
  EXPECT_EQ(app.default_mark_symbol, 3);
  EXPECT_EQ(app.default_route_point_symbol, 7);
  EXPECT_EQ(app.default_mark_colour, 0x00ff00);
  EXPECT_EQ(app.default_route_point_colour, 0x123456);
}

}  // namespace

// The application's one elevation file: none at start, one opened by path (the ".qed" beside
// any named file) and remembered for the next start, the old one kept when a path names nothing.
TEST(AppCommonElevation, OpensRemembersAndKeepsTheElevationFile) {
  vd::test::TempDir dir;
  // Points the profile at this test's folder, so the path remembered below lands there and the
  // next run can read it back.
  vd::SetProfileLocation(vd::kDefaultProfileKey, dir.path());
  TestApp app;
  EXPECT_EQ(app.GetElevationFile(), nullptr);

  const vd::test::QedFixture grid;
  const std::string qed = dir.File("hills.qed");
  ASSERT_TRUE(vd::test::WriteQedFile(qed, grid));
  // A path to a chart opens the ".qed" file of the same name beside it, and that .qed path is the
  // one saved in the profile.
  ASSERT_TRUE(app.OpenElevationFile(dir.File("hills.qct")));  // the chart's elevation file
  ASSERT_NE(app.GetElevationFile(), nullptr);
  const GeoPoint at = vd::test::QedSamplePosition(grid, 2, 3);
  EXPECT_NEAR(app.GetElevationFile()->GetHeight(at.lat, at.lon), grid.height(2, 3), 1e-3);
  EXPECT_EQ(vd::OpenAppProfile().GetString(vd::kSettingsSection, "qedfile"), qed);

  // A path naming no file returns false and leaves the file that is already open in place.
  EXPECT_FALSE(app.OpenElevationFile(dir.File("missing.qed")));
  EXPECT_NE(app.GetElevationFile(), nullptr);  // the open file stays

  TestApp next_run;
  // A new application object opens the path saved in the profile, the way a later run of the
  // program would.
  next_run.offline_data().OpenSavedElevationFile(dir.path());
  EXPECT_NE(next_run.GetElevationFile(), nullptr);
}
