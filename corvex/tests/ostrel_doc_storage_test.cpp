// The configuration document and the user-data file: fixtures written from the file layout
// load and save to the same bytes; damaged files come back from their backups; the stored
// user-data path is ignored; older user-data files are migrated or kept; a failed save asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>

#include <string>
#include <vector>

#include "corvex/ostrel_doc.h"
#include "corvex/tests/ostrel_doc_test_world.h"
#include "corvex/tests/vdn_fixture.h"
#include "overlays/category.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/overlay_file.h"
#include "overlays/tests/overlay_test_objects.h"
#include "overlays/transient_objects.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/ui/end_signals.h"
#include "platform/ui/message_box.h"

namespace {

using vd::test::ArchiveBytes;
using vd::test::DocWorld;
using vd::test::TestMark;
using vd::test::VdnFixture;
using vd::test::VdnOtherTag;
using vd::test::VdnOutline;

std::string FileBytes(const std::string& path) {
  std::string bytes;
  vd::os::ReadWholeFile(path, bytes);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(vd::os::MakeFolders(GetFolderOfPath(path)));
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
}

// A user-data file of test marks with these names, written by the overlay file writer.
void WriteMarks(const std::string& path, const std::vector<std::string>& names) {
  ObjectList list;
  for (const std::string& name : names) {
    auto* mark = new TestMark;
    mark->name = name;
    mark->AddRef();
    list.push_back(mark);
  }
  ASSERT_TRUE(vd::os::MakeFolders(GetFolderOfPath(path)));
  ASSERT_TRUE(SaveObjectsToOverlayFile(path, list, false));
  for (COstrelObject* object : list) object->Release();
}

// The same, with records of the older schema 25 (no object id).
std::string OlderSchemaMarks(const std::vector<std::string>& names) {
  ArchiveBytes b;
  b.U16(static_cast<uint16_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    if (i == 0) {
      b.NewClass("CTestMark", 25);
    } else {
      b.U16(0x8001);
    }
    b.Str(names[i]).I32(1400000000).I32(1400000000).U8(0).U8(1).I32(0x3C000000);
    b.U16(0).I32(0).I32(0);
  }
  return b.data;
}

std::vector<std::string> Names(const ObjectList& list, bool outlines) {
  std::vector<std::string> names;
  for (const COstrelObject* object : list) {
    if (object->IsKindOf(COldChartOutline::kClass) == outlines) names.push_back(object->name);
  }
  return names;
}

std::vector<std::string> OutlinePaths(const ObjectList& list) {
  std::vector<std::string> paths;
  for (const COstrelObject* object : list) {
    if (object->IsKindOf(COldChartOutline::kClass)) {
      paths.push_back(static_cast<const COldChartOutline*>(object)->chart_path);
    }
  }
  return paths;
}

CViewPlacement View(const std::string& chart, double lat) {
  CViewPlacement p;
  p.chart_path = chart;
  p.lat = lat;
  p.lon = -5.25;
  p.scale = 0.0125;
  p.lock = 1;
  p.window = {44, 2, kShowMaximized, -1, -1, -8, -8, 10, 20, 610, 420};
  return p;
}

// Two outlines whose charts exist (one stored relative to the document's folder, one
// absolute elsewhere), the data folder's user-data path, flags 1 and 0, one view record.
struct SampleDocument {
  explicit SampleDocument(DocWorld& world) {
    path = world.DataFile("config.vdn");
    chart_a = world.DataFile("charts/a.qct");
    chart_b = world.root.File("other/b.qct");
    WriteFile(chart_a, "chart");
    WriteFile(chart_b, "chart");
    VdnOutline a;
    a.name = "Alpha";
    a.chart_path = "charts/a.qct";
    a.source_path = "/media/scan/a.tif";
    VdnOutline b;
    b.name = "Bravo";
    b.id = 0x0000000700000012;
    b.chart_path = chart_b;
    b.source_path = chart_b;
    b.scale = 0.002;
    b.version = 0x10000001;
    b.datum_shift = true;
    b.shift_lat = 0.0001;
    b.shift_lon = -0.0002;
    fixture.outlines = {a, b};
    fixture.user_data_path = COstrelDoc::StandardUserDataPath();
    fixture.show_alt_view_outline = 1;
    fixture.records = {View(chart_a, 50.5)};
  }

