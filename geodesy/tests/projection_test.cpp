/*
 * Tests how coordinate systems are read and applied: the WKT reader and its tree queries, .prj
 * files beside a shapefile, the splitting and vetting of PROJ arguments, the CProjection setters,
 * and the NAD27 grid shift. Most tests build WKT with Projcs from the shared GEOGCS strings and
 * parameter lists. They write it through the PrjFiles fixture into a temporary folder. Then
 * ExpectSameForward checks that the result projects a few points like a CProjection set up another
 * way. A refused input is judged both by its error text and by the system the CProjection holds
 * afterwards. The Nad27Shift tests write a small grid into a test program folder, and each test
 * makes its own folder, because a loaded grid stays loaded until the folders change.
 */
#include "geodesy/projection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "geodesy/nad27_shift.h"
#include "geodesy/proj_adapter.h"
#include "geodesy/tests/nad27_test_grid.h"
#include "platform/os/files.h"
#include "tests/temp_dir.h"
#include "geodesy/tests/test_values.h"

namespace {

using vd::test::kNaN;
using vd::test::kInf;

// GRS 1980 system, the default for Projcs; cut to its first 40 characters it ends just after the
// opening quote of the datum name, which gives the unclosed-quote case.
const char kGeogcs83[] =
    R"(GEOGCS["GCS_North_American_1983",DATUM["D_North_American_1983",)"
    R"(SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],)"
    R"(UNIT["Degree",0.0174532925199433]])";
// Clarke 1866 system; with the Transverse Mercator parameters it must project like +ellps=clrk66.
const char kGeogcs27[] =
    R"(GEOGCS["GCS_North_American_1927",DATUM["D_North_American_1927",)"
    R"(SPHEROID["Clarke_1866",6378206.4,294.9786982]],PRIMEM["Greenwich",0.0],)"
    R"(UNIT["Degree",0.0174532925199433]])";

// PROJCS[...] with the projection, the parameters as written (`PARAMETER["a",1],...`) and
// the unit.
std::string Projcs(const std::string& projection, const std::string& params,
                   const char* geogcs = kGeogcs83,
                   const std::string& unit = R"(UNIT["Meter",1.0])") {
  // Parameters are pasted in as given, so the caller writes the commas between them;
  // Projcs("Albers", kAlbersParams) gives
  // PROJCS["test",GEOGCS[...],PROJECTION["Albers"],PARAMETER[...],...,UNIT["Meter",1.0]].
  return R"(PROJCS["test",)" + std::string(geogcs) + R"(,PROJECTION[")" + projection + R"("],)" +
         params + "," + unit + "]";
}

// Names neither Latitude_Of_Origin nor Central_Parallel, so it is expected to reach PROJ with
// +lat_0=0; dropping its last parameter gives the missing Standard_Parallel_2 case.
const char kAlbersParams[] =
    R"(PARAMETER["False_Easting",0.0],PARAMETER["False_Northing",0.0],)"
    R"(PARAMETER["Central_Meridian",-96.0],PARAMETER["Standard_Parallel_1",29.5],)"
    R"(PARAMETER["Standard_Parallel_2",45.5])";

// Central meridian -99 is UTM zone 14's (14 × 6 − 183 = −99), and with scale 0.9996 and false
// easting 500000 it must match +proj=utm +zone=14; refusal cases edit single values of it by text
// replacement.
const char kTmParams[] =
    R"(PARAMETER["False_Easting",500000.0],PARAMETER["False_Northing",0.0],)"
    R"(PARAMETER["Central_Meridian",-99.0],PARAMETER["Scale_Factor",0.9996],)"
    R"(PARAMETER["Latitude_Of_Origin",0.0])";

// Each test gets its own temporary folder; cases that reuse a name overwrite the earlier file.
class PrjFiles : public ::testing::Test {
 protected:
  // Writes name.prj and returns the path of the shapefile beside it.
  std::string Shape(const std::string& prj_text, const std::string& name = "shape") {
    // Only the .prj is written, and LoadPrj is handed the .shp path and must find the .prj from
    // it; binary mode keeps zero bytes and carriage returns as given.
    std::ofstream(dir_.File(name + ".prj"), std::ios::binary) << prj_text;
    return dir_.File(name + ".shp");
  }

