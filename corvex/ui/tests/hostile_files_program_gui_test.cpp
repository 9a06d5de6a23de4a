// Damaged or hostile files the user drops on the running program: the program's own message
// box, over its main window, names the file and says why, and nothing else is lost (the chart
// window that was open stays with its chart, the rest of an imported file arrives, the program
// goes on). Chart files changed by others while they are shown, and deleted by the user from the
// map list. The boxes are the toolkit's own, answered as a user would once they show.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "corvex/command_ids.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "corvex/ui/child_frame.h"
#include "corvex/ui/dlg_chart_select.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "corvex/ui/tests/program_chart_window.h"
#include "overlays/icon_library.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/files.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/window_messages.h"
#include "tests/bitmap_fixture.h"
#include "tests/chart_fixture.h"
#include "tests/message_box_watcher.h"

namespace {

using vd::test::CorvexHome;
using vd::test::MessageBoxWatcher;
using vd::test::Program;

// The file dropped on the main window, as the desktop drops it.
void DropOnMainWindow(Program& program, const std::string& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  CMainFrame& frame = program.frame();
  const QPointF at(frame.width() / 2.0, frame.height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&frame, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&frame, &drop);
  vd::test::DrainEvents();
}

// The paths of the charts the program's chart windows show.
std::vector<std::string> ShownCharts(Program& program) {
  std::vector<std::string> paths;
  for (CChildFrame* frame : program.frame().ChartFrames()) {
    if (frame->view() && !frame->view()->GetChartPath().empty()) {
      paths.push_back(frame->view()->GetChartPath());
    }
  }
  return paths;
}

void SetWord(std::string& bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

// A chart whose tile index lists no tile inside its file, dropped while another chart is
// shown: no window opens on it, the user is told which file and why, and the chart shown stays.
TEST(HostileFilesInTheProgram, ChartWithoutTilesIsRefusedByNameAndTheOpenChartStays) {
  CorvexHome home;
  vd::test::ChartFixture harbour;
  harbour.texts = {{kQctName, "Harbour"}};
  const std::string shown = home.File("harbour.qct");
  ASSERT_TRUE(vd::test::WriteChartFixture(shown, harbour));
  // Cases: no tiles across; every tile beyond the end of the file or empty.
  const std::string no_columns = home.File("no_columns.qct");
  const std::string past_end = home.File("past_end.qct");
  {
    ASSERT_TRUE(vd::test::WriteChartFixture(no_columns, vd::test::ChartFixture()));
    std::string bytes;
    ASSERT_TRUE(vd::os::ReadWholeFile(no_columns, bytes));
    SetWord(bytes, 8, 0);  // width in tiles
    ASSERT_TRUE(vd::os::SaveFileAtomically(no_columns, bytes));
    ASSERT_TRUE(vd::test::WriteChartFixture(past_end, vd::test::ChartFixture()));
    ASSERT_TRUE(vd::os::ReadWholeFile(past_end, bytes));
    for (uint32_t tile = 0; tile < 4; ++tile) {
      SetWord(bytes, kQctHeaderSize + 4 * tile, tile == 1 ? 0 : uint32_t(bytes.size()) + tile);
    }
    ASSERT_TRUE(vd::os::SaveFileAtomically(past_end, bytes));
  }

  MessageBoxWatcher boxes;
  Program program({"--no-splash", shown});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return ShownCharts(program).size() == 1; }));
  for (const std::string& path : {no_columns, past_end}) {
    SCOPED_TRACE(path);
    boxes.seen.clear();
    DropOnMainWindow(program, path);
    ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return !boxes.seen.empty(); }));
    vd::test::DrainEvents();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text,
              "The chart \"" + path +
                  "\" has no picture to show: its tile index lists no tile inside the file. The "
                  "file is damaged, or was cut short while it was copied or downloaded.");
    EXPECT_EQ(boxes.seen[0].owner, &program.frame());
    EXPECT_EQ(ShownCharts(program), std::vector<std::string>{shown});
  }
  EXPECT_TRUE(program.Quit());
}