  std::string path, chart_a, chart_b;
  VdnFixture fixture;
};

TEST(OstrelDocStorage, DocumentLoadsAndSavesToTheSameBytes) {
  DocWorld world;
  SampleDocument sample(world);
  const std::string bytes = sample.fixture.Bytes();
  WriteFile(sample.path, bytes);

  COstrelDoc& doc = world.Doc();
  ASSERT_TRUE(doc.OnOpenDocument(sample.path));
  EXPECT_EQ(doc.GetPathName(), sample.path);
  EXPECT_EQ(OutlinePaths(*doc.GetObjectList()),
            (std::vector<std::string>{sample.chart_a, sample.chart_b}));
  EXPECT_TRUE(doc.show_alt_view_outline());
  EXPECT_FALSE(doc.read_out_at_cursor());
  EXPECT_FALSE(doc.maximise_views());
  EXPECT_EQ(doc.user_data_path(), COstrelDoc::StandardUserDataPath());
  EXPECT_EQ(doc.pending_placement(), nullptr);
  ASSERT_EQ(world.host->views.size(), 1u);
  const CViewPlacement& shown = world.host->view(0)->placement;
  EXPECT_EQ(shown.chart_path, sample.chart_a);
  EXPECT_EQ(shown.lat, 50.5);
  EXPECT_EQ(shown.scale, 0.0125);
  EXPECT_EQ(shown.lock, 1);
  EXPECT_EQ(world.host->frames[0].show_cmd, kShowMaximized);
  EXPECT_EQ(world.host->frames[0].right, 610);

  ASSERT_TRUE(doc.OnSaveDocument(sample.path));
  EXPECT_EQ(FileBytes(sample.path), bytes);
  EXPECT_EQ(FileBytes(COstrelDoc::ConfigBackupPath(sample.path)), bytes);
  EXPECT_EQ(world.Profile().GetString("settings", COstrelDoc::kConfigPathSetting), sample.path);
  EXPECT_TRUE(vd::os::FileExists(COstrelDoc::StandardUserDataPath()));
}

TEST(OstrelDocStorage, OlderDocumentWithThreeViewRecordsAndOtherTags) {
  DocWorld world;
  SampleDocument sample(world);
  VdnFixture older = sample.fixture;
  older.version = 7;
  VdnOutline gone;
  gone.name = "Gone";
  gone.chart_path = "charts/missing.qct";
  older.outlines.insert(older.outlines.begin() + 1, gone);
  CViewPlacement first = View(sample.chart_b, 49.5);
  first.window.show_cmd = kShowNormal;  // a stored window opens maximised all the same
  older.records = {VdnOtherTag{5}, first, VdnOtherTag{-1}, View(sample.chart_a, 50.1),
                   View(sample.chart_a, 50.2)};
  WriteFile(sample.path, older.Bytes());

  COstrelDoc& doc = world.Doc();
  doc.set_show_alt_view_outline(true);
  doc.set_read_out_at_cursor(true);
  ASSERT_TRUE(doc.OnOpenDocument(sample.path));
  // Without flag bytes the flags keep their values; the missing chart's outline is dropped.
  EXPECT_TRUE(doc.show_alt_view_outline());
  EXPECT_TRUE(doc.read_out_at_cursor());
  EXPECT_EQ(Names(*doc.GetObjectList(), true), (std::vector<std::string>{"Alpha", "Bravo"}));
  ASSERT_EQ(world.host->views.size(), 1u);
  EXPECT_EQ(world.host->view(0)->placement.chart_path, sample.chart_b);
  EXPECT_EQ(world.host->frames[0].show_cmd, kShowMaximized);

  ASSERT_TRUE(doc.OnSaveDocument(sample.path));
  VdnFixture expected = sample.fixture;
  expected.read_out_at_cursor = 1;
  CViewPlacement saved = View(sample.chart_b, 49.5);
  expected.records = {saved};
  EXPECT_EQ(FileBytes(sample.path), expected.Bytes());
}

TEST(OstrelDocStorage, DamagedDocumentComesBackFromItsBackup) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  DocWorld world;
  SampleDocument sample(world);
  const std::string good = sample.fixture.Bytes();
  VdnFixture newer = sample.fixture;
  newer.version = 9;
  VdnFixture oldest = sample.fixture;
  oldest.version = 6;
  const std::vector<Case> cases = {
      {"cut short", good.substr(0, good.size() - 3)},
      {"version 9", newer.Bytes()},
      {"version 6", oldest.Bytes()},
      {"no end tag", good.substr(0, good.size() - 4)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(sample.path, c.bytes);
    WriteFile(COstrelDoc::ConfigBackupPath(sample.path), good);
    world.responder.boxes.clear();
    COstrelDoc& doc = world.Doc();
    ASSERT_TRUE(doc.OnOpenDocument(sample.path));
    ASSERT_EQ(world.responder.boxes.size(), 1u);
    // It names the file, why it was refused and where the damaged one went.
    const std::string& text = world.responder.boxes[0].text;
    EXPECT_TRUE(text.starts_with("Restored file from backup...\n\n\"" + sample.path +
                                 "\" could not be read (")) << text;
    EXPECT_TRUE(text.ends_with("), so its backup took its place. The damaged file is kept as \"" +
                               sample.path + ".corrupt\".")) << text;
    EXPECT_EQ(world.responder.boxes[0].flags, vd::ui::kMbIconInformation);
    EXPECT_EQ(FileBytes(sample.path + ".corrupt"), c.bytes);
    EXPECT_EQ(FileBytes(sample.path), good);
    EXPECT_FALSE(vd::os::FileExists(COstrelDoc::ConfigBackupPath(sample.path)));
    EXPECT_EQ(Names(*doc.GetObjectList(), true), (std::vector<std::string>{"Alpha", "Bravo"}));
    EXPECT_EQ(doc.GetPathName(), sample.path);
    world.Restart();
  }
}

// A stored window place that no chart has is told with the document's path, and the chart
// opens as in a new window; the rest of the document is read.
TEST(OstrelDocStorage, AnAbsurdWindowPlaceIsToldAndNotUsed) {
  const struct {
    const char* what;
    double lat, lon, scale;
    bool told;
    double read_lon = 0;  // the longitude the window gets when it is not told
  } cases[] = {
      {"latitude 1e308", 1e308, -5.25, 0.0125, true},
      {"NaN longitude", 50.5, std::nan(""), 0.0125, true},
      {"negative scale", 50.5, -5.25, -1.0, true},
      {"infinite scale", 50.5, -5.25, HUGE_VAL, true},
      {"a longitude a turn past the globe", 50.5, 360.5, 0.0125, true},
      {"a place on the chart", 50.5, -5.25, 0.0125, false, -5.25},
      // As a chart across the 180th meridian computed it: the same place as -179.702.
      {"a longitude past 180", 60.7, 180.298, 0.0125, false, -179.702},
      {"a longitude past -180", 60.7, -180.5, 0.0125, false, 179.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DocWorld world;
    SampleDocument sample(world);
    CViewPlacement view = View(sample.chart_a, c.lat);
    view.lon = c.lon;
    view.scale = c.scale;
    sample.fixture.records = {view};
    WriteFile(sample.path, sample.fixture.Bytes());
    COstrelDoc& doc = world.Doc();
    ASSERT_TRUE(doc.OnOpenDocument(sample.path));
    EXPECT_EQ(Names(*doc.GetObjectList(), true), (std::vector<std::string>{"Alpha", "Bravo"}));
    ASSERT_EQ(world.host->views.size(), 1u);
    const CViewPlacement& shown = world.host->view(0)->placement;
    EXPECT_EQ(shown.chart_path, sample.chart_a);
    if (c.told) {
      ASSERT_EQ(world.responder.boxes.size(), 1u);
      EXPECT_EQ(world.responder.boxes[0].text,
                vd::os::FormatC("The chart window's place stored in %s is not a place on a chart "
                                "(latitude %g, longitude %g, scale %g). The chart opens at its own "
                                "centre.",
                                sample.path.c_str(), c.lat, c.lon, c.scale));
      EXPECT_EQ(shown.lat, 0.0);
      EXPECT_EQ(shown.lon, 0.0);
      EXPECT_EQ(shown.scale, 0.0);
    } else {
      EXPECT_TRUE(world.responder.boxes.empty());
      EXPECT_EQ(shown.lat, c.lat);
      EXPECT_NEAR(shown.lon, c.read_lon, 1e-9);
    }
  }
}

// Two documents in one folder each keep their own backup: a damaged one comes back from its
// own, never from the other's, which stays as it was.
TEST(OstrelDocStorage, EachDocumentComesBackFromItsOwnBackupOnly) {
  DocWorld world;
  SampleDocument sample(world);
  const std::string trip = world.DataFile("trip.vdn");
  VdnFixture trip_fixture = sample.fixture;
  trip_fixture.outlines.resize(1);
  trip_fixture.outlines[0].name = "Trip chart";
  const std::string sample_bytes = sample.fixture.Bytes();
  const std::string trip_bytes = trip_fixture.Bytes();
  EXPECT_EQ(COstrelDoc::ConfigBackupPath(sample.path), world.DataFile("backup-config.vdn"));
  EXPECT_EQ(COstrelDoc::ConfigBackupPath(world.DataFile("Vardune-6.vdn")),
            world.DataFile(COstrelDoc::kConfigBackupName));
  for (const auto& [path, bytes] : {std::pair{sample.path, sample_bytes}, std::pair{trip, trip_bytes}}) {
    WriteFile(path, bytes);
    COstrelDoc& doc = world.Doc();
    ASSERT_TRUE(doc.OnOpenDocument(path));
    ASSERT_TRUE(doc.OnSaveDocument(path));  // keeps the file read as its backup
    world.Restart();
  }
  ASSERT_EQ(FileBytes(COstrelDoc::ConfigBackupPath(trip)), trip_bytes);

  // The trip damaged: its own backup takes its place.
  WriteFile(trip, "not a document");
  {
    COstrelDoc& doc = world.Doc();
    ASSERT_TRUE(doc.OnOpenDocument(trip));
    EXPECT_EQ(Names(*doc.GetObjectList(), true), std::vector<std::string>{"Trip chart"});
    EXPECT_EQ(FileBytes(trip), trip_bytes);
    EXPECT_EQ(FileBytes(COstrelDoc::ConfigBackupPath(sample.path)), sample_bytes);
    world.Restart();
  }

  // The other damaged with no backup of its own: the trip's backup is not taken for it.
  world.responder.boxes.clear();
  ASSERT_TRUE(vd::os::RemoveFile(COstrelDoc::ConfigBackupPath(sample.path)));
  WriteFile(COstrelDoc::ConfigBackupPath(trip), trip_bytes);
  WriteFile(sample.path, "not a document");
  ASSERT_TRUE(world.Profile().SetString("settings", COstrelDoc::kConfigPathSetting, sample.path));
  COstrelDoc& doc = world.Doc();
  ASSERT_TRUE(doc.OnOpenDocument(sample.path));
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_TRUE(world.responder.boxes[0].text.starts_with("Could not read " + sample.path + "\n"))
      << world.responder.boxes[0].text;
  EXPECT_EQ(FileBytes(sample.path + ".corrupt"), "not a document");
  EXPECT_EQ(Names(*doc.GetObjectList(), true), std::vector<std::string>{});
  EXPECT_EQ(FileBytes(COstrelDoc::ConfigBackupPath(trip)), trip_bytes);
  EXPECT_EQ(FileBytes(trip), trip_bytes);
}

// A new document comes from the configuration document's backup only when the document itself
// is gone or damaged; one that reads is taken as it is, never replaced by its older save.
TEST(OstrelDocStorage, NewDocumentTakesTheBackupOnlyForADocumentGoneOrDamaged) {
  const struct {
    const char* what;
    bool present, damaged;
    std::vector<std::string> outlines;
  } cases[] = {
      {"document reads", true, false, {"Alpha", "Bravo"}},
      {"document damaged", true, true, {"Older"}},
      {"document gone", false, false, {"Older"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DocWorld world;
    SampleDocument sample(world);
    ASSERT_TRUE(world.Profile().SetString("settings", COstrelDoc::kConfigPathSetting, sample.path));
    VdnFixture older = sample.fixture;
    older.outlines.resize(1);
    older.outlines[0].name = "Older";
    WriteFile(COstrelDoc::ConfigBackupPath(sample.path), older.Bytes());
    const std::string bytes = c.damaged ? "not a document" : sample.fixture.Bytes();
    if (c.present) WriteFile(sample.path, bytes);

    COstrelDoc& doc = world.Doc();
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(Names(*doc.GetObjectList(), true), c.outlines);
    EXPECT_EQ(doc.GetPathName(), sample.path);
    EXPECT_EQ(FileBytes(sample.path), c.present ? bytes : "");
    EXPECT_EQ(FileBytes(COstrelDoc::ConfigBackupPath(sample.path)), older.Bytes());
  }
}

TEST(OstrelDocStorage, DamagedDocumentWithoutBackupStartsNewWithTheUserData) {
  DocWorld world;
  SampleDocument sample(world);
  ASSERT_TRUE(world.Profile().SetString("settings", COstrelDoc::kConfigPathSetting, sample.path));
  WriteFile(sample.path, "not a document");
  WriteMarks(COstrelDoc::StandardUserDataPath(), {"Home"});

  COstrelDoc& doc = world.Doc();
  ASSERT_TRUE(doc.OnOpenDocument(sample.path));
  // The user is told, and the damaged file goes aside before a save can write over it.
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_TRUE(world.responder.boxes[0].text.starts_with("Could not read " + sample.path + "\n"));
  EXPECT_TRUE(world.responder.boxes[0].text.ends_with("It was kept as " + sample.path +
                                                      ".corrupt"));
  EXPECT_EQ(FileBytes(sample.path + ".corrupt"), "not a document");
  EXPECT_EQ(Names(*doc.GetObjectList(), true), std::vector<std::string>{});
  EXPECT_EQ(Names(*doc.GetObjectList(), false), std::vector<std::string>{"Home"});
  EXPECT_TRUE(doc.maximise_views());
  EXPECT_EQ(doc.GetPathName(), sample.path);
  EXPECT_TRUE(world.host->views.empty());

  // The next start finds a backup beside the new document.
  ASSERT_TRUE(doc.OnSaveDocument(sample.path));
  EXPECT_EQ(FileBytes(sample.path + ".corrupt"), "not a document");
  world.Restart();
  vd::os::RemoveFile(sample.path);
  vd::os::SaveFileAtomically(COstrelDoc::ConfigBackupPath(sample.path), sample.fixture.Bytes());
  COstrelDoc& next = world.Doc();
  ASSERT_TRUE(next.OnOpenDocument(sample.path));
  EXPECT_EQ(Names(*next.GetObjectList(), true), (std::vector<std::string>{"Alpha", "Bravo"}));
  EXPECT_EQ(next.GetPathName(), sample.path);
  EXPECT_FALSE(next.maximise_views());
}

TEST(OstrelDocStorage, DamagedUserDataComesBackFromItsBackupOnly) {
  DocWorld world;
  SampleDocument sample(world);
  WriteFile(sample.path, sample.fixture.Bytes());
  const std::string user_data = COstrelDoc::StandardUserDataPath();
  WriteFile(user_data, "damaged");
  WriteMarks(world.DataFile("backup.vdo"), {"Saved"});

  COstrelDoc& doc = world.Doc();
  ASSERT_TRUE(doc.OnOpenDocument(sample.path));
  EXPECT_TRUE(world.responder.Showed(
      "Restored file from backup...\n\n\"" + user_data +
      "\" could not be read, so its backup took its place. The damaged file is kept as \"" +
      user_data + ".corrupt\"."));
  EXPECT_EQ(Names(*doc.GetObjectList(), false), std::vector<std::string>{"Saved"});
  EXPECT_EQ(FileBytes(user_data + ".corrupt"), "damaged");

  // Another overlay file has no backup to come back from, even with one in its folder.
  const std::string other = world.root.File("elsewhere/trip.vdo");
  WriteFile(other, "damaged too");
  WriteMarks(world.root.File("elsewhere/backup.vdo"), {"Not this"});
  world.responder.boxes.clear();
  EXPECT_FALSE(doc.LoadUserData(other, false, true));
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_TRUE(world.responder.boxes[0].text.starts_with("Could not read " + other + "\nIt is damaged"))
      << world.responder.boxes[0].text;
  EXPECT_EQ(FileBytes(other), "damaged too");
  EXPECT_FALSE(vd::os::FileExists(other + ".corrupt"));
  EXPECT_EQ(Names(*doc.GetObjectList(), false), std::vector<std::string>{"Saved"});

  // A whole file followed by more bytes: its objects are added and the rest is told.
  const std::string longer = world.root.File("elsewhere/longer.vdo");
  WriteMarks(longer, {"Whole"});
  WriteFile(longer, FileBytes(longer) + "more");
  world.responder.boxes.clear();
  EXPECT_TRUE(doc.LoadUserData(longer, false, true));
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_EQ(world.responder.boxes[0].text,
            "Not all of " + longer + " could be read:\nIts objects (1) were read; what follows "
            "them (4 bytes) was not.");
  EXPECT_EQ(Names(*doc.GetObjectList(), false), (std::vector<std::string>{"Saved", "Whole"}));
}

// Without a backup the damaged file must outlive the saves that follow: the first one would
// copy it to the backup and the second write over that.
TEST(OstrelDocStorage, DamagedUserDataWithoutBackupIsKeptAside) {
  DocWorld world;
  SampleDocument sample(world);
  WriteFile(sample.path, sample.fixture.Bytes());
  const std::string user_data = COstrelDoc::StandardUserDataPath();
  WriteFile(user_data, "damaged");

  COstrelDoc& doc = world.Doc();
  ASSERT_TRUE(doc.OnOpenDocument(sample.path));
  EXPECT_TRUE(Names(*doc.GetObjectList(), false).empty());
  ASSERT_TRUE(doc.OnSaveDocument(sample.path));
  ASSERT_TRUE(doc.OnSaveDocument(sample.path));
  EXPECT_EQ(FileBytes(user_data + ".corrupt"), "damaged");
  // The user is told where it went.
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_NE(world.responder.boxes[0].text.find(user_data + ".corrupt"), std::string::npos);
}

TEST(OstrelDocStorage, StoredUserDataPathIsNotUsed) {
  DocWorld world;
  SampleDocument sample(world);
  const std::string elsewhere = world.root.File("elsewhere/mine.vdo");
  WriteMarks(elsewhere, {"Elsewhere"});
  WriteMarks(COstrelDoc::StandardUserDataPath(), {"Home"});
  sample.fixture.user_data_path = elsewhere;
  WriteFile(sample.path, sample.fixture.Bytes());

  COstrelDoc& doc = world.Doc();
  ASSERT_TRUE(doc.OnOpenDocument(sample.path));
  EXPECT_EQ(Names(*doc.GetObjectList(), false), std::vector<std::string>{"Home"});
  EXPECT_EQ(doc.user_data_path(), COstrelDoc::StandardUserDataPath());
}

TEST(OstrelDocStorage, OlderUserDataFilesAreMigratedOrKept) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> files;  // name, marks
    std::vector<std::string> loaded;
    bool keepsake;
  };
  const std::vector<Case> cases = {
      {"older edition's file", {{"userdata-Vardune.vdo", {"One"}}}, {"One"}, false},
      {"oldest edition's file", {{"userdata-Vardune-OS-5.vdo", {"Five"}}}, {"Five"}, false},
      {"both: the older name wins",
       {{"userdata-Vardune-OS-5.vdo", {"Five"}}, {"userdata-Vardune.vdo", {"One"}}},
       {"One"},
       false},
      {"own file of an older schema", {{"userdata-Vardune-6.vdo", {"Mine"}}}, {"Mine"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocWorld world;
    SampleDocument sample(world);
    WriteFile(sample.path, sample.fixture.Bytes());
    for (const auto& [name, marks] : c.files)
      WriteFile(world.DataFile(name), OlderSchemaMarks(marks));

    COstrelDoc& doc = world.Doc();
    ASSERT_TRUE(doc.OnOpenDocument(sample.path));
    EXPECT_EQ(Names(*doc.GetObjectList(), false), c.loaded);
    EXPECT_EQ(FileBytes(COstrelDoc::StandardUserDataPath()), OlderSchemaMarks(c.loaded));
    EXPECT_EQ(FileBytes(world.DataFile("userdata-Vardune-6_v25.vdo")),
              c.keepsake ? OlderSchemaMarks(c.loaded) : "");
  }
}

// Names and categories are kept as typed, whatever they hold: a leading ':' or ':' anywhere,
// quotes, spaces and characters beyond ASCII come back from the user-data file and from another
// overlay file saved from the document, for every kind of object, an empty name too. Only the
// objects the program marked as transient and chart outlines stay out.
TEST(OstrelDocStorage, EveryNameComesBackAsTyped) {
  const std::vector<std::string> names = {
      ":x", "::", "a:b", ":", "x:", ":chunk", " two  spaces ", "\"quoted\" and 'single'",
      "Åland Ø, 東京 😀", "tab\there"};
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  ASSERT_TRUE(doc.OnNewDocument());
  const auto kinds_and_names = [](const ObjectList& list) {
    std::vector<std::string> found;
    for (const COstrelObject* object : list) {
      if (object->IsKindOf(COldChartOutline::kClass)) continue;
      found.push_back(std::string(object->GetRuntimeClass().name()) + " " + object->name + " | " +
                      CCategory::GetNameOr(object->category()));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  {
    CCurrentOwnerScope owner(&doc);
    ObjectList& list = *doc.GetObjectList();
    const auto add = [&](COstrelObject* object, const std::string& name) {
      object->name = name;
      object->AddRef();
      list.push_back(object);
    };
    double lat = 50.0;
    for (const std::string& name : names) {
      auto* mark = new CObjWaypoint;
      mark->position = {lat += 0.01, -4.0};
      mark->being_placed = false;
      mark->SetCategory("Typed" + name);  // "Typed:x" is x under Typed; "Typed::" two levels
      add(mark, name);
      auto* route = new CObjRoute;
      for (const char* end : {" start", " end"}) {
        auto* point = new CObjWaypoint;
        point->position = {lat += 0.01, -4.1};
        point->being_placed = false;
        add(point, name + end);
        route->LinkWaypoint(point);
      }
      add(route, name);
      auto* track = new CObjTrack;
      track->AddPoint(lat, -4.2, 1500000000, 0, 0, 0);
      track->AddPoint(lat + 0.01, -4.2, 1500000060, 0, 0, 0);
      add(track, name);
      auto* note = new CObjText;
      note->position = {lat, -4.3};
      note->text = "About " + name;
      add(note, name);
    }
    // What the program shows for a while and never keeps, whatever its name.
    auto* scratch = new CObjTrack;
    scratch->AddPoint(lat, -4.4, 1500000000, 0, 0, 0);
    add(scratch, "Scratch");
    MarkTransient(*scratch);
    auto* unnamed = new CObjWaypoint;
    unnamed->position = {lat, -4.5};
    unnamed->being_placed = false;
    add(unnamed, "");
  }
  std::vector<std::string> expected = kinds_and_names(*doc.GetObjectList());
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [](const std::string& entry) {
                                  return entry.starts_with("CObjTrack Scratch |");
                                }),
                 expected.end());
  ASSERT_EQ(expected.size(), names.size() * 6 + 1);

  std::string path;
  ASSERT_TRUE(doc.SaveUserData(path, false));
  EXPECT_EQ(path, COstrelDoc::StandardUserDataPath());
  std::string other = world.DataFile("other.vdo");
  ASSERT_TRUE(doc.SaveUserData(other, false));
  for (const std::string& saved : {path, other}) {
    SCOPED_TRACE(saved);
    world.Restart();
    COstrelDoc& again = world.Doc();
    ASSERT_TRUE(again.OnNewDocument());
    const std::vector<std::string> before = kinds_and_names(*again.GetObjectList());
    ASSERT_TRUE(again.LoadUserData(saved, false, false));
    std::vector<std::string> read = kinds_and_names(*again.GetObjectList());
    for (const std::string& entry : before) read.erase(std::find(read.begin(), read.end(), entry));
    EXPECT_EQ(read, expected);
  }
}

// The injected faults name the file: its temporaries hold the name, not the path.
std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The names of the marks in the document.
std::vector<std::string> MarkNamesOf(COstrelDoc& doc) {
  std::vector<std::string> names;
  for (COstrelObject* object : *doc.GetObjectList())
    if (object->IsKindOf(CObjWaypoint::kClass)) names.push_back(object->name);
  return names;
}

void AddNamedMark(COstrelDoc& doc, const std::string& name) {
  auto* mark = new CObjWaypoint;
  mark->position = {50.5, -4.5};
  mark->being_placed = false;
  mark->name = name;
  mark->AddRef();
  doc.GetObjectList()->push_back(mark);
}

// The names of the marks in a user-data file, as the overlay file reader reads them.
std::vector<std::string> MarkNamesInFile(const std::string& path) {
  ObjectList list;
  EXPECT_TRUE(LoadUserDataFile(path, list));
  std::vector<std::string> names;
  for (COstrelObject* object : list) {
    if (object->IsKindOf(CObjWaypoint::kClass)) names.push_back(object->name);
    object->Release();
  }
  return names;
}

// Enough chart outlines that the configuration document writes some of them to its file
// before it comes to the user data.
void AddManyOutlines(COstrelDoc& doc, const std::string& folder) {
  CCurrentOwnerScope owner(&doc);
  for (int i = 0; i < 2000; ++i) {
    auto* outline = new COldChartOutline;
    outline->name = "Outline " + std::to_string(i);
    outline->chart_path = folder + "/charts/chart-" + std::to_string(i) + ".qct";
    outline->scale = 0.01;
    outline->points = {{50.5, -5.5}, {50.5, -4.5}, {49.5, -4.5}, {49.5, -5.5}};
    outline->AddRef();
    doc.GetObjectList()->push_back(outline);
  }
}

// A closing save that fails names the file and the system's reason, and its default (No)
// keeps the program open with the data. Yes ends it: the user data, when that was what failed,
// goes to the recovery file, and the user is told where; the old user-data file stays whole.
// A configuration document that fails before its user data was written saves the user data
// all the same, though an earlier save of the document went well. An end signal (log-out,
// shut-down) that comes while the question waits ends the program whatever the answer, with
// the same recovery and no further question.
TEST(OstrelDocStorage, FailedSaveNamesFileAndReasonAndKeepsTheData) {
  enum class Failing { kNothing, kConfigFolder, kConfigWrite, kUserDataWrite, kUserDataRename };
  struct Case {
    Failing failing;
    int answer;
    bool result;
    const char* reason;  // empty: not asked
    bool recovered;
    bool signal_under_box = false;
  };
  const Case cases[] = {
      {Failing::kNothing, vd::ui::kIdNo, true, "", false},
      {Failing::kConfigFolder, vd::ui::kIdNo, false, "No such file or directory", false},
      // The user data was saved: nothing of the session needs the recovery file.
      {Failing::kConfigFolder, vd::ui::kIdYes, true, "No such file or directory", false},
      {Failing::kConfigWrite, vd::ui::kIdNo, false, "No space left on device", false},
      {Failing::kConfigWrite, vd::ui::kIdYes, true, "No space left on device", false},
      {Failing::kUserDataWrite, vd::ui::kIdNo, false, "No space left on device", false},
      {Failing::kUserDataWrite, vd::ui::kIdYes, true, "No space left on device", true},
      {Failing::kUserDataRename, vd::ui::kIdYes, true, "Invalid cross-device link", true},
      {Failing::kUserDataWrite, vd::ui::kIdNo, true, "No space left on device", true, true},
      {Failing::kConfigWrite, vd::ui::kIdNo, true, "No space left on device", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.failing) << " " << c.answer
                                    << (c.signal_under_box ? " signalled" : ""));
    DocWorld world;
    const std::string path = c.failing == Failing::kConfigFolder
                                 ? world.root.File("no-such-folder/config.vdn")
                                 : world.DataFile("config.vdn");
    ASSERT_TRUE(world.Profile().SetString("settings", COstrelDoc::kConfigPathSetting, path));
    COstrelDoc& doc = world.Doc();
    ASSERT_TRUE(doc.OnOpenDocument(path));
    AddNamedMark(doc, "Old");
    std::string user_data = COstrelDoc::StandardUserDataPath();
    ASSERT_TRUE(doc.SaveUserData(user_data, false));
    std::string old_bytes;
    ASSERT_TRUE(vd::os::ReadWholeFile(user_data, old_bytes));
    std::string saved_config;
    if (c.failing == Failing::kConfigWrite) {
      AddManyOutlines(doc, world.root.File("outlined"));
      ASSERT_TRUE(doc.OnSaveDocument(path));
      ASSERT_TRUE(vd::os::ReadWholeFile(path, saved_config));
      ASSERT_GT(saved_config.size(), 64u * 1024) << "the outlines alone fill a write";
    }
    AddNamedMark(doc, "Made this session");
    if (c.failing == Failing::kConfigWrite)
      vd::os::InjectFileFault({vd::os::FileCall::kWrite, 1, true, ENOSPC, FileNameOf(path)});
    if (c.failing == Failing::kUserDataWrite)
      vd::os::InjectFileFault({vd::os::FileCall::kWrite, 1, true, ENOSPC, FileNameOf(user_data)});
    if (c.failing == Failing::kUserDataRename)
      vd::os::InjectFileFault({vd::os::FileCall::kRename, 1, false, EXDEV, FileNameOf(user_data)});
    world.responder.answer = c.answer;
    world.responder.boxes.clear();
    if (c.signal_under_box) {
      ASSERT_TRUE(vd::ui::CatchEndSignals());
      world.responder.while_asked = [] { std::raise(SIGTERM); };
    }
    const bool result = doc.SaveModified();
    world.responder.while_asked = nullptr;
    vd::ui::ForgetEndSignalsForTests();
    vd::os::ClearFileFaults();
    EXPECT_EQ(result, c.result);
    const bool asked = *c.reason != '\0';
    ASSERT_EQ(world.responder.boxes.empty(), !asked);
    if (c.signal_under_box) {
      EXPECT_EQ(world.responder.boxes.size(), 1u) << "asked after the signal";
    }
    if (asked) {
      const vd::ui::MessageBoxRequest& box = world.responder.boxes.front();
      const bool config_failed =
          c.failing == Failing::kConfigFolder || c.failing == Failing::kConfigWrite;
      const std::string failed = config_failed ? path : user_data;
      EXPECT_NE(box.text.find("Could not save " + failed + "\n" + c.reason), std::string::npos)
          << box.text;
      EXPECT_NE(box.text.find("Quit anyway?"), std::string::npos) << box.text;
      EXPECT_EQ(box.flags, vd::ui::kMbYesNo | vd::ui::kMbIconWarning | vd::ui::kMbDefButton2);
    }
    const std::string recovery = COstrelDoc::RecoveryFilePath();
    EXPECT_EQ(vd::os::FileExists(recovery), c.recovered);
    if (c.recovered) {
      if (!c.signal_under_box) {
        EXPECT_NE(world.responder.boxes.back().text.find(recovery), std::string::npos);
      }
      EXPECT_EQ(MarkNamesInFile(recovery), (std::vector<std::string>{"Old", "Made this session"}));
      EXPECT_TRUE(vd::os::RemoveFile(recovery));
    }
    if (c.failing == Failing::kUserDataWrite || c.failing == Failing::kUserDataRename) {
      std::string bytes;
      ASSERT_TRUE(vd::os::ReadWholeFile(user_data, bytes));
      EXPECT_EQ(bytes, old_bytes) << "the old user-data file is whole";
    } else {
      // The user-data file is saved wherever the document goes, whatever became of it.
      EXPECT_EQ(MarkNamesInFile(user_data),
                (std::vector<std::string>{"Old", "Made this session"}));
    }
    if (c.failing == Failing::kConfigWrite) {
      EXPECT_EQ(FileBytes(path), saved_config) << "the document saved before stays whole";
    }
    EXPECT_EQ(MarkNamesOf(doc), (std::vector<std::string>{"Old", "Made this session"}));
  }
}

// The next start offers the recovery file back. Yes: its objects are the session's, and once
// they are in the user-data file the recovery file goes. No: it is kept aside under another
// name, not offered again, and the user-data file is read as always.
TEST(OstrelDocStorage, RecoveredSessionIsOfferedBackAtTheNextStart) {
  for (const int answer : {vd::ui::kIdYes, vd::ui::kIdNo}) {
    SCOPED_TRACE(answer);
    DocWorld world;
    const std::string path = world.DataFile("config.vdn");
    ASSERT_TRUE(world.Profile().SetString("settings", COstrelDoc::kConfigPathSetting, path));
    std::string user_data = COstrelDoc::StandardUserDataPath();
    {
      COstrelDoc& doc = world.Doc();
      ASSERT_TRUE(doc.OnOpenDocument(path));
      AddNamedMark(doc, "Old");
      ASSERT_TRUE(doc.SaveUserData(user_data, false));
      AddNamedMark(doc, "Made this session");
      vd::os::InjectFileFault({vd::os::FileCall::kOpen, 1, true, EACCES, FileNameOf(user_data)});
      world.responder.answer = vd::ui::kIdYes;
      EXPECT_TRUE(doc.SaveModified());
      vd::os::ClearFileFaults();
      ASSERT_TRUE(vd::os::FileExists(COstrelDoc::RecoveryFilePath()));
    }
    world.Restart();
    world.responder.answer = answer;
    world.responder.boxes.clear();
    COstrelDoc& doc = world.Doc();
    ASSERT_TRUE(doc.OnOpenDocument(path));
    ASSERT_FALSE(world.responder.boxes.empty());
    EXPECT_NE(world.responder.boxes.front().text.find(COstrelDoc::RecoveryFilePath()),
              std::string::npos);
    if (answer == vd::ui::kIdYes) {
      EXPECT_EQ(MarkNamesOf(doc), (std::vector<std::string>{"Old", "Made this session"}));
      EXPECT_TRUE(vd::os::FileExists(COstrelDoc::RecoveryFilePath()));
      ASSERT_TRUE(doc.SaveUserData(user_data, false));
      EXPECT_FALSE(vd::os::FileExists(COstrelDoc::RecoveryFilePath()));
    } else {
      EXPECT_EQ(MarkNamesOf(doc), std::vector<std::string>{"Old"});
      EXPECT_FALSE(vd::os::FileExists(COstrelDoc::RecoveryFilePath()));
      EXPECT_NE(world.responder.boxes.back().text.find("recovery-"), std::string::npos);
    }
    world.Restart();
    world.responder.boxes.clear();
    ASSERT_TRUE(world.Doc().OnOpenDocument(path));
    EXPECT_TRUE(world.responder.boxes.empty()) << "offered once only";
  }
}

}  // namespace
