// Files imported in the started program through its Import command: what the user is told of
// a file that is partly wrong, and what the user-data file keeps of it when the program closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "charts/tests/qed_fixture.h"
#include "core/path_utils.h"
#include "core/persistent_value.h"
#include "corvex/command_ids.h"
#include "corvex/ui/dlg_projection.h"
#include "corvex/ui/dlg_shapefile.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "corvex/ui/tests/sample_chart_program.h"
#include "overlays/exchange/dbase_file.h"
#include "overlays/exchange/gpx_exchange.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/overlay_file.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/os/process.h"
#include "platform/os/profile_store.h"
#include "tests/message_box_watcher.h"

namespace {

// The import dialog answered with one path; every message box kept with its owner.
struct ImportAnswers : vd::test::ScriptedAnswers {
  std::optional<std::string> ChooseFile(const vd::ui::FileDialogRequest&) override {
    return std::exchange(path, std::nullopt);
  }
  int MessageBox(const vd::ui::MessageBoxRequest& request) override {
    owners.push_back(request.owner);
    return ScriptedAnswers::MessageBox(request);
  }
  std::optional<std::string> path;
  std::vector<QWidget*> owners;
};

// The marks of the program's saved user-data file, as "name lat lon".
std::vector<std::string> SavedMarks(vd::test::Program& program) {
  const std::string path = program.document()->user_data_path();
  EXPECT_TRUE(program.Quit());
  ObjectList read;
  EXPECT_TRUE(ReadOverlayFileObjects(path, read)) << path;
  std::vector<std::string> marks;
  for (COstrelObject* object : read) {
    if (const auto* mark = dynamic_cast<const CObjWaypoint*>(object)) {
      marks.push_back(vd::os::FormatC("%s %.6f %.6f", mark->name.c_str(), mark->position.lat,
                                      mark->position.lon));
    }
    object->Release();
  }
  return marks;
}

// The waypoints ("-w") or track points ("-t") of a GPX file as gpsbabel reads them: for each,
// the values of the named columns joined by a blank. The peer's table goes to csv.
std::vector<std::string> ReadByPeer(const std::string& gpx, const char* what,
                                    const std::vector<std::string>& columns,
                                    const std::string& csv) {
  const vd::os::SpawnResult peer =
      vd::os::Spawn("gpsbabel", {what, "-i", "gpx", "-f", gpx, "-o", "unicsv", "-F", csv}, true);
  EXPECT_TRUE(peer.started && peer.exit_code == 0) << peer.error;
  std::string rows;
  EXPECT_TRUE(vd::os::ReadWholeFile(csv, rows));
  // Its fields, the quotes around a text taken off ("" inside one is a quote).
  const auto fields = [](const std::string& row) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < row.size(); ++i) {
      const char c = row[i];
      if (c == '"' && quoted && i + 1 < row.size() && row[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        out.emplace_back();
      } else if (c != '\r') {
        out.back() += c;
      }
    }
    return out;
  };
  std::vector<std::vector<std::string>> table;
  for (size_t at = 0; at < rows.size();) {
    const size_t end = std::min(rows.find('\n', at), rows.size());
    table.push_back(fields(rows.substr(at, end - at)));
    at = end + 1;
  }
  std::vector<std::string> read;
  if (table.empty()) return read;
  std::vector<size_t> at;
  for (const std::string& name : columns) {
    at.push_back(static_cast<size_t>(std::find(table[0].begin(), table[0].end(), name) -
                                     table[0].begin()));
  }
  for (size_t i = 1; i < table.size(); ++i) {
    std::string row;
    for (size_t column : at) {
      EXPECT_LT(column, table[i].size());
      row += (row.empty() ? "" : " ") + (column < table[i].size() ? table[i][column] : "");
    }
    read.push_back(row);
  }
  return read;
}

// The marks the program's document holds.
size_t MarkCount(vd::test::Program& program) {
  size_t n = 0;
  for (COstrelObject* object : *program.document()->GetObjectList())
    n += object->IsKindOf(CObjWaypoint::kClass);
  return n;
}

