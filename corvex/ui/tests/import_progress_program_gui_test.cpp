// Large imports in the started program: the file is read under a progress window over the main
// window while the event loop keeps turning, and Cancel in that window leaves the document as
// it was, without a word.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/progress_template.h"
#include "corvex/command_ids.h"
#include "corvex/ui/obj_explorer_tree.h"
#include "corvex/ui/tests/program_chart_window.h"
#include "corvex/ui/tests/program_world.h"
#include "corvex/ui/tests/ui_thread_slices.h"
#include "overlays/overlay_file.h"
#include "platform/os/files.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/popup_menu.h"

namespace {

constexpr int kTrackPoints = 120'000;
constexpr int kMarks = 60'000;

// The Import dialog answered with one path; a shortcut menu shown is noted and left unchosen.
struct ImportAnswer : vd::test::ScriptedAnswers {
  std::optional<std::string> ChooseFile(const vd::ui::FileDialogRequest&) override { return path; }
  int TrackPopupMenu(const vd::ui::PopupMenu& menu, QWidget*, QPoint) override {
    ++menus;
    menu_items = menu.items().size();
    return 0;
  }
  std::optional<std::string> path;
  int menus = 0;
  size_t menu_items = 0;
};

using vd::test::UiThreadSlices;

// The longest the user-interface thread may work without returning to its event loop, on its
// own CPU clock, while a large import is read and shown: on a quiet machine the window answers
// a click or a key within half a second.
constexpr UiThreadSlices::Ms kAnswering{500};

// The progress window saying text, when one shows.
vd::ui::DialogWindow* ProgressWindowSaying(const std::string& text) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = dynamic_cast<vd::ui::DialogWindow*>(w);
    if (dialog && dialog->isVisible() && dialog->ItemText(kProgressMessageControl) == text &&
        dialog->Control(kProgressBarControl)) {
      return dialog;
    }
  }
  return nullptr;
}

// What the user saw while a command ran: the turns of the event loop, whether the progress
// window showed with the main window disabled, and how far its bar went (of 1000).
struct Watch {
  int turns = 0;
  bool window_seen = false;
  bool main_disabled_meanwhile = false;
  int furthest = -1;
  bool cancelled = false;
};

class ImportInTheProgram : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.Start()); }
  void TearDown() override { world.Stop(); }

  // Chooses path in the Import dialog and watches the import, whose progress window says text;
  // with cancel_at, the user presses Cancel there once its bar has reached that far.
  Watch Import(const std::string& path, const std::string& text,
               std::optional<int> cancel_at = std::nullopt) {
    Watch watch;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
      ++watch.turns;
      vd::ui::DialogWindow* window = ProgressWindowSaying(text);
      if (!window) return;
      watch.window_seen = true;
      if (!world.frame().isEnabled()) watch.main_disabled_meanwhile = true;
      const int value = window->ControlAs<QProgressBar>(kProgressBarControl)->value();
      watch.furthest = std::max(watch.furthest, value);
      if (cancel_at && value >= *cancel_at && !watch.cancelled) {
        watch.cancelled = true;
        window->ControlAs<QPushButton>(vd::ui::kIdCancel)->click();
      }
    });
    turn.start(0);
    answer.path = path;
    world.frame().RouteCommand(kCmdImport);
    turn.stop();
    return watch;
  }

  // An import read to its end under its progress window, the main window disabled meanwhile and
  // the event loop turning at least every thousandth of each phase; nothing was asked.
  void ExpectAnsweredThroughout(const Watch& read) {
    EXPECT_TRUE(read.window_seen);
    EXPECT_TRUE(read.main_disabled_meanwhile);
    EXPECT_GE(read.furthest, 900);
    EXPECT_GE(read.turns, 1000);
    EXPECT_TRUE(world.frame().isEnabled());
    EXPECT_TRUE(world.answers.asked.empty()) << world.answers.asked.front();
  }

  std::vector<COstrelObject*> Objects() {
    const ObjectList& list = *world.doc().GetObjectList();
    return {list.begin(), list.end()};
  }

  vd::test::ProgramWorld world;
  ImportAnswer answer;
  vd::ui::ScopedResponder responder{&answer};
};