  vd::test::TempDir dir_;
};

struct XY {
  double x = 0, y = 0;
};

// A failed Forward is recorded with the point but does not stop the test, so the zero coordinates
// still reach the caller's checks.
XY Fwd(const CProjection& p, double lat, double lon) {
  XY r;
  EXPECT_TRUE(p.Forward(lat, lon, r.x, r.y)) << lat << " " << lon;
  return r;
}

// Same coordinates to 0.01 mm (a false origin written in whole micrometres may differ by 1e-6
// of a unit).
void ExpectSameForward(const CProjection& a, const CProjection& b, double lat, double lon) {
  XY ra = Fwd(a, lat, lon), rb = Fwd(b, lat, lon);
  EXPECT_NEAR(ra.x, rb.x, 1e-5);
  EXPECT_NEAR(ra.y, rb.y, 1e-5);
}

TEST(WktReader, ParsesNodesAndMarksFaults) {
  struct Case {
    std::string text;
    int32_t kind;
    std::string root_text;
    size_t children;
  };
  // Faults come back as a word node whose text names them; an unclosed list keeps its name with
  // "(no closing bracket)" added and keeps the children read so far; empty separators still count
  // as children (A[,,] has 3); a zero byte inside quotes stays part of the string, so A keeps both
  // children.
  const Case cases[] = {
      {R"( PROJCS["x", GEOGCS["g"] ,UNIT["m",1]] )", WktNode::kList, "PROJCS", 3},
      {R"("no end)", WktNode::kWord, "Unbalanced quote", 0},
      {R"(A["a",1)", WktNode::kList, "A (no closing bracket)", 2},
      {"A[,,]", WktNode::kList, "A", 3},
      {"1.5E+07", WktNode::kNumber, "1.5E+07", 0},
      {"1e999", WktNode::kWord, "Bad number", 0},
      {"-", WktNode::kWord, "Bad number", 0},
      {"1-2", WktNode::kWord, "Bad number", 0},
      {"", WktNode::kWord, "", 0},
      {"#%&", WktNode::kWord, "", 0},
      {std::string("A[\"x\0y\",2]", 10), WktNode::kList, "A", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t pos = 0;
    WktNode root = ParseWkt(c.text, pos);
    EXPECT_EQ(root.kind, c.kind);
    EXPECT_EQ(root.text, c.root_text);
    EXPECT_EQ(root.children.size(), c.children);
    // For every case the reader stops at or before the end of the text.
    EXPECT_LE(pos, c.text.size());
  }

  size_t pos = 0;
  // A signed number with an exponent: -12.5e2 reads as -1250, and pos is left after the blank that
  // follows it.
  WktNode number = ParseWkt("-12.5e2 ,", pos);
  EXPECT_EQ(number.value, -1250.0);
  EXPECT_EQ(pos, 8u);  // past the blank, at the comma

  // Brackets nested far deeper than any real file: the parse stops without exhausting the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "A[";
  pos = 0;
  WktNode root = ParseWkt(deep, pos);
  EXPECT_EQ(root.text, "A (no closing bracket)");
  // All 200000 characters are consumed, so the reader neither fails early nor recurses once per
  // bracket to the end.
  EXPECT_EQ(pos, deep.size());
}

TEST(WktReader, TreeQueriesIgnoreCase) {
  const std::string text = Projcs("Albers", kAlbersParams);
  size_t pos = 0;
  WktNode root = ParseWkt(text, pos);
  double v = 0;
  // Parameter finds a PARAMETER node by name, ignoring case, and writes its value; a name that is
  // not there returns false.
  EXPECT_TRUE(root.Parameter("central_MERIDIAN", v));
  EXPECT_EQ(v, -96.0);
  EXPECT_FALSE(root.Parameter("Scale_Factor", v));
  // Find searches below the root at any depth and returns the first match in text order, as the
  // UNIT check shows; Child looks only at direct children.
  ASSERT_NE(root.Find("spheroid"), nullptr);
  EXPECT_EQ(*root.Find("spheroid")->String(), "GRS_1980");
  EXPECT_EQ(root.Child("SPHEROID"), nullptr);  // not a direct child
  EXPECT_EQ(*root.Child("projection")->String(), "Albers");
  EXPECT_EQ(root.Find("UNIT")->children[1].value, 0.0174532925199433);  // the GEOGCS's, first
}

TEST_F(PrjFiles, GeographicRootGivesLatLon) {
  CProjection p;
  // A UTM zone is set first, so the check shows that a GEOGCS file replaces it and that the
  // forward result is longitude as x and latitude as y, unchanged.
  ASSERT_TRUE(p.SetUtmZone(14));
  ASSERT_TRUE(p.LoadPrj(Shape(kGeogcs83)));
  XY r = Fwd(p, 31.25, -97.5);
  EXPECT_EQ(r.x, -97.5);
  EXPECT_EQ(r.y, 31.25);
}

// Each file is refused with its path and why, the line of a fault in its text included, and
// the system set before stays.
TEST_F(PrjFiles, BadFilesAreRefusedWithWhyAndKeepTheCurrentSystem) {
  const std::string albers_without_sp2 =
      R"(PARAMETER["False_Easting",0.0],PARAMETER["False_Northing",0.0],)"
      R"(PARAMETER["Central_Meridian",-96.0],PARAMETER["Standard_Parallel_1",29.5])";
  const std::string tm = kTmParams;
  // Replaces the first occurrence of from in the TM parameters and wraps them in a PROJCS; from
  // must occur, since replace throws std::out_of_range at npos.
  auto tm_with = [&](const std::string& from, const std::string& to) {
    std::string s = tm;
    s.replace(s.find(from), from.size(), to);
    return Projcs("Transverse_Mercator", s);
  };
  const std::string full = Projcs("Albers", kAlbersParams);
  std::string deep = "PROJCS[\"x\",\n";
  for (int i = 0; i < 40; ++i) deep += "A[";
  std::string full_on_lines = full;
  for (size_t at = full_on_lines.find("],"); at != std::string::npos;
       at = full_on_lines.find("],", at + 3)) {
    full_on_lines.insert(at + 2, "\n");
  }
  // The path prefix is common to every case, and only faults found while reading the text carry
  // "line N:". In "file cut short" the text ends inside the value 45.5. In "huge false easting in
  // a huge unit" the 500000 units of 1e5 m give 5e10 m, so the range is checked in metres.
  const struct {
    const char* what;
    std::string text;
    std::string why;
  } cases[] = {
      {"binary garbage", std::string("\x00\xff\x13PROJCS\x80[[", 11),
       "it does not start with PROJCS[ or GEOGCS["},
      {"empty file", "", "it is empty"},
      {"blanks only", " \r\n\t", "it is empty"},
      {"PROJCS without PROJECTION", R"(PROJCS["x",UNIT["Meter",1.0]])", "PROJCS names no PROJECTION"},
      {"missing Standard_Parallel_2", Projcs("Albers", albers_without_sp2),
       "the parameter Standard_Parallel_2 is missing or not a number"},
      {"unknown projection", Projcs("Lambert_Conformal_Conic", kAlbersParams),
       "the projection \"Lambert_Conformal_Conic\" is not known (Albers and Transverse_Mercator "
       "are)"},
      {"file cut short", full.substr(0, full.find("Standard_Parallel_2") + 24),
       "line 1: the text ends before the closing bracket of PROJCS"},
      {"no end: only the last bracket missing", full.substr(0, full.size() - 1),
       "line 1: the text ends before the closing bracket of PROJCS"},
      {"a geographic system without its end", std::string(kGeogcs83).substr(0, 40),
       "line 1: a quoted text has no closing quote"},
      {"deep nesting", deep, "line 2: brackets are nested deeper than 32 levels"},
      {"a stray character on a later line",
       full_on_lines.substr(0, full_on_lines.rfind("UNIT")) + "#",
       "line 10: \"#\" stands where a comma or the closing bracket of PROJCS belongs"},
      {"huge false easting", tm_with("500000.0", "1e300"),
       "the parameter False_Easting of 1e+300 is outside -1e+08 to 1e+08"},
      {"false easting beyond a double", tm_with("500000.0", "1e999"),
       "line 1: \"1e999\" is not a number"},
      {"scale factor 0", tm_with("0.9996", "0"), "the parameter Scale_Factor is 0"},
      {"negative scale factor", tm_with("0.9996", "-0.9996"),
       "the parameter Scale_Factor of -0.9996 is outside 0 to 10"},
      {"latitude beyond the pole",
       tm_with(R"("Latitude_Of_Origin",0.0)", R"("Latitude_Of_Origin",95)"),
       "the parameter Latitude_Of_Origin of 95 is outside -90 to 90"},
      {"meridian not a number", tm_with("-99.0", "nan"),
       "the parameter Central_Meridian is missing or not a number"},
      {"unit of 0", Projcs("Transverse_Mercator", tm, kGeogcs83, R"(UNIT["Foot",0])"),
       "its UNIT of 0 metres is outside 1e-06 to 1e+06"},
      {"unit without factor", Projcs("Transverse_Mercator", tm, kGeogcs83, R"(UNIT["Foot"])"),
       "its UNIT gives no length in metres"},
      {"huge false easting in a huge unit",
       Projcs("Transverse_Mercator", tm, kGeogcs83, R"(UNIT["Big",1e5])"),
       "the parameter False_Easting of 5e+10 is outside -1e+08 to 1e+08"},
      {"longer than any system", full + std::string(10000, ' '),
       "it is longer than the 10000 bytes a coordinate system takes"},
  };
  // The reference for every case: after each refusal p must still project like zone 14.
  CProjection utm;
  ASSERT_TRUE(utm.SetUtmZone(14));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CProjection p;
    ASSERT_TRUE(p.SetUtmZone(14));
    std::string error;
    EXPECT_FALSE(p.LoadPrj(Shape(c.text), &error));
    EXPECT_EQ(error, "The projection file " + dir_.File("shape.prj") + " can't be used:\n" + c.why);
    // 31N 98W must still match zone 14, showing the refused file left the earlier system in place.
    ExpectSameForward(p, utm, 31.0, -98.0);
  }
  // No file is no fault: the caller asks for the system.
  CProjection p;
  std::string error = "left over";
  // The error is cleared to empty, not left as it was.
  EXPECT_FALSE(p.LoadPrj(dir_.File("missing.shp"), &error));
  EXPECT_EQ(error, "");
  // A named pipe is refused without waiting for a writer.
  const std::string fifo = dir_.File("pipe.prj");
  // mkfifo makes a pipe with no writer, and a blocking open for reading would wait for one; the
  // expected text shows it is refused by its file type instead.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(p.LoadPrj(dir_.File("pipe.shp"), &error));
  EXPECT_EQ(error, "The projection file " + fifo + " can't be used:\nit is not a regular file");
}

TEST_F(PrjFiles, ParametersReachProj) {
  // Each .prj against the PROJ parameters it stands for.
  const std::string no_central_parallel = Projcs("Albers", kAlbersParams);
  const std::string with_alias =
      Projcs("Albers", std::string(kAlbersParams) + R"(,PARAMETER["Latitude_Of_Origin",37.5])");
  const std::string with_central_parallel =
      Projcs("Albers", std::string(kAlbersParams) + R"(,PARAMETER["Central_Parallel",37.5])");
  // Shared PROJ text for the Albers cases; each case appends the +lat_0 it expects.
  const std::string albers = "+proj=aea +lat_1=29.5 +lat_2=45.5 +lon_0=-96 +ellps=GRS80";
  const struct {
    const char* what;
    std::string prj;
    std::string proj;
  } cases[] = {
      {"Albers without a central parallel", no_central_parallel, albers + " +lat_0=0"},
      {"Albers Latitude_Of_Origin", with_alias, albers + " +lat_0=37.5"},
      {"Albers Central_Parallel", with_central_parallel, albers + " +lat_0=37.5"},
      {"Clarke 1866", Projcs("Transverse_Mercator", kTmParams, kGeogcs27),
       "+proj=utm +zone=14 +ellps=clrk66"},
      {"GRS 1980", Projcs("Transverse_Mercator", kTmParams), "+proj=utm +zone=14 +ellps=GRS80"},
      {"US survey feet", Projcs("Transverse_Mercator", kTmParams, kGeogcs83,
                                R"(UNIT["Foot_US",0.3048006096012192])"),
       "+proj=tmerc +lon_0=-99 +k_0=0.9996 +x_0=152400.3048006096 +ellps=GRS80 +units=us-ft"},
  };
  // In the US survey feet case the false easting of 500000 feet is given to PROJ in metres, 500000
  // × 0.3048006096012192 = 152400.3048006096, and +units=us-ft makes both sides answer in feet.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CProjection from_prj, from_proj;
    ASSERT_TRUE(from_prj.LoadPrj(Shape(c.prj)));
    ASSERT_TRUE(from_proj.SetFromProjString(c.proj));
    // Three points in both hemispheres and on either side of the central meridians.
    for (auto [lat, lon] : {std::pair{31.0, -98.0}, {47.0, -91.0}, {-10.0, -105.0}}) {
      ExpectSameForward(from_prj, from_proj, lat, lon);
    }
  }
}