TEST(ImportProblems, TheUserIsToldWhatWasKeptAndTheSavedFileHoldsNothingMadeUp) {
  vd::test::CorvexHome home;
  ImportAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  vd::test::Program program({"--no-splash", vd::test::SampleChartPath()});
  ASSERT_TRUE(program.started());
  vd::test::DrainEvents();
  const size_t marks_before = MarkCount(program);

  // Two marks with NUL bytes between them, as a damaged copy leaves them.
  constexpr char kDamaged[] =
      "<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n\0\0<wpt lat=\"3\" lon=\"4\">"
      "<name>B</name></wpt></gpx>";
  // A mark whose name is far longer than any name a user gives.
  const std::string long_name(50'000, 'L');
  const struct {
    const char* file;
    std::string bytes;
    const char* heading;  // before the path
    std::string told;  // after the path
  } files[] = {
      {"marks.csv",
       "WP05,10.0,200.0,0,\"East\"\r\nWP05,95.0,20.0,0,\"North\"\r\n", "Not all of ",
       " could be read:\nline 1: a mark at longitude 200.000000, kept at -160.000000 (the same "
       "meridian)\nline 2: a mark without a valid position: \"WP05,95.0,20.0,0,\"North\"\""},
      {"damaged.gpx",
       std::string(kDamaged, sizeof kDamaged - 1), "Failed to read XML file: ",
       "\nline 2, column 1: a control character (byte 0x00), which XML does not allow"},
      {"long.gpx",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx>\n<wpt lat=\"11.5\" lon=\"21.5\">\n"
       "<name>" + long_name + "</name></wpt>\n</gpx>\n",
       "Not all of ", " could be read:\nline 4: a name of 50000 bytes; its first 1024 were kept"},
      // Nothing is expanded from a declaration, and bytes that are not UTF-8 are replaced.
      {"names.gpx",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n"
       "<gpx>\n<wpt lat=\"12.5\" lon=\"22.5\"><name>&secret;</name></wpt>\n"
       "<wpt lat=\"13.5\" lon=\"23.5\"><name>caf\xE9</name></wpt>\n</gpx>\n",
       "Not all of ", " could be read:\nline 4: the entity reference &secret; is not expanded; the "
       "text keeps it as written\nline 5: bytes that are not UTF-8 (the first 0xE9); each was "
       "replaced by '?'"},
      // A name cut by the end of the file is no name; a whole last line is read.
      {"cut.csv", "WP05,14.5,24.5,0,\"Whole\"\r\nWP05,15.5,25.5,0,\"Cu",
       "Not all of ", " could be read:\nline 2: a line cut off by the end of the file, not read: "
       "\"WP05,15.5,25.5,0,\"Cu\""},
      {"last.csv", "WP05,16.5,26.5,0,\"Last\"", nullptr, ""},
      {"bom.csv", "\xEF\xBB\xBFWP05,17.5,27.5,0,\"Caf\xC3\xA9\"\r\n", nullptr, ""},
      // A mark without its longitude is not put on the equator; one at the edges of the globe
      // is read.
      {"noplace.gpx", "<gpx>\n<wpt lat=\"5\"><name>Nowhere</name></wpt>\n</gpx>\n",
       "Failed to read XML file: ",
       "\nline 2, column 1: <wpt> without a \"lon\" attribute, so without a position"},
      {"edge.gpx", "<gpx>\n<wpt lat=\"90\" lon=\"-180\"><name>Pole</name></wpt>\n</gpx>\n",
       nullptr, ""},
      {"log.nmea",
       "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,001326,,\r\n",
       "Not all of ", " could be read:\nline 1: the date \"001326\" does not exist; the point was "
       "kept without a time: \"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,001326,,\""},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const std::string path = home.File(f.file);
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, f.bytes));
    answers.asked.clear();
    answers.owners.clear();
    answers.path = path;
    program.frame().RouteCommand(kCmdImport);
    vd::test::DrainEvents();
    if (!f.heading) {
      EXPECT_EQ(answers.asked, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0], f.heading + path + f.told);
    EXPECT_EQ(answers.owners[0], static_cast<QWidget*>(&program.frame()));
  }
  const std::vector<std::string> kept = {"East 10.000000 -160.000000",
                                         long_name.substr(0, 1024) + " 11.500000 21.500000",
                                         "&secret; 12.500000 22.500000",
                                         "caf? 13.500000 23.500000",
                                         "Whole 14.500000 24.500000",
                                         "Last 16.500000 26.500000",
                                         "Caf\xC3\xA9 17.500000 27.500000",
                                         "Pole 90.000000 -180.000000"};
  // Exported again, the marks the imports kept read in the peer tool as the boxes said.
  ObjectList imported;
  size_t seen = 0;
  for (COstrelObject* object : *program.document()->GetObjectList()) {
    if (object->IsKindOf(CObjWaypoint::kClass) && seen++ >= marks_before) imported.push_back(object);
  }
  const std::string gpx = home.File("again.gpx");
  ASSERT_TRUE(ExportXmlTrackFile(gpx, imported));
  const std::vector<std::string> read_by_peer =
      ReadByPeer(gpx, "-w", {"Name", "Latitude", "Longitude"}, home.File("again.csv"));
  EXPECT_EQ(read_by_peer, kept);

  const std::vector<std::string> saved = SavedMarks(program);
  ASSERT_GE(saved.size(), marks_before);
  EXPECT_EQ(std::vector<std::string>(saved.begin() + static_cast<long>(marks_before), saved.end()),
            kept);
}