// One track of kTrackPoints points in two segments and kMarks marks, as another program writes
// them.
std::string WriteLargeGpx(const std::string& path, const std::string& track_name) {
  std::string gpx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  char line[200];
  for (int i = 0; i < kMarks; ++i) {
    std::snprintf(line, sizeof line,
                  "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>M%d</name><sym>Flag</sym></wpt>\n",
                  50.0 + (i % 300) * 1e-3, -4.0 + (i / 300) * 1e-3, i);
    gpx += line;
  }
  gpx += "<trk><name>" + track_name + "</name><trkseg>\n";
  for (int i = 0; i < kTrackPoints; ++i) {
    if (i == kTrackPoints / 2) gpx += "</trkseg><trkseg>\n";
    std::snprintf(line, sizeof line,
                  "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%d</ele>"
                  "<time>2024-05-01T%02d:%02d:%02dZ</time></trkpt>\n",
                  50.0 + i * 1e-6, -4.0 + i * 1e-6, i % 300, i / 3600 % 24, i / 60 % 60, i % 60);
    gpx += line;
  }
  gpx += "</trkseg></trk></gpx>\n";
  EXPECT_TRUE(vd::os::SaveFileAtomically(path, gpx));
  return path;
}

TEST_F(ImportInTheProgram, AGpxImportKeepsTheWindowAnsweringAndCancelLeavesTheDocument) {
  // A small import undone: Redo would bring its mark back.
  const std::string small = world.home.File("anchorage.gpx");
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      small, "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\">"
             "<wpt lat=\"50.1\" lon=\"-4.1\"><name>Anchorage</name></wpt></gpx>\n"));
  const std::vector<COstrelObject*> before = Objects();
  Import(small, "Importing anchorage.gpx...");
  ASSERT_EQ(Objects().size(), before.size() + 1);
  ASSERT_TRUE(world.frame().RouteUpdate(kCmdUndo).enabled);
  world.frame().RouteCommand(kCmdUndo);
  ASSERT_EQ(Objects(), before);
  ASSERT_TRUE(world.frame().RouteUpdate(kCmdRedo).enabled);

  // Cancelled while the objects are being made (the last third of the bar).
  const std::string cancelled = WriteLargeGpx(world.home.File("passage.gpx"), "Passage out");
  const Watch stopped = Import(cancelled, "Importing passage.gpx...", 800);
  EXPECT_TRUE(stopped.window_seen);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(Objects(), before) << "nothing of the file is kept";
  // The history too: Redo still brings the undone import back.
  ASSERT_TRUE(world.frame().RouteUpdate(kCmdRedo).enabled) << "the redo step survived";
  world.frame().RouteCommand(kCmdRedo);
  ASSERT_EQ(Objects().size(), before.size() + 1);
  EXPECT_EQ(Objects().back()->name, "Anchorage");
  world.frame().RouteCommand(kCmdUndo);
  ASSERT_EQ(Objects(), before);
  EXPECT_TRUE(world.answers.asked.empty()) << world.answers.asked.front();
  EXPECT_TRUE(world.frame().isEnabled());
  EXPECT_EQ(ProgressWindowSaying("Importing passage.gpx..."), nullptr);

  // Read to its end: the window answered all along, and everything came in.
  const std::string whole = WriteLargeGpx(world.home.File("passage home.gpx"), "Passage home");
  ExpectAnsweredThroughout(Import(whole, "Importing passage home.gpx..."));
  const std::vector<COstrelObject*> after = Objects();
  int marks = 0;
  const CObjTrack* track = nullptr;
  for (COstrelObject* object : after) {
    if (std::find(before.begin(), before.end(), object) != before.end()) continue;
    if (object->IsKindOf(CObjWaypoint::kClass)) ++marks;
    if (object->IsKindOf(CObjTrack::kClass)) track = static_cast<const CObjTrack*>(object);
  }
  EXPECT_EQ(marks, kMarks);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->name, "Passage home");
  EXPECT_EQ(track->points().size(), static_cast<size_t>(kTrackPoints)) << "both segments";
}