// A chart that lacks some of its tiles, dropped on the program: it opens, and the one box over
// the main window says what was found: a file that ends part-way through a tile was cut short;
// a whole-length file whose index places a tile past its end has a damaged index.
TEST(HostileFilesInTheProgram, ChartLackingTilesOpensAndSaysWhatWasFound) {
  CorvexHome home;
  const struct {
    const char* name;
    bool cut;  // else a tile index entry past the end
    const char* said;
  } kCases[] = {
      {"cut.qct", true, "The file ends part-way through a tile: it was cut short."},
      {"wild.qct", false, "The file ends after a whole tile: its tile index points past that end."},
  };
  MessageBoxWatcher boxes;
  Program program;
  ASSERT_TRUE(program.started());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = home.File(c.name);
    ASSERT_TRUE(vd::test::WriteChartFixture(path, vd::test::ChartFixture()));
    std::string bytes;
    ASSERT_TRUE(vd::os::ReadWholeFile(path, bytes));
    if (c.cut) {
      bytes.resize(bytes.size() - 3);
    } else {
      SetWord(bytes, kQctHeaderSize + 4, 0xFFFFFF00u);
    }
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
    boxes.seen.clear();
    DropOnMainWindow(program, path);
    ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return !boxes.seen.empty(); }));
    vd::test::DrainEvents();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_NE(boxes.seen[0].text.find(path), std::string::npos) << boxes.seen[0].text;
    EXPECT_NE(boxes.seen[0].text.find(c.said), std::string::npos) << boxes.seen[0].text;
    EXPECT_EQ(boxes.seen[0].text.find("copied or downloaded"), std::string::npos)
        << boxes.seen[0].text;
    EXPECT_EQ(boxes.seen[0].owner, &program.frame());
    const std::vector<std::string> shown = ShownCharts(program);
    EXPECT_NE(std::find(shown.begin(), shown.end(), path), shown.end()) << "the chart opens";
  }
  EXPECT_TRUE(program.Quit());
}

// A bitmap of 171 bytes whose header claims 1 x 16,777,216 pixels, and a file that is not
// there, named as icons by a text file of marks: each icon is refused by name, the marks
// arrive, and the program goes on.
TEST(HostileFilesInTheProgram, IconImagesTooLargeOrMissingAreRefusedAndTheMarksArrive) {
  CorvexHome home;
  const std::string bmp = vd::test::BitmapFile(1, 1 << 24, 171);
  ASSERT_TRUE(vd::os::SaveFileAtomically(home.File("tall.bmp"), bmp));
  const std::string marks = home.File("marks.csv");
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      marks,
      "IC01,4001,\"tall.bmp\"\n"
      "IC01,4002,\"gone.bmp\"\n"
      "WP05,50.0,-5.0,0,\"Quay\",\"\",\"\",0.0,4001,\"QUAY\",1,0,\"Marks\",0\n"
      "WP05,50.1,-5.1,0,\"Buoy\",\"\",\"\",0.0,0,\"BUOY\",1,0,\"Marks\",0\n"));

  MessageBoxWatcher boxes;
  Program program;
  ASSERT_TRUE(program.started());
  DropOnMainWindow(program, marks);
  ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return !boxes.seen.empty(); }));
  vd::test::DrainEvents();
  ASSERT_EQ(boxes.seen.size(), 1u);
  const std::string refusal = "The image \"" + home.File("tall.bmp") +
                              "\" is too large for an icon: it is 1 x 16777216 pixels, and an "
                              "icon may be at most 1024 pixels wide or high and 262144 pixels "
                              "in all.";
  EXPECT_NE(boxes.seen[0].text.find(refusal), std::string::npos) << boxes.seen[0].text;
  EXPECT_NE(boxes.seen[0].text.find("line 2: the icon file \"" + home.File("gone.bmp") +
                                    "\" was not found: \"IC01,4002,\"gone.bmp\"\""),
            std::string::npos)
      << boxes.seen[0].text;
  EXPECT_NE(boxes.seen[0].text.find(marks), std::string::npos) << boxes.seen[0].text;
  EXPECT_EQ(boxes.seen[0].owner, &program.frame());
  EXPECT_EQ(CIconLibrary::Get().SlotOf(4001), 0);  // no slot: the mark shows "Dot"
  int arrived = 0;
  for (COstrelObject* object : *program.document()->GetObjectList()) {
    if (auto* mark = dynamic_cast<CObjWaypoint*>(object)) {
      arrived += mark->name == "Quay" || mark->name == "Buoy";
    }
  }
  EXPECT_EQ(arrived, 2);
  EXPECT_TRUE(program.Quit());
}

// The chart file the program shows is cut short, emptied, replaced or removed while the user
// pans and zooms (a copy over it, a card pulled, a share that drops): the program goes on
// answering, tells once which file, draws what the chart still has and closes as usual. The
// box is answered with its default button, as a hurried user does.
COstrelView* ShownView(Program& program) {
  for (CChildFrame* frame : program.frame().ChartFrames()) {
    if (auto* view = dynamic_cast<COstrelView*>(frame->view()); view && view->chart()) return view;
  }
  return nullptr;
}