// Files other programs wrote, opened from the command line as a double-click opens them: a GPX
// of a spreadsheet in a comma locale (decimal commas) is refused by a box over the main window
// that names the line, the column and the comma, and nothing of it is kept or saved (gpsbabel
// takes the same marks for 0,0); the same file with decimal points, and a tagged-text file of
// accented names in UTF-8 without a byte-order mark, open without a box. What was kept,
// exported again, reads in gpsbabel as gpsbabel reads the input (the GPX) or as the input names
// it (the tagged text, which gpsbabel does not read), and the user-data file keeps it.
TEST(ImportProblems, FilesOfOtherProgramsOpenedFromTheCommandLineAreReadWholeOrTold) {
  const std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"Sheet\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "<wpt lat=\"50#1\" lon=\"-4#1\"><ele>1#5e3</ele><name>Caf\xC3\xA9 Quay</name></wpt>\n"
      "<wpt lat=\"50#2\" lon=\"-4#2\"><name>\xC3\x89t\xC3\xA9 Buoy</name></wpt>\n"
      "<trk><name>Sheet track</name><trkseg><trkpt lat=\"50#3\" lon=\"-4#3\"><ele>1#5e3</ele>"
      "</trkpt><trkpt lat=\"50#4\" lon=\"-4#4\"><ele>1#25e3</ele></trkpt></trkseg></trk>\n"
      "</gpx>\n";
  const auto with = [&](char separator) {
    std::string text = sheet;
    std::replace(text.begin(), text.end(), '#', separator);
    return text;
  };
  const struct {
    const char* file;
    std::string bytes;
    std::string told;  // after the path; empty: no box
    // "name lat lon" and "lat lon altitude" of what is kept; a GPX read whole keeps the peer's.
    std::vector<std::string> marks = {}, points = {};
  } files[] = {
      {"sheet.gpx", with(','),
       "\nline 3, column 6: latitude \"50,1\" is not a number: it is written with a decimal "
       "comma, and numbers in this file take a point"},
      {"points.gpx", with('.'), ""},
      {"names.csv",
       "WP05,50.5,-4.5,0,\"caf\xC3\xA9 \xC3\xA9t\xC3\xA9\"\r\n"
       "WP05,50.6,-4.6,0,\"\xC3\x98resund \xC2\xBD\"\r\n"
       "TK02,\"Voil\xC3\xA0\",\"Tracks\",1,0,2,0\r\n"
       "TP03,50.7,-4.7,1500.0,1700000000,0,0,0,0\r\n"
       "TP03,50.8,-4.8,1250.0,1700000060,0,0,0,0\r\n",
       "",
       {"caf\xC3\xA9 \xC3\xA9t\xC3\xA9 50.500000 -4.500000",
        "\xC3\x98resund \xC2\xBD 50.600000 -4.600000"},
       {"50.700000 -4.700000 1500.0", "50.800000 -4.800000 1250.0"}},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    vd::test::CorvexHome home;
    const std::string path = home.File(f.file);
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, f.bytes));
    std::vector<std::string> marks = f.marks, points = f.points;
    if (std::string(f.file).ends_with(".gpx") && f.told.empty()) {
      marks = ReadByPeer(path, "-w", {"Name", "Latitude", "Longitude"}, home.File("input.csv"));
      points = ReadByPeer(path, "-t", {"Latitude", "Longitude", "Altitude"}, home.File("input.csv"));
      ASSERT_EQ(marks.size(), 2u);
      ASSERT_EQ(points.size(), 2u);
    }
    vd::test::MessageBoxWatcher boxes;
    vd::test::Program program({"--no-splash", path});
    ASSERT_TRUE(program.started());
    vd::test::DrainEvents();
    if (f.told.empty()) {
      EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
    } else {
      ASSERT_EQ(boxes.seen.size(), 1u);
      EXPECT_EQ(boxes.seen[0].text, "Failed to read XML file: " + path + f.told);
      EXPECT_EQ(boxes.seen[0].owner, &program.frame());
    }
    ObjectList kept;
    for (COstrelObject* object : *program.document()->GetObjectList()) {
      if (object->IsKindOf(CObjWaypoint::kClass) || object->IsKindOf(CObjTrack::kClass)) {
        kept.push_back(object);
      }
    }
    const std::string again = home.File("again.gpx");
    ASSERT_TRUE(ExportXmlTrackFile(again, kept));
    EXPECT_EQ(ReadByPeer(again, "-w", {"Name", "Latitude", "Longitude"}, home.File("again.csv")),
              f.told.empty() ? marks : std::vector<std::string>{});
    EXPECT_EQ(ReadByPeer(again, "-t", {"Latitude", "Longitude", "Altitude"}, home.File("again.csv")),
              f.told.empty() ? points : std::vector<std::string>{});
    EXPECT_EQ(SavedMarks(program), f.told.empty() ? marks : std::vector<std::string>{});
  }
}