// The start of a GPX file as a logger writes it.
constexpr char kLoggerGpxHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"logger\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";

// count marks in rows of 600 a hundred metres or so apart, named "S<n>" or without names (as a
// logger writes them).
std::string WriteMarksGpx(const std::string& path, int count, bool named) {
  std::string gpx = kLoggerGpxHead;
  char line[120];
  for (int i = 0; i < count; ++i) {
    const double lat = 50.0 + (i % 600) * 1e-4, lon = -4.0 + (i / 600) * 1e-4;
    if (named) {
      std::snprintf(line, sizeof line, "<wpt lat=\"%.5f\" lon=\"%.5f\"><name>S%d</name></wpt>\n",
                    lat, lon, i);
    } else {
      std::snprintf(line, sizeof line, "<wpt lat=\"%.5f\" lon=\"%.5f\"/>\n", lat, lon);
    }
    gpx += line;
  }
  gpx += "</gpx>\n";
  EXPECT_TRUE(vd::os::SaveFileAtomically(path, gpx));
  return path;
}

// Marks without names or times, as a logger writes them: each is told from the others only by
// its place. Their import keeps the window answering, Cancel works, and every mark comes in
// (the check for copies costs about as much per mark however many there are).
TEST_F(ImportInTheProgram, AGpxOfManyUnnamedMarksImportsWithProgressAndCancel) {
  constexpr int kUnnamed = 300'000;
  const std::string path = WriteMarksGpx(world.home.File("logger.gpx"), kUnnamed, false);
  const std::vector<COstrelObject*> before = Objects();
  const Watch stopped = Import(path, "Importing logger.gpx...", 800);
  EXPECT_TRUE(stopped.window_seen);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(Objects(), before) << "nothing of the file is kept";
  EXPECT_TRUE(world.frame().isEnabled());

  ExpectAnsweredThroughout(Import(path, "Importing logger.gpx..."));
  int marks = 0;
  for (COstrelObject* object : Objects()) {
    if (std::find(before.begin(), before.end(), object) == before.end() &&
        object->IsKindOf(CObjWaypoint::kClass)) {
      ++marks;
    }
  }
  EXPECT_EQ(marks, kUnnamed) << "no mark is taken for a copy of another";
}

// A long passage across the chart view, recorded every second: kLargeTrack points that meander
// a few pixels either side of the line from one corner of the view to the other, as a
// recording's noise does, so that the track's screen form keeps a good part of them.
std::string WriteLargeTrack(vd::test::ProgramWorld& world, const std::string& path, int points) {
  const vd::ui::Size size = world.view().client_size();
  double lat0 = 0, lon0 = 0, lat1 = 0, lon1 = 0, lat_px = 0, lon_px = 0;
  world.LatLonAt({size.cx / 8, size.cy / 8}, lat0, lon0);
  world.LatLonAt({size.cx * 7 / 8, size.cy * 7 / 8}, lat1, lon1);
  world.LatLonAt({size.cx / 8 + 1, size.cy / 8 + 1}, lat_px, lon_px);
  lat_px -= lat0;  // one pixel across and down
  lon_px -= lon0;
  std::string gpx = std::string(kLoggerGpxHead) + "<trk><name>Long passage</name><trkseg>\n";
  char line[160];
  for (int i = 0; i < points; ++i) {
    const double t = static_cast<double>(i) / points;
    // Swings of up to four pixels, a few hundred of them along the way, and a pixel's noise.
    const double swing = 4.0 * std::sin(t * 2000.0) + (i * 7 % 11 - 5) * 0.2;
    std::snprintf(line, sizeof line,
                  "<trkpt lat=\"%.8f\" lon=\"%.8f\"><time>2024-06-01T%02d:%02d:%02dZ</time>"
                  "</trkpt>\n",
                  lat0 + t * (lat1 - lat0) + swing * lat_px,
                  lon0 + t * (lon1 - lon0) - swing * lon_px, i / 3600 % 24, i / 60 % 60, i % 60);
    gpx += line;
  }
  gpx += "</trkseg></trk></gpx>\n";
  EXPECT_TRUE(vd::os::SaveFileAtomically(path, gpx));
  return path;
}

