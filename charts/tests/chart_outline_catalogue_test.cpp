/*
 * Tests how a chart file's header is read into a CChartOutline record, how ChartCatalogue keeps
 * those records, and how map-type and sort settings are saved and loaded. Fixture charts are
 * written with WriteChartFixture, and some are then damaged by overwriting 32-bit fields in place
 * through vd::os::File. A damaged file must fail ReadHeader, leave scale at 0, and add nothing to
 * a catalogue. The catalogue lists records by ascending scale and finds them by path.
 * MapTypeSettingsTest points XDG_CONFIG_HOME at its own temporary folder. In TearDown it restores
 * the settings objects and the environment, because these settings outlive each test.
 */
#include "charts/chart_outline_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "tests/chart_fixture.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::ChartFixture;

// The default fixture: 128 x 128 pixels, one arc-second each, top left at 50N 5W.
constexpr double kDegreesPerPixel = 1.0 / 3600.0;
constexpr double kNorth = 50.0;
constexpr double kWest = -5.0;
// The side of the default 128-pixel chart in degrees: 128 / 3600.
constexpr double kSide = 128 * kDegreesPerPixel;

class ChartOutlineTest : public ::testing::Test {
 protected:
  // A failed write is only an EXPECT, so the path still comes back and the caller's own checks
  // then fail.
  std::string Write(const std::string& name, const ChartFixture& chart) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(vd::test::WriteChartFixture(path, chart));
    return path;
  }
  static ChartFixture WithScale(double degrees_per_pixel) {
    ChartFixture chart;
    chart.georef = ChartFixture::LinearGeoref(kNorth, kWest, degrees_per_pixel);
    return chart;
  }
  // Writes `value` in host byte order at `offset`. An ASSERT here ends only this helper, not the
  // calling test.
  static void PatchU32(const std::string& path, uint64_t offset, uint32_t value) {
    vd::os::File file;
    ASSERT_TRUE(file.Open(path, vd::os::File::Mode::ReadWrite));
    ASSERT_TRUE(file.PWrite(&value, sizeof value, offset));
  }
  // Returns 0 when the file cannot be opened or read.
  static uint32_t ReadU32(const std::string& path, uint64_t offset) {
    vd::os::File file;
    uint32_t value = 0;
    EXPECT_TRUE(file.Open(path, vd::os::File::Mode::Read));
    EXPECT_EQ(file.PRead(&value, sizeof value, offset), int64_t(sizeof value));
    return value;
  }

  vd::test::TempDir dir_;
};

TEST_F(ChartOutlineTest, HeaderFieldsAndCornerOutlineOfATiledChart) {
  ChartFixture chart;
  chart.texts = {{kQctName, "Bay North"}, {kQctEdition, "Ed. 3"}, {kQctUpdate, "5/12/2014"}};
  // An arbitrary flag value; header_flags must report it unchanged.
  chart.flags = 0x51;
  chart.map_type = "Topo";
  const std::string path = Write("a.qct", chart);

  CChartOutline outline;
  ASSERT_TRUE(outline.ReadHeader(path));
  EXPECT_EQ(outline.path(), path);
  EXPECT_EQ(outline.name, "Bay North");
  EXPECT_EQ(outline.map_type, "Topo");
  EXPECT_EQ(outline.header_flags, 0x51u);
  EXPECT_FALSE(outline.chunk_store);
  // The update text is month / day / year, so "5/12/2014" becomes 2014 * 10000 + 5 * 100 + 12.
  EXPECT_EQ(outline.edition_date, 20140512);
  // The scale reads as 60 times the degrees per pixel: 60 / 3600 = 1 / 60.
  EXPECT_NEAR(outline.scale, 60 * kDegreesPerPixel, 1e-12);
  EXPECT_NEAR(outline.max_lat, kNorth, 1e-9);
  EXPECT_NEAR(outline.min_lat, kNorth - kSide, 1e-9);
  EXPECT_NEAR(outline.min_lon, kWest, 1e-9);
  EXPECT_NEAR(outline.max_lon, kWest + kSide, 1e-9);
  // The corners are the outline at once.
  ASSERT_EQ(outline.points.size(), 4u);
  // The chart's centre lies inside; points just north of the top edge or west of the left edge do
  // not.
  EXPECT_TRUE(outline.ContainsPoint(kNorth - kSide / 2, kWest + kSide / 2));
  EXPECT_FALSE(outline.ContainsPoint(kNorth + 0.001, kWest + kSide / 2));
  EXPECT_FALSE(outline.ContainsPoint(kNorth - kSide / 2, kWest - 0.001));
}