// A settings file of garbage is set aside and the user told, once, over the main window; the
// next start, with the file the program wrote, says nothing.
TEST(ImportProblems, AGarbledSettingsFileIsSetAsideAndTold) {
  vd::test::CorvexHome home;
  const std::string profile = vd::os::ProfileStore(vd::kDefaultProfileKey).file_path();
  std::string garbage(10 << 20, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7919 % 251);
  ASSERT_TRUE(vd::os::MakeFolders(GetFolderOfPath(profile)));
  ASSERT_TRUE(vd::os::SaveFileAtomically(profile, garbage));
  const auto settings_boxes = [](const ImportAnswers& answers) {
    std::vector<std::pair<std::string, QWidget*>> boxes;
    for (size_t i = 0; i < answers.asked.size(); ++i) {
      if (answers.asked[i].starts_with("The settings could not be read")) {
        boxes.emplace_back(answers.asked[i], answers.owners[i]);
      }
    }
    return boxes;
  };
  {
    ImportAnswers answers;
    vd::ui::ScopedResponder responder(&answers);
    vd::test::Program program({"--no-splash", vd::test::SampleChartPath()});
    ASSERT_TRUE(program.started());
    vd::test::DrainEvents();
    const auto boxes = settings_boxes(answers);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].first.starts_with("The settings could not be read: " + profile +
                                           " was damaged ("))
        << boxes[0].first;
    EXPECT_TRUE(boxes[0].first.ends_with("); it was set aside as " + profile +
                                         ".corrupt.\nThe settings it held start from their "
                                         "defaults."))
        << boxes[0].first;
    EXPECT_EQ(boxes[0].second, static_cast<QWidget*>(&program.frame()));
  }
  std::string aside;
  ASSERT_TRUE(vd::os::ReadWholeFile(profile + ".corrupt", aside));
  EXPECT_TRUE(aside == garbage);
  ImportAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  vd::test::Program again({"--no-splash", vd::test::SampleChartPath()});
  ASSERT_TRUE(again.started());
  vd::test::DrainEvents();
  EXPECT_TRUE(settings_boxes(answers).empty());
}