// A drag across the chart window and a zoom step, as the user's mouse and keys make them, and
// the tiles they call for drawn.
void PanAndZoom(COstrelView& view, int round) {
  CChartViewWidget* widget = vd::test::WidgetOf(&view);
  ASSERT_NE(nullptr, widget);
  const QPoint from(widget->width() / 2, widget->height() / 2);
  const QPoint to = from + QPoint(round % 2 ? 90 : -70, round % 3 ? -40 : 60);
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(widget, (from + to) / 2);
  QTest::mouseMove(widget, to);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
  QTest::keyClick(widget, round % 2 ? Qt::Key_Plus : Qt::Key_Minus);
  widget->repaint();
  vd::test::ProcessEventsUntil([&] { return view.QueuedTileCount() == 0; });
}

TEST(ChartFileChangesInTheProgram, ProgramGoesOnTellsOnceAndCloses) {
  struct Case {
    const char* what;
    std::function<void(const std::string& chart, const std::string& other)> change;
    std::string told;  // what the box says happened; none for a change that is none
  };
  namespace fs = std::filesystem;
  const std::string cut = "The file was cut short while it was shown: it holds ";
  const std::string replaced =
      "The file was replaced while it was shown: it no longer holds the bytes that were read "
      "from it.";
  const Case cases[] = {
      {"touched",
       [](const std::string& c, const std::string&) {
         fs::last_write_time(c, fs::file_time_type::clock::now());
       },
       ""},
      {"the same bytes copied over it",
       [](const std::string& c, const std::string&) {
         fs::copy_file(c, c + ".copy");
         fs::copy_file(c + ".copy", c, fs::copy_options::overwrite_existing);
       },
       ""},
      {"the same bytes renamed over it",
       [](const std::string& c, const std::string&) {
         fs::copy_file(c, c + ".copy");
         fs::rename(c + ".copy", c);
       },
       ""},
      {"truncated to its own size",
       [](const std::string& c, const std::string&) { fs::resize_file(c, fs::file_size(c)); },
       ""},
      {"emptied", [](const std::string& c, const std::string&) { fs::resize_file(c, 0); },
       "The file was emptied while it was shown: it holds no bytes now."},
      {"cut inside the header",
       [](const std::string& c, const std::string&) { fs::resize_file(c, 1000); },
       cut + "1000 bytes now"},
      {"cut inside the tile index",
       [](const std::string& c, const std::string&) { fs::resize_file(c, kQctHeaderSize + 40); },
       cut + std::to_string(kQctHeaderSize + 40) + " bytes now"},
      {"cut inside the tiles",
       [](const std::string& c, const std::string&) { fs::resize_file(c, fs::file_size(c) / 2); },
       cut},
      {"replaced by a copy over it",
       [](const std::string& c, const std::string& other) {
         fs::copy_file(other, c, fs::copy_options::overwrite_existing);
       },
       replaced},
      {"replaced by another file renamed over it",
       [](const std::string& c, const std::string& other) {
         fs::copy_file(other, c + ".new");
         fs::rename(c + ".new", c);
       },
       replaced},
      {"removed", [](const std::string& c, const std::string&) { fs::remove(c); },
       "The file was removed or moved away while it was shown."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CorvexHome home;
    vd::test::ChartFixture fixture;
    fixture.width = fixture.height = 12;
    const std::string chart = home.File("bay.qct");
    ASSERT_TRUE(vd::test::WriteChartFixture(chart, fixture));
    // An hour old: any change of the file gives it another time.
    fs::last_write_time(chart, fs::file_time_type::clock::now() - std::chrono::hours(1));
    vd::test::ChartFixture other_fixture = fixture;
    other_fixture.image.assign(size_t(12 * 64) * size_t(12 * 64), 9);
    const std::string other = home.File("other.qct");
    ASSERT_TRUE(vd::test::WriteChartFixture(other, other_fixture));

    MessageBoxWatcher boxes;
    Program program({"--no-splash", chart});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return ShownView(program) != nullptr; }));
    COstrelView& view = *ShownView(program);
    for (int round = 0; round < 2; ++round) PanAndZoom(view, round);
    EXPECT_TRUE(boxes.seen.empty());
    // The window's pixels at one place, its tiles drawn.
    const auto place = [&] {
      vd::test::DrainEvents();
      view.CentreOn(6 * 64, 6 * 64, 0);
      vd::test::WidgetOf(&view)->repaint();
      return vd::test::WindowPixels(view);
    };
    const QImage before = place();
    std::set<QRgb> colours;
    for (int x = 0; x < before.width(); ++x) colours.insert(before.pixel(x, before.height() / 2));
    ASSERT_GT(colours.size(), 8u) << "the chart is drawn";

    c.change(chart, other);
    for (int round = 0; round < 6; ++round) PanAndZoom(view, round);
    if (c.told.empty()) {
      vd::test::DrainEvents();
      EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text;
      EXPECT_TRUE(place() == before) << "the window as before";
      EXPECT_TRUE(program.Quit());
      EXPECT_TRUE(boxes.seen.empty());
      continue;
    }
    ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return !boxes.seen.empty(); }));
    for (int round = 0; round < 4; ++round) PanAndZoom(view, round);
    vd::test::DrainEvents();
    ASSERT_EQ(1u, boxes.seen.size());
    EXPECT_EQ(0u, boxes.seen[0].text.find("Cannot access map file: " + chart + "\n" + c.told))
        << boxes.seen[0].text;
    EXPECT_EQ(boxes.seen[0].owner, &program.frame());

    // The program still answers: a key zooms, the window paints what the chart still has.
    ASSERT_EQ(&view, ShownView(program)) << "the default answer keeps the chart";
    const int zoom = view.zoom();
    QTest::keyClick(vd::test::WidgetOf(&view), view.CanZoomIn() ? Qt::Key_Plus : Qt::Key_Minus);
    vd::test::DrainEvents();
    EXPECT_NE(zoom, view.zoom());
    EXPECT_FALSE(vd::test::WindowPixels(view).isNull());

    EXPECT_TRUE(program.Quit());
    EXPECT_TRUE(vd::os::FileExists(home.ConfigDocument()));
    EXPECT_EQ(1u, boxes.seen.size());
  }
}