TEST_F(ChartOutlineTest, EditionDateComesFromTheUpdateOnlyWhenItEndsInAYear) {
  struct Case {
    const char* update;
    const char* edition;
    int32_t expected;
  };
  // The update is used only when the character five from its end is '/', as in "5/12/2014".
  // Otherwise the edition text gives the value: "Ed. 7" gives 7, and both "12/25/2009" and
  // "2009-12-25" give 20091225.
  const Case cases[] = {
      {"5/12/2014", "Ed. 7", 20140512},
      {"2014", "Ed. 7", 7},
      {"", "12/25/2009", 20091225},
      {"Rev 2014-03", "2009-12-25", 20091225},  // no '/' five from the end
  };
  for (const Case& c : cases) {
    ChartFixture chart;
    chart.texts = {{kQctEdition, c.edition}};
    // An empty update means no update text is written at all.
    if (*c.update) chart.texts.push_back({kQctUpdate, c.update});
    CChartOutline outline;
    ASSERT_TRUE(outline.ReadHeader(Write("d.qct", chart))) << c.update;
    EXPECT_EQ(outline.edition_date, c.expected) << c.update << " | " << c.edition;
  }
}

TEST_F(ChartOutlineTest, NameFallsBackToThePathAndChunkStoreVersionsAreMarked) {
  ChartFixture chart;
  // A version value that ReadHeader accepts and marks as a chunk store.
  chart.version = 0x01000002;
  const std::string path = Write("c.qct", chart);
  CChartOutline outline;
  ASSERT_TRUE(outline.ReadHeader(path));
  // With no kQctName text, the name is the file's path.
  EXPECT_EQ(outline.name, path);
  EXPECT_TRUE(outline.chunk_store);
}

TEST_F(ChartOutlineTest, StoredOutlineIsShiftedWrappedAndLoadedOnlyWhenTested) {
  // A chart across the antimeridian: its stored points use longitudes past 180 on either side.
  ChartFixture chart;
  chart.georef = ChartFixture::LinearGeoref(10.0, 179.99, kDegreesPerPixel);
  // The shift moves latitudes by +0.001 and longitudes by -0.002, as the expected bounds below
  // show.
  chart.datum_shift = QctDatumShift{0.001, -0.002};
  const double s = kSide;
  // A triangle in the chart's datum; its east corner is stored as -179.97..., i.e. past 180.
  chart.outline = {{10.0, 179.99}, {10.0, 179.99 + s - 360}, {10.0 - s, 179.99}};
  const std::string path = Write("o.qct", chart);

  CChartOutline outline;
  ASSERT_TRUE(outline.ReadHeader(path));
  // ReadHeader leaves the stored points unloaded, yet the bounds already have the shift applied
  // and the wrap undone. max_lon passes 180.
  EXPECT_TRUE(outline.points.empty());
  EXPECT_NEAR(outline.min_lon, 179.99 - 0.002, 1e-9);
  EXPECT_NEAR(outline.max_lon, 179.99 + s - 0.002, 1e-9);
  EXPECT_NEAR(outline.max_lat, 10.001, 1e-9);
  EXPECT_NEAR(outline.min_lat, 10.001 - s, 1e-9);

  // Inside the box but across the triangle's long side: out, and the points are now there.
  EXPECT_FALSE(outline.ContainsPoint(10.001 - 0.9 * s, 179.99 - 0.002 + 0.9 * s));
  ASSERT_EQ(outline.points.size(), 3u);
  EXPECT_TRUE(outline.ContainsPoint(10.001 - 0.2 * s, 179.99 - 0.002 + 0.2 * s));
  // The stored -179.97... corner comes back shifted and unwrapped past 180.
  EXPECT_NEAR(outline.points[1].lon, 179.99 + s - 0.002, 1e-9);
}