TEST(ProjArguments, SplitAtBlanksPlusAndLineEnds) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(vd::geo::SplitProjArguments("+proj=utm +zone=30 +ellps=WGS84"),
            (Args{"proj=utm", "zone=30", "ellps=WGS84"}));
  // The leading '+' is optional, runs of '+', blanks, tabs and CR/LF all separate arguments, and
  // empty pieces are dropped.
  EXPECT_EQ(vd::geo::SplitProjArguments("\r\n proj=tmerc\t+k=1++x_0=5\r\n"),
            (Args{"proj=tmerc", "k=1", "x_0=5"}));
  EXPECT_TRUE(vd::geo::SplitProjArguments(" + \n").empty());
  // Notes run from '#' to the end of their line only.
  EXPECT_EQ(vd::geo::SplitProjArguments("# zone 31\n+proj=utm#a note\r\n+zone=31 # #\n+ellps=WGS84"),
            (Args{"proj=utm", "zone=31", "ellps=WGS84"}));
  // A note that begins the only line removes every argument on it.
  EXPECT_TRUE(vd::geo::SplitProjArguments("# +proj=utm +zone=31").empty());
}

// Every argument reaches PROJ as the parameter it is, or the list is refused: PROJ reads the
// joined list as one text, so a '#' or a zero byte would end it there, and text it can't read
// as parameters sends it searching its database for a name.
TEST(ProjArguments, ListsReadAsSomethingElseAreRefused) {
  using Args = std::vector<std::string>;
  const struct {
    const char* what;
    Args args;
    bool taken;
  } cases[] = {
      {"zone 31", {"proj=utm", "zone=31", "ellps=WGS84", "no_defs"}, true},
      {"zone 31 on a datum", {"proj=utm", "zone=31", "datum=WGS84"}, true},
      {"a '#' alone", {"proj=utm", "#", "zone=31", "ellps=WGS84"}, false},
      {"a '#' in a value", {"proj=utm", "ellps=WGS84#", "zone=31"}, false},
      {"a '#' on the datum route", {"proj=utm", "datum=WGS84", "#", "zone=31"}, false},
      {"a zero byte", {"proj=utm", std::string("zone=31\0x", 9), "ellps=WGS84"}, false},
      {"a key without its value", {"proj=utm", "zone=", "ellps=WGS84"}, false},
      {"a value ending in '='", {"x=ainit=", "proj=utm", "zone=31"}, false},
      {"a key of other characters", {"'R,init=x", "proj=utm", "zone=31"}, false},
      {"a key starting with a digit", {"proj=utm", "0zone=31"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused list gives a null operation.
    auto op = vd::geo::ProjOperation::CreateProjection(c.args);
    EXPECT_EQ(op != nullptr, c.taken);
    if (!op || !c.taken) continue;
    double x, y;
    // This Forward takes longitude first: zone 31's central meridian is 31 × 6 − 183 = 3, so the
    // easting is exactly the false easting, 500000.
    ASSERT_TRUE(op->Forward(3.0, 50.0, x, y));  // on zone 31's central meridian
    EXPECT_NEAR(x, 500000.0, 1e-6);
    EXPECT_NEAR(y, 5538630.703, 1e-3);
  }
}

TEST(Projection, SettersReportRefusalAndLeaveNoTarget) {
  vd::test::TempDir dir;
  const std::string good = dir.File("good.dat");
  // Arguments split over two lines.
  std::ofstream(good) << "+proj=utm +zone=30\n+ellps=WGS84\n";
  const std::string noted = dir.File("noted.dat");
  // Notes at a line start, mid-line and as the last character, with the zone on its own line after
  // a note.
  std::ofstream(noted) << "# UTM zone 30 # on WGS84\n+proj=utm +ellps=WGS84 # the zone:\n+zone=30\n#";

  // After a refusal the system is geographic, except for a file that cannot be read, which
  // changes nothing.
  enum Outcome { kGeographic, kUnchanged, kWgs84Zone30 };
  struct Case {
    const char* what;
    std::function<bool(CProjection&)> set;
    Outcome outcome;
  };
  const Case cases[] = {
      {"zone 0", [](CProjection& p) { return p.SetUtmZone(0); }, kGeographic},
      {"zone 61", [](CProjection& p) { return p.SetUtmZone(61); }, kGeographic},
      {"empty text", [](CProjection& p) { return p.SetFromProjString(""); }, kGeographic},
      {"unknown projection", [](CProjection& p) { return p.SetFromProjString("+proj=nonesuch"); },
       kGeographic},
      {"bad parameter", [](CProjection& p) { return p.SetFromProjString("+proj=utm +zone=x"); },
       kGeographic},
      // Text that names no projection is not looked up as a name in PROJ's database.
      {"a name, no projection",
       [](CProjection& p) { return p.SetFromProjString("UTM zone 30N"); }, kGeographic},
      {"parameters, no projection",
       [](CProjection& p) { return p.SetFromProjString("+zone=30 +ellps=WGS84"); }, kGeographic},
      {"datum, no projection",
       [](CProjection& p) { return p.SetFromProjString("+zone=30 +datum=WGS84"); }, kGeographic},
      {"projection named last",
       [](CProjection& p) { return p.SetFromProjString("+zone=30 +ellps=WGS84 +proj=utm"); },
       kWgs84Zone30},
      {"missing file", [&](CProjection& p) { return p.LoadProjFile(dir.File("none.dat")); },
       kUnchanged},
      {"good file", [&](CProjection& p) { return p.LoadProjFile(good); }, kWgs84Zone30},
      {"good file with notes", [&](CProjection& p) { return p.LoadProjFile(noted); },
       kWgs84Zone30},
      {"a key without its value",
       [](CProjection& p) { return p.SetFromProjString("+proj=utm +zone= +ellps=WGS84"); },
       kGeographic},
  };
  // References for the two outcomes that are not geographic, compared at 51N 1W: a missing file
  // must leave p's NAD27 zone 14 system projecting like clarke_zone_14 there.
  CProjection clarke_zone_14, wgs84_zone_30;
  ASSERT_TRUE(clarke_zone_14.SetFromProjString("+proj=utm +zone=14 +ellps=clrk66"));
  ASSERT_TRUE(wgs84_zone_30.SetFromProjString("+proj=utm +zone=30 +ellps=WGS84"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CProjection p;
    // Each case starts from a datum and a zone, so the geographic outcome shows that a refusal
    // clears both.
    ASSERT_TRUE(p.SetDatumName("NAD27"));
    ASSERT_TRUE(p.SetUtmZone(14));
    // Only the cases that end on WGS84 zone 30 return true; a missing file returns false although
    // nothing changes.
    EXPECT_EQ(c.set(p), c.outcome == kWgs84Zone30);
    if (c.outcome == kGeographic) {
      // Geographic means longitude and latitude come back exactly, as x and y.
      XY r = Fwd(p, 51.0, -1.0);
      EXPECT_EQ(r.x, -1.0);
      EXPECT_EQ(r.y, 51.0);
    } else {
      ExpectSameForward(p, c.outcome == kUnchanged ? clarke_zone_14 : wgs84_zone_30, 51.0, -1.0);
    }
  }
}

TEST(Projection, GeographicParametersGiveDegrees) {
  for (const char* text : {"+proj=latlong +ellps=GRS80", "+proj=latlong +datum=WGS84"}) {
    SCOPED_TRACE(text);
    CProjection p;
    ASSERT_TRUE(p.SetFromProjString(text));
    XY r = Fwd(p, 51.5, -1.25);
    EXPECT_NEAR(r.x, -1.25, 1e-9);
    EXPECT_NEAR(r.y, 51.5, 1e-9);
    double lat, lon;
    // Inverse takes x then y, that is longitude then latitude, and returns latitude then
    // longitude.
    ASSERT_TRUE(p.Inverse(-1.25, 51.5, lat, lon));
    EXPECT_NEAR(lat, 51.5, 1e-9);
    EXPECT_NEAR(lon, -1.25, 1e-9);
  }
}

TEST(Projection, NewSystemReplacesTheGrid) {
  CProjection p, utm;
  // Switching from the SetOsgbGrid system to a UTM zone or to plain latitude and longitude must
  // drop the grid entirely.
  ASSERT_TRUE(p.SetOsgbGrid());
  ASSERT_TRUE(p.SetUtmZone(30));
  ASSERT_TRUE(utm.SetUtmZone(30));
  ExpectSameForward(p, utm, 52.0, -1.5);
  ASSERT_TRUE(p.SetOsgbGrid());
  ASSERT_TRUE(p.SetLatLong());
  XY r = Fwd(p, 52.0, -1.5);
  EXPECT_EQ(r.x, -1.5);
  EXPECT_EQ(r.y, 52.0);
}

TEST(Projection, NonFiniteInputFails) {
  CProjection geographic, utm, nad27;
  ASSERT_TRUE(utm.SetUtmZone(14));
  ASSERT_TRUE(nad27.SetDatumName("NAD27"));
  // A geographic system, a projected zone and a datum with a shift, each with NaN or infinity in
  // either argument, for both Forward and Inverse.
  for (CProjection* p : {&geographic, &utm, &nad27}) {
    for (auto [a, b] : {std::pair{kNaN, 10.0}, {10.0, kNaN}, {kInf, 10.0}, {10.0, -kInf}}) {
      double x = 1, y = 1;
      EXPECT_FALSE(p->Forward(a, b, x, y));
      EXPECT_FALSE(p->Inverse(a, b, x, y));
    }
  }
  double x, y;
  // Finite values far beyond any northing a zone reaches also make the inverse fail.
  EXPECT_FALSE(utm.Inverse(1e300, 1e300, x, y));
}

class Nad27Shift : public ::testing::Test {
 protected:
  // GetNad27Shift gives degrees and TestNad27Shift gives arc seconds, so shifts are compared in
  // seconds; 0.001 degrees is 3.6 seconds.
  static double Seconds(double degrees) { return degrees * 3600.0; }
  void WriteGrid(const vd::test::TestProgramFolder& folder, const vd::test::Ntv2Grid& grid) {
    // The grid is written under the name conus in the program folder's PROJ folder.
    ASSERT_TRUE(vd::test::WriteNtv2Grid(folder.proj_folder() + "/conus", grid));
  }
  void ExpectKnownShift(double lat, double lon) {
    double dlat, dlon, north, east;
    ASSERT_TRUE(GetNad27Shift(lat, lon, dlat, dlon)) << lat << " " << lon;
    vd::test::TestNad27Shift(lat, lon, north, east);
    EXPECT_NEAR(Seconds(dlat), north, 1e-5);
    EXPECT_NEAR(Seconds(dlon), east, 1e-5);
  }
  static void ExpectNoShift(double lat, double lon) {
    // The outputs start at 1 to show that a point without a shift has them set to zero, not left
    // as they were.
    double dlat = 1, dlon = 1;
    EXPECT_FALSE(GetNad27Shift(lat, lon, dlat, dlon)) << lat << " " << lon;
    EXPECT_EQ(dlat, 0.0);
    EXPECT_EQ(dlon, 0.0);
  }
};

TEST_F(Nad27Shift, NoGridAnywhereGivesNoShift) {
  vd::test::TestProgramFolder folder;
  // With no grid the lookup fails and the projection goes on without a shift, so "NAD 1927" (with
  // a blank) in geographic form gives the input back.
  ExpectNoShift(32.0, -98.0);
  CProjection p;
  ASSERT_TRUE(p.SetDatumName("NAD 1927"));
  XY r = Fwd(p, 32.0, -98.0);
  EXPECT_EQ(r.x, -98.0);
  EXPECT_EQ(r.y, 32.0);
}

TEST_F(Nad27Shift, GridGivesKnownShiftsInsideOnly) {
  vd::test::TestProgramFolder folder;
  WriteGrid(folder, vd::test::TestNad27Grid());
  // The grid's corners (30N 100W and 34N 96W) and inner points shift; just outside each edge, in
  // the other hemisphere and at NaN there is none.
  for (auto [lat, lon] : {std::pair{30.0, -100.0}, {34.0, -96.0}, {31.3, -97.7}, {33.9, -99.9}})
    ExpectKnownShift(lat, lon);
  for (auto [lat, lon] : {std::pair{29.9, -98.0}, {34.1, -98.0}, {32.0, -100.1}, {32.0, -95.9},
                          {-32.0, 98.0}, {kNaN, -98.0}})
    ExpectNoShift(lat, lon);

  // Outside the grid the projection goes on without a shift.
  CProjection nad27, clarke;
  ASSERT_TRUE(nad27.SetDatumName("NAD27"));
  ASSERT_TRUE(nad27.SetUtmZone(14));
  ASSERT_TRUE(clarke.SetFromProjString("+proj=utm +zone=14 +ellps=clrk66"));
  // 35N is north of the grid's 34N edge.
  ExpectSameForward(nad27, clarke, 35.0, -98.0);
  // Inside it moves the point by the shift.
  XY shifted = Fwd(nad27, 32.0, -98.0), plain = Fwd(clarke, 32.0, -98.0);
  // At 32N 98W the shift moves the projected point by more than 20 m.
  EXPECT_GT(std::hypot(shifted.x - plain.x, shifted.y - plain.y), 20.0);
}

TEST_F(Nad27Shift, GridsStayLoadedUntilTheFoldersChange) {
  vd::test::TestProgramFolder folder;
  WriteGrid(folder, vd::test::TestNad27Grid());
  ExpectKnownShift(32.0, -98.0);
  // With the file gone, only the grid already loaded can answer: points it does not cover
  // must not have dropped it.
  ASSERT_TRUE(vd::os::RemoveFile(folder.proj_folder() + "/conus"));
  ExpectNoShift(45.0, -98.0);
  ExpectNoShift(21.0, -157.0);
  // 31N 97W lies in the grid already loaded, which still answers after its file is gone.
  ExpectKnownShift(31.0, -97.0);

  // Another program folder: its grids are looked for afresh.
  vd::test::TestProgramFolder other;
  vd::test::Ntv2Grid constant = vd::test::TestNad27Grid();
  constant.shift = [](double, double, double& north, double& east) {
    north = 2.0;
    east = 3.0;
  };
  WriteGrid(other, constant);
  double dlat, dlon;
  ASSERT_TRUE(GetNad27Shift(32.0, -98.0, dlat, dlon));
  EXPECT_NEAR(Seconds(dlat), 2.0, 1e-5);
  EXPECT_NEAR(Seconds(dlon), 3.0, 1e-5);
}

}  // namespace