// A shapefile set of three marks whose table has one row, beside a projection file cut short:
// the user hears why the projection file is not used before choosing the system, then what was
// kept of the set; every mark comes in and is saved, none with a name from another's row.
TEST(ImportProblems, AShapefileSetThatDisagreesAndItsBrokenProjectionFileAreTold) {
  vd::test::CorvexHome home;
  ImportAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  vd::test::Program program({"--no-splash", vd::test::SampleChartPath()});
  ASSERT_TRUE(program.started());
  vd::test::DrainEvents();
  const size_t marks_before = MarkCount(program);

  // The shapes file: point records at (lon, lat).
  const auto be32 = [](std::string& b, int32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(v >> shift);
  };
  const auto le = [](std::string& b, auto v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); };
  const std::vector<std::pair<double, double>> places = {{4.1, 50.1}, {4.2, 50.2}, {4.3, 50.3}};
  std::string shp;
  be32(shp, 9994);
  shp.append(20, '\0');
  be32(shp, static_cast<int32_t>((100 + 28 * places.size()) / 2));
  le(shp, int32_t{1000});
  le(shp, int32_t{1});
  shp.append(64, '\0');
  for (size_t i = 0; i < places.size(); ++i) {
    be32(shp, static_cast<int32_t>(i + 1));
    be32(shp, 10);
    le(shp, int32_t{1});
    le(shp, places[i].first);
    le(shp, places[i].second);
  }
  const std::string path = home.File("harbour.shp");
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, shp));
  {
    CDBaseFile table;
    ASSERT_TRUE(table.Create(home.File("harbour.dbf"), 1));
    ASSERT_TRUE(table.AddCharField("NAME", 20));
    ASSERT_TRUE(table.WriteString("Alpha"));
    ASSERT_TRUE(table.Close());
  }
  const std::string prj = home.File("harbour.prj");
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      prj, "GEOGCS[\"GCS_WGS_1984\",\nDATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"));

  answers.path = path;
  // The settings: names from the table's NAME field; then Lat/Lon as the system.
  vd::test::OnceUpWhere(
      [](vd::ui::DialogWindow& d) { return d.windowTitle() == "Shapefile settings"; },
      [](vd::ui::DialogWindow& d) { d.SetItemText(CDlgShapefile::kNameEdit, "%NAME%"); });
  bool system_asked = false;
  vd::test::OnceUpWhere(
      [](vd::ui::DialogWindow& d) { return d.windowTitle() == "Geographic Projection"; },
      [&](vd::ui::DialogWindow& d) {
        system_asked = true;
        d.SetCheckState(CDlgProjection::kLatLonRadio, 1);
      });
  program.frame().RouteCommand(kCmdImport);
  ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return answers.asked.size() >= 2; }));
  vd::test::DrainEvents();
  EXPECT_TRUE(system_asked);
  ASSERT_EQ(answers.asked.size(), 2u);
  EXPECT_EQ(answers.asked[0], "The projection file " + prj + " can't be used:\nline 2: the text "
                              "ends before the closing bracket of GEOGCS\nThe shapes are read "
                              "in the coordinate system you choose next.");
  EXPECT_EQ(answers.asked[1],
            "Not all of the shapefile " + path + " could be read:\nthe files of the set do not "
            "agree: 3 shapes in the .shp file, 1 row in the .dbf; the shapes were read from the "
            ".shp file, and shapes 2 to 3 without a row in the .dbf took no values from it; the "
            "files may come from different saves, and values from the .dbf may belong to other "
            "shapes\nrecord 2: the name \"%NAME%\" gives no text; the mark is called \"Mark\"\n"
            "record 3: the name \"%NAME%\" gives no text; the mark is called \"Mark\"");
  for (QWidget* owner : answers.owners) EXPECT_EQ(owner, static_cast<QWidget*>(&program.frame()));

  const std::vector<std::string> saved = SavedMarks(program);
  ASSERT_GE(saved.size(), marks_before);
  EXPECT_EQ(std::vector<std::string>(saved.begin() + static_cast<long>(marks_before), saved.end()),
            (std::vector<std::string>{"Alpha 50.100000 4.100000", "Mark 50.200000 4.200000",
                                      "Mark 50.300000 4.300000"}));
}

// An elevation file cut short opens in the started program with the heights it has, and the
// user hears how many places have none.
TEST(ImportProblems, AnElevationFileCutShortIsToldAndOpens) {
  constexpr int kOpenElevationFile = 33088;  // File > Open Elevation Data
  vd::test::CorvexHome home;
  ImportAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  vd::test::Program program({"--no-splash", vd::test::SampleChartPath()});
  ASSERT_TRUE(program.started());
  vd::test::DrainEvents();
  std::string bytes = vd::test::MakeQedBytes(vd::test::QedFixture{});
  bytes.resize(bytes.size() - 1);
  const std::string path = home.File("cut.qed");
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
  answers.asked.clear();
  answers.path = path;
  program.frame().RouteCommand(kOpenElevationFile);
  vd::test::DrainEvents();
  ASSERT_EQ(answers.asked.size(), 1u);
  EXPECT_EQ(answers.asked[0], "The elevation file \"" + path + "\" is cut short or damaged: 1 "
                              "of its 6 tiles lie past its end or cannot be read, and have no "
                              "heights.");
  EXPECT_TRUE(program.Quit());
}

}  // namespace