// Versions up to the newest, 5, are read; the next one is refused.
TEST_F(ChartOutlineTest, VersionsUpToTheNewestAreRead) {
  for (const uint32_t version : {0u, 4u, 5u, 6u}) {
    SCOPED_TRACE(version);
    ChartFixture chart;
    chart.version = version;
    CChartOutline outline;
    // Versions 0, 4 and 5 read; 6 is refused.
    EXPECT_EQ(outline.ReadHeader(Write("v.qct", chart)), version <= 5);
  }
}

TEST_F(ChartOutlineTest, DamagedOrForeignFilesGiveNoRecord) {
  // The offset, 0x459C plus four bytes per tile, of the 32-bit value that the last case reads and
  // uses as the new file length.
  const auto last_tile_entry = [](const ChartFixture& c) {
    return uint64_t(0x459C) + 4 * uint64_t(c.width) * uint64_t(c.height);
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> damage;
  };
  const Case cases[] = {
      {"shorter than a header", [](const std::string& p) { std::filesystem::resize_file(p, 0x45A7); }},
      {"wrong magic", [](const std::string& p) { PatchU32(p, 0, 0x1423D5FD); }},
      {"later version", [](const std::string& p) { PatchU32(p, 4, 6); }},
      {"unreadable chunk-store kind", [](const std::string& p) { PatchU32(p, 4, 0x10000002); }},
      {"zero width", [](const std::string& p) { PatchU32(p, 8, 0); }},
      // Sizes in pixels past what an int32 holds (the sanitizer build sees the overflow).
      {"height beyond a chart's", [](const std::string& p) { PatchU32(p, 0xC, 0x03000002); }},
      {"width beyond a chart's", [](const std::string& p) { PatchU32(p, 8, 0x7FFFFFFF); }},
      {"name past the end", [](const std::string& p) { PatchU32(p, 0x14, 0x7FFFFFF0); }},
      {"outline past the end", [](const std::string& p) { PatchU32(p, 0x58, 0x10000000); }},
      {"extension past the end", [](const std::string& p) { PatchU32(p, 0x54, 0x7FFFFFF0); }},
      {"last tile cut off",
       [&](const std::string& p) {
         std::filesystem::resize_file(p, ReadU32(p, last_tile_entry(ChartFixture())));
       }},
  };
  // Each case starts from a fresh file with a map type and a stored outline, so the outline and
  // extension offsets point at real data before they are damaged.
  for (const Case& c : cases) {
    ChartFixture chart;
    chart.map_type = "Topo";
    chart.outline = {{50, -5}, {50, -4.99}, {49.99, -5}};
    const std::string path = Write("bad.qct", chart);
    c.damage(path);
    CChartOutline outline;
    EXPECT_FALSE(outline.ReadHeader(path)) << c.what;
    // A refused header leaves the scale at 0.
    EXPECT_EQ(outline.scale, 0) << c.what;
    ChartCatalogue catalogue;
    // FindOrAdd returns null for a file it cannot read and adds no record.
    EXPECT_EQ(catalogue.FindOrAdd(path), nullptr) << c.what;
    EXPECT_TRUE(catalogue.charts().empty()) << c.what;
  }
  ChartCatalogue catalogue;
  EXPECT_EQ(catalogue.FindOrAdd(dir_.File("missing.qct")), nullptr);
}

TEST_F(ChartOutlineTest, CatalogueOrdersByScaleAndKeepsEqualScalesInArrivalOrder) {
  ChartCatalogue catalogue;
  // Scales are 4, 1, 1 and 0.5 arc-seconds per pixel. The two equal ones are added
  // first-then-second so their order can be checked.
  const std::string coarse = Write("coarse.qct", WithScale(4 * kDegreesPerPixel));
  const std::string first = Write("first.qct", WithScale(kDegreesPerPixel));
  const std::string second = Write("second.qct", WithScale(kDegreesPerPixel));
  const std::string fine = Write("fine.qct", WithScale(kDegreesPerPixel / 2));
  CChartOutline* coarse_record = catalogue.FindOrAdd(coarse);
  ASSERT_NE(coarse_record, nullptr);
  for (const std::string& p : {first, second, fine}) ASSERT_NE(catalogue.FindOrAdd(p), nullptr);
  EXPECT_EQ(catalogue.FindOrAdd(coarse), coarse_record);  // found, not read again

  std::vector<std::string> order;
  for (const auto& [scale, record] : catalogue.charts()) order.push_back(record->path());
  // Ascending scale puts the finest first; the two of equal scale stay in the order they were
  // added.
  EXPECT_EQ(order, (std::vector<std::string>{fine, first, second, coarse}));

  // Removing goes by identity; the open chart is forgotten with its record.
  CChartOutline stranger;
  // A record the catalogue does not hold is ignored.
  catalogue.Remove(&stranger);
  EXPECT_EQ(catalogue.charts().size(), 4u);
  catalogue.SetOpenChart(coarse_record);
  // Removing the open chart's record also clears open_chart.
  catalogue.Remove(coarse_record);
  EXPECT_EQ(catalogue.open_chart(), nullptr);
  EXPECT_EQ(catalogue.Find(coarse), nullptr);
  EXPECT_NE(catalogue.Find(second), nullptr);
}