// A track of many points imported, zoomed and right-clicked in the explorer: the window
// answers the user's input all along, after the progress window has closed too. What the
// views make of the track (its screen form) is made while the progress window still answers;
// a zoom draws the line thinned for its scale; the explorer's menu does not walk the points.
TEST_F(ImportInTheProgram, ALargeTrackKeepsTheWindowAnsweringAfterTheImport) {
  constexpr int points = 400'000;
  world.frame().ShowExplorerPanes();
  const std::string path = WriteLargeTrack(world, world.home.File("passage.gpx"), points);
  const QImage before = world.ViewImage();
  // The slices of work up to the progress window's close are the import's; those after it,
  // what the views make of the track.
  UiThreadSlices slices;
  bool window_seen = false, window_closed = false;
  UiThreadSlices::Ms longest_in_import{}, work_in_import{}, longest_after{};
  slices.on_slice = [&](UiThreadSlices::Ms slice) {
    if (ProgressWindowSaying("Importing passage.gpx...")) {
      window_seen = true;
    } else if (window_seen) {
      window_closed = true;
    }
    if (window_closed) {
      longest_after = std::max(longest_after, slice);
    } else {
      longest_in_import = std::max(longest_in_import, slice);
      work_in_import += slice;
    }
  };
  ExpectAnsweredThroughout(Import(path, "Importing passage.gpx..."));
  vd::test::DrainEvents();
  const CObjTrack* track = nullptr;
  for (COstrelObject* object : Objects()) {
    if (object->IsKindOf(CObjTrack::kClass) && object->name == "Long passage") {
      track = static_cast<const CObjTrack*>(object);
    }
  }
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->points().size(), static_cast<size_t>(points));
  EXPECT_TRUE(window_seen);
  EXPECT_LE(longest_in_import, kAnswering)
      << "the window answered during the import: " << longest_in_import.count() << " ms";
  // However fast the machine: the import's work came in many slices.
  EXPECT_LE(longest_in_import, work_in_import / 4)
      << longest_in_import.count() << " ms of the import's " << work_in_import.count() << " ms";
  EXPECT_LE(longest_after, kAnswering)
      << "and once the progress window had closed: " << longest_after.count() << " ms";
  // The track is on screen: the view's pixels changed along the diagonal.
  const QImage shown = world.ViewImage();
  ASSERT_FALSE(shown.isNull());
  int changed = 0;
  for (int k = 2; k < 14; ++k) {
    const int x = shown.width() * k / 16, y = shown.height() * k / 16;
    bool differs = false;
    for (int d = -6; d <= 6 && !differs; ++d) {
      differs = shown.pixel(x + d, y) != before.pixel(x + d, y);
    }
    if (differs) ++changed;
  }
  EXPECT_GE(changed, 10) << "the track is drawn along the view's diagonal";

  // Zoomed in and out with the keys, the track on screen.
  QWidget& chart = *vd::test::WidgetOf(&world.view());
  QApplication::setActiveWindow(&world.frame());
  chart.setFocus();
  slices.on_slice = nullptr;
  slices.Restart();
  const int zoom = world.view().zoom();
  for (const QKeySequence::StandardKey key :
       {QKeySequence::ZoomIn, QKeySequence::ZoomIn, QKeySequence::ZoomOut, QKeySequence::ZoomOut,
        QKeySequence::ZoomOut, QKeySequence::ZoomOut, QKeySequence::ZoomIn, QKeySequence::ZoomIn}) {
    QTest::keySequence(&chart, QKeySequence(key));
    world.ViewImage();  // painted
  }
  EXPECT_EQ(world.view().zoom(), zoom);
  vd::test::DrainEvents();
  EXPECT_LE(slices.longest(), kAnswering)
      << "the window answered while zooming: " << slices.longest().count() << " ms";

  // The track's shortcut menu in the explorer.
  CViewObjExplorerTree& tree = *world.frame().explorer_tree();
  CExplorerItem* item = tree.ItemOf(track);
  ASSERT_NE(item, nullptr);
  tree.scrollTo(item->index());
  vd::test::DrainEvents();
  slices.Restart();
  const QPoint at = tree.visualRect(item->index()).center();
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree.viewport(), &click);
  vd::test::DrainEvents();
  EXPECT_EQ(answer.menus, 1);
  EXPECT_GT(answer.menu_items, 0u);
  EXPECT_TRUE(track->IsSelected());
  EXPECT_LE(slices.longest(), kAnswering)
      << "the menu came without a wait: " << slices.longest().count() << " ms";
}