// Map > Delete Map on the chart a window shows: the window keeps its chart, the command says
// the map is in use and deletes nothing, and panning after it asks nothing. A map no window
// shows goes, with its row.
TEST(DeleteMapInTheProgram, TheChartAWindowShowsStaysAndAnotherGoes) {
  CorvexHome home;
  vd::test::ChartFixture harbour;
  harbour.width = harbour.height = 8;
  harbour.texts = {{kQctName, "Harbour"}};
  const std::string shown = home.File("harbour.qct");
  ASSERT_TRUE(vd::test::WriteChartFixture(shown, harbour));
  vd::test::ChartFixture cove = harbour;
  cove.texts = {{kQctName, "Cove"}};
  const std::string unshown = home.File("cove.qct");
  ASSERT_TRUE(vd::test::WriteChartFixture(unshown, cove));

  MessageBoxWatcher boxes;
  boxes.Answer("Are you sure?", QMessageBox::Yes);
  Program program({"--no-splash", shown});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return ShownView(program) != nullptr; }));
  COstrelView& view = *ShownView(program);
  ASSERT_NE(nullptr, program.document()->FindOrAddChartOutline(unshown));

  std::vector<std::string> rows_left;
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<vd::ui::DialogWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(nullptr, dialog);
    auto* list = dialog->ControlAs<QTreeWidget>(CDlgChartSelect::kMapList);
    auto* remove = dialog->ControlAs<QAbstractButton>(CDlgChartSelect::kDeleteButton);
    ASSERT_TRUE(list && remove);
    const auto row_texts = [&](int row) {
      std::string texts;
      for (int column = 0; column < list->columnCount(); ++column) {
        texts += list->topLevelItem(row)->text(column).toStdString() + "|";
      }
      return texts;
    };
    for (const char* name : {"Harbour", "Cove"}) {
      list->clearSelection();
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (row_texts(row).find(std::string(name) + "|") == std::string::npos) continue;
        list->setCurrentItem(list->topLevelItem(row));
        list->topLevelItem(row)->setSelected(true);
      }
      QTest::mouseClick(remove, Qt::LeftButton);
    }
    for (int row = 0; row < list->topLevelItemCount(); ++row) rows_left.push_back(row_texts(row));
    dialog->SendCommand(vd::ui::kIdCancel, vd::ui::kBnClicked);
  });
  program.frame().RouteCommand(kCmdMapList);
  std::vector<std::string> texts;
  for (const auto& box : boxes.seen) texts.push_back(box.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Delete map \"Harbour\"\n\nAre you sure?",
                       "The map is in use. Please close the map and try again",
                       "Delete map \"Cove\"\n\nAre you sure?"}));
  EXPECT_TRUE(vd::os::FileExists(shown));
  EXPECT_FALSE(vd::os::FileExists(unshown));
  ASSERT_EQ(1u, rows_left.size());
  EXPECT_NE(std::string::npos, rows_left[0].find("Harbour|"));

  // The window still shows its chart, and nothing asks about its file.
  ASSERT_EQ(&view, ShownView(program));
  EXPECT_EQ(shown, view.GetChartPath());
  for (int round = 0; round < 4; ++round) PanAndZoom(view, round);
  vd::test::DrainEvents();
  EXPECT_EQ(3u, boxes.seen.size());
  EXPECT_TRUE(program.Quit());
}

}  // namespace