// Settings in a folder of the test's own; the records put back afterwards.
class MapTypeSettingsTest : public ::testing::Test {
 protected:
  // The settings file is named from the base name and kept under the temporary folder through
  // XDG_CONFIG_HOME.
  void SetUp() override {
    saved_config_ = vd::os::GetEnv("XDG_CONFIG_HOME");
    ASSERT_TRUE(vd::os::SetEnv("XDG_CONFIG_HOME", dir_.path()));
    PersistantData::SetBaseName("catalogue");
  }
  // Puts each setting this fixture changes back to the values set here, so later tests in the
  // process start from them.
  void TearDown() override {
    PersistantData::SetBaseName("");
    types().show = CSelectMapTypes::Persistant::DefaultShow();
    types().types_hint = types().show_old_maps = false;
    types().KVX_storage_option = 1;
    sort().sort_by = 1;
    // Restores XDG_CONFIG_HOME as it was, or removes it if it was unset.
    if (saved_config_) {
      vd::os::SetEnv("XDG_CONFIG_HOME", *saved_config_);
    } else {
      vd::os::UnsetEnv("XDG_CONFIG_HOME");
    }
  }
  static CSelectMapTypes::Persistant& types() { return CSelectMapTypes::Settings(); }
  static CChartOutline::CSortedPointer::Persistant& sort() {
    return CChartOutline::CSortedPointer::Settings();
  }
  // Both settings are marked dirty before SaveAll. A failed ASSERT ends only this helper.
  static void SaveBoth() {
    types().MarkDirty();
    sort().MarkDirty();
    ASSERT_TRUE(PersistantData::SaveAll());
  }

  vd::test::TempDir dir_;
  std::optional<std::string> saved_config_;
};

TEST_F(MapTypeSettingsTest, ValuesComeBackExactly) {
  types().show = {"Marine", "Topo", "Street Maps"};
  types().types_hint = true;
  types().show_old_maps = true;
  types().KVX_storage_option = -2;
  sort().sort_by = 2;
  SaveBoth();

  // The values are changed in memory so that only LoadAll can bring the saved ones back.
  types().show = {"x"};
  types().types_hint = types().show_old_maps = false;
  types().KVX_storage_option = 1;
  sort().sort_by = 1;
  ASSERT_TRUE(PersistantData::LoadAll());
  // The set compares by content, so the order in which the names were given does not matter.
  EXPECT_EQ(types().show, (std::set<std::string>{"Marine", "Street Maps", "Topo"}));
  EXPECT_TRUE(types().types_hint);
  EXPECT_TRUE(types().show_old_maps);
  EXPECT_EQ(types().KVX_storage_option, -2);
  EXPECT_EQ(sort().sort_by, 2);
}

TEST_F(MapTypeSettingsTest, AnEmptyShowSetIsWrittenEmptyAndReadAsTheDefaults) {
  types().show.clear();
  SaveBoth();
  std::string text;
  ASSERT_TRUE(vd::os::ReadWholeFile(PersistantData::SettingsFilePath(), text));
  // No "Topo" in the text shows the empty set was written as empty, not replaced by the defaults
  // on save.
  EXPECT_EQ(text.find("Topo"), std::string::npos);

  types().show = {"Marine"};
  ASSERT_TRUE(PersistantData::LoadAll());
  // Loading an empty set yields the default set, replacing the in-memory value.
  EXPECT_EQ(types().show, (std::set<std::string>{"4WD", "Basemap", "Topo"}));
}

}  // namespace