// The undo of an import of many marks takes them all away, and Redo brings them back, with
// the window answering the user's input meanwhile.
TEST_F(ImportInTheProgram, UndoAndRedoOfALargeImportKeepTheWindowAnswering) {
  constexpr int kSurvey = 200'000;
  world.frame().ShowExplorerPanes();
  const std::string path = WriteMarksGpx(world.home.File("survey.gpx"), kSurvey, true);
  const std::vector<COstrelObject*> before = Objects();
  ExpectAnsweredThroughout(Import(path, "Importing survey.gpx..."));
  ASSERT_EQ(Objects().size(), before.size() + kSurvey);

  UiThreadSlices slices;
  const struct {
    const char* name;
    int command;
    size_t objects;
  } kSteps[] = {{"undo", kCmdUndo, before.size()},
                {"redo", kCmdRedo, before.size() + kSurvey},
                {"undo again", kCmdUndo, before.size()}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    slices.Restart();
    ASSERT_TRUE(world.frame().RouteUpdate(step.command).enabled);
    world.frame().RouteCommand(step.command);
    vd::test::DrainEvents();
    EXPECT_EQ(Objects().size(), step.objects);
    // A step this size is one piece of work on the UI thread (about a quarter of a second);
    // what must never come back is the freeze of ten seconds it once was.
    EXPECT_LE(slices.longest(), 8 * kAnswering)
        << "the window answered throughout: " << slices.longest().count() << " ms";
  }
  EXPECT_EQ(Objects(), before);
  EXPECT_TRUE(world.answers.asked.empty()) << world.answers.asked.front();
}

TEST_F(ImportInTheProgram, CancelInTheLoadOfAnOverlayFileLeavesTheDocument) {
  const std::string path = world.home.File("survey.vdo");
  {
    ObjectList marks;
    for (int i = 0; i < kMarks; ++i) {
      auto* mark = new CObjWaypoint;
      mark->AddRef();
      mark->name = "S" + std::to_string(i);
      mark->position = {50.0 + (i % 300) * 1e-3, -4.0 + (i / 300) * 1e-3};
      marks.push_back(mark);
    }
    ASSERT_TRUE(SaveObjectsToOverlayFile(path, marks, false));
    for (COstrelObject* mark : marks) mark->Release();
  }
  const std::vector<COstrelObject*> before = Objects();
  const Watch watch = Import(path, "Loading survey.vdo...", 500);
  EXPECT_TRUE(watch.window_seen);
  EXPECT_TRUE(watch.cancelled);
  EXPECT_GE(watch.turns, 100);
  EXPECT_EQ(Objects(), before);
  EXPECT_TRUE(world.answers.asked.empty()) << world.answers.asked.front();
  EXPECT_TRUE(world.frame().isEnabled());
}

}  // namespace
