// The chart window of the started program as the user moves about in it: the desktop's zoom
// keys zoom the view, the read-out names the position under the pointer from the first, and
// the place the user left is where the next start shows the chart, however often it restarts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvex/ostrel_view.h"
#include "corvex/ui/child_frame.h"
#include "corvex/ui/dlg_chart_select.h"
#include "corvex/ui/tests/corvex_program.h"
#include "corvex/ui/tests/program_chart_window.h"
#include "corvex/ui/tests/program_world.h"
#include "geodesy/longitude.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/files.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/window_messages.h"
#include "tests/chart_fixture.h"

namespace {

using vd::test::ProcessEventsUntil;

// What the view shows: its centre and its scale, read back from the view.
struct Shown {
  double lat = 0, lon = 0, scale = 0;
};

Shown ShownBy(const COstrelView& view) {
  CViewPlacement placement;
  EXPECT_TRUE(view.GetPlacement(placement));
  return {placement.lat, placement.lon, placement.scale};
}

// The first chart frame of a started program once its view shows its chart; null when none
// comes.
CChildFrame* ShownChartFrame(vd::test::Program& program) {
  if (program.frame().ChartFrames().empty()) return nullptr;
  CChildFrame* frame = program.frame().ChartFrames().front();
  auto* view = dynamic_cast<COstrelView*>(frame->view());
  if (!view || !ProcessEventsUntil([&] { return view->client_size().cx > 100 && view->chart(); }))
    return nullptr;
  vd::test::DrainEvents();
  return frame;
}

// A frame big enough to show a chart.
constexpr int kLeastChartFrameWidth = 160, kLeastChartFrameHeight = 100;

// The chart frame of a restarted program: its view shows the place left, and Restore Down
// gives a window that can show a chart, not a title bar.
void ExpectPlaceLeftAndAWindowOnRestore(CChildFrame& frame, const Shown& left) {
  const Shown shown = ShownBy(*dynamic_cast<COstrelView*>(frame.view()));
  EXPECT_NEAR(shown.lat, left.lat, 1e-4);
  EXPECT_NEAR(shown.lon, left.lon, 1e-4);
  EXPECT_NEAR(shown.scale / left.scale, 1.0, 1e-3);
  frame.showNormal();
  vd::test::DrainEvents();
  EXPECT_GE(frame.width(), kLeastChartFrameWidth);
  EXPECT_GE(frame.height(), kLeastChartFrameHeight);
}

class ViewPlace : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.Start()); }
  void TearDown() override { world.Stop(); }

  QWidget& ChartWidget() { return *vd::test::WidgetOf(&world.view()); }

  vd::test::ProgramWorld world;
};

// Ctrl++ and Ctrl+- (the desktop's zoom keys, wherever the focus is in the window) zoom the
// view about its centre by one step each: the scale read back halves and doubles, the centre
// stays, the pixels change. On one chart: no other chart is taken.
TEST_F(ViewPlace, DesktopZoomKeysZoomTheViewAboutItsCentre) {
  QApplication::setActiveWindow(&world.frame());
  const std::string chart = world.view().GetChartPath();
  const struct {
    QKeySequence::StandardKey key;
    const char* name;
    double scale_factor;
    int zoom_step;
  } kKeys[] = {{QKeySequence::ZoomIn, "zoom in", 0.5, -1},
               {QKeySequence::ZoomOut, "zoom out", 2.0, +1},
               {QKeySequence::ZoomOut, "zoom out again", 2.0, +1},
               {QKeySequence::ZoomIn, "zoom in again", 0.5, -1}};
  for (QWidget* focus : {static_cast<QWidget*>(&ChartWidget()), static_cast<QWidget*>(&world.frame())}) {
    for (const auto& k : kKeys) {
      SCOPED_TRACE(k.name);
      focus->setFocus();
      const Shown before = ShownBy(world.view());
      const int zoom = world.view().zoom();
      const QImage pixels = world.ViewImage();
      QTest::keySequence(focus, QKeySequence(k.key));
      vd::test::DrainEvents();
      const Shown after = ShownBy(world.view());
      EXPECT_EQ(world.view().zoom(), zoom + k.zoom_step);
      EXPECT_NEAR(after.scale / before.scale, k.scale_factor, 0.01);
      // The centre moves by less than a pixel of the coarser zoom.
      const double pixel_degrees = 4.0 / 3600.0 * std::ldexp(1.0, std::max(zoom, zoom + k.zoom_step));
      EXPECT_NEAR(after.lat, before.lat, pixel_degrees);
      EXPECT_NEAR(after.lon, before.lon, pixel_degrees);
      EXPECT_NE(world.ViewImage(), pixels) << "the window shows the new zoom";
      EXPECT_EQ(world.view().GetChartPath(), chart);
    }
  }
}

// The read-out of a chart opened under a still pointer: the position under the pointer (what
// a move to the same point shows), or nothing until the pointer moves when it is not over the
// window. Never the position of some other point.
TEST_F(ViewPlace, FirstReadOutIsThePositionUnderThePointerOrNone) {
  const std::string path = world.view().GetChartPath();
  const vd::ui::Size size = world.view().client_size();
  const QPoint inside = ChartWidget().mapToGlobal(QPoint(size.cx / 3, size.cy / 3));
  const struct {
    const char* pointer;
    QPoint at;
    bool over;
  } kPointers[] = {{"over the chart", inside, true},
                   {"off the window", world.frame().mapToGlobal(QPoint(-400, -400)), false}};
  for (const auto& pointer : kPointers) {
    SCOPED_TRACE(pointer.pointer);
    QCursor::setPos(pointer.at);
    vd::test::DrainEvents();
    auto* view = dynamic_cast<COstrelView*>(world.doc().OpenChartInNewWindow(path));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->client_size().cx > 100 && view->chart(); }));
    vd::test::DrainEvents();
    const std::string first = world.frame().ReadoutText();
    QWidget* widget = vd::test::WidgetOf(view);
    ASSERT_NE(widget, nullptr);
    const QPoint client = widget->mapFromGlobal(QCursor::pos());
    // What the window shows once the pointer moves to where it is.
    view->OnInputMessage({vd::ui::kWmMouseMove, 0, vd::ui::MakeLParam(client.x() + 1, client.y())});
    view->OnInputMessage({vd::ui::kWmMouseMove, 0, vd::ui::MakeLParam(client.x(), client.y())});
    const std::string moved = world.frame().ReadoutText();
    ASSERT_FALSE(moved.empty());
    if (first.empty()) {
      EXPECT_FALSE(pointer.over && widget->rect().contains(client) && widget->isVisible() &&
                   QApplication::widgetAt(QCursor::pos()) == widget)
          << "the pointer was over the window";
    } else {
      EXPECT_EQ(first, moved) << "the first read-out is that of the point under the pointer";
    }
    if (!pointer.over) { EXPECT_EQ(first, "") << "nothing is under the pointer"; }
  }
}

// Ten starts, each closed as the user closes the program: every start shows the chart at the
// centre and scale the user left, read back from the view (a place that drifted by the window's
// frame on each start would be kilometres off after ten).
TEST(ViewPlaceRestarts, TenRestartsKeepTheCentreAndScale) {
  vd::test::CorvexHome home;
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  const std::string chart = vd::test::ProgramWorld::SampleChartPath();
  const auto shown_view = [](vd::test::Program& program) -> COstrelView* {
    if (program.frame().ChartFrames().empty()) return nullptr;
    auto* view = dynamic_cast<COstrelView*>(program.frame().ChartFrames().front()->view());
    if (!view || !ProcessEventsUntil([&] { return view->client_size().cx > 100 && view->chart(); }))
      return nullptr;
    vd::test::DrainEvents();
    return view;
  };
  Shown left;
  {
    vd::test::Program program({"--no-splash", chart});
    ASSERT_TRUE(program.started());
    COstrelView* view = shown_view(program);
    ASSERT_NE(view, nullptr);
    // The user goes to a place off the chart's centre, a zoom step in.
    int x = 0, y = 0;
    view->chart()->GetCentrePixel(x, y);
    view->CentreOn(x + 301, y - 187, view->zoom() - 1);
    vd::test::DrainEvents();
    left = ShownBy(*view);
    ASSERT_TRUE(program.Quit());
  }
  for (int start = 1; start <= 10; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    vd::test::Program program;
    ASSERT_TRUE(program.started());
    COstrelView* view = shown_view(program);
    ASSERT_NE(view, nullptr);
    const Shown shown = ShownBy(*view);
    // Within one chart pixel of the place left (the sample chart's pixels are a few metres).
    constexpr double kPixelDegrees = 1e-4;
    EXPECT_NEAR(shown.lat, left.lat, kPixelDegrees);
    EXPECT_NEAR(shown.lon, left.lon, kPixelDegrees);
    EXPECT_NEAR(shown.scale / left.scale, 1.0, 1e-3);
    ASSERT_TRUE(program.Quit());
    if (testing::Test::HasFailure()) break;
  }
}

// Ten starts with the chart window left maximised, restored or resized in turn: a stored
// window opens maximised, and Restore Down then gives it the size it had when last shown
// normal, never a bare title bar; the view's centre and scale come back each time.
TEST(ViewPlaceRestarts, TenRestartsKeepTheWindowSizeCentreAndScale) {
  vd::test::CorvexHome home;
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  const std::string chart = vd::test::ProgramWorld::SampleChartPath();
  const auto view_of = [](CChildFrame* frame) { return dynamic_cast<COstrelView*>(frame->view()); };
  QSize normal;  // the size the window had when last shown normal; none at first
  Shown left;
  {
    vd::test::Program program({"--no-splash", chart});
    ASSERT_TRUE(program.started());
    CChildFrame* frame = ShownChartFrame(program);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isMaximized()) << "chart windows open maximised";
    left = ShownBy(*view_of(frame));
    ASSERT_TRUE(program.Quit());
  }
  for (int start = 1; start <= 10; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    vd::test::Program program;
    ASSERT_TRUE(program.started());
    CChildFrame* frame = ShownChartFrame(program);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isMaximized());
    // Restore Down gives a window that shows the chart, of the size it was left with.
    ExpectPlaceLeftAndAWindowOnRestore(*frame, left);
    if (normal.isValid()) { EXPECT_EQ(frame->size(), normal); }
    EXPECT_GT(view_of(frame)->client_size().cx, 50);
    EXPECT_GT(view_of(frame)->client_size().cy, 50);
    // The user leaves it restored and resized, restored, or maximised again.
    switch (start % 3) {
      case 1:
        frame->resize(300 + 20 * start, 200 + 10 * start);
        break;
      case 2:
        break;
      default:
        frame->showMaximized();
        break;
    }
    vd::test::DrainEvents();
    if (!frame->isMaximized()) normal = frame->size();
    left = ShownBy(*view_of(frame));
    ASSERT_TRUE(program.Quit());
    if (testing::Test::HasFailure()) break;
  }
}

// A stored window too small to show a chart (0 by 0, as maximised windows were stored before)
// comes back maximised and restores down to the default size; the nearest size that can show
// a chart is kept as it is.
TEST(ViewPlaceRestarts, AStoredWindowTooSmallForAChartRestoresToTheDefaultSize) {
  vd::test::CorvexHome home;
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  {
    vd::test::Program program({"--no-splash", vd::test::ProgramWorld::SampleChartPath()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.Quit());
  }
  const CWindowPlacement usual;
  const QSize usual_size(usual.right - usual.left, usual.bottom - usual.top);
  const struct {
    const char* what;
    int32_t left, top, right, bottom;
    QSize restored;
  } cases[] = {
      {"0 by 0", 0, 0, 0, 0, usual_size},
      {"a title bar", 30, 40, 150, 68, usual_size},
      {"the least that shows a chart", 30, 40, 190, 140, QSize(160, 100)},
      {"a window", 10, 20, 410, 270, QSize(400, 250)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The chart window's record is the document's last: its rectangle is the four numbers
    // before the end mark.
    std::string bytes;
    ASSERT_TRUE(vd::os::ReadWholeFile(home.ConfigDocument(), bytes));
    ASSERT_GE(bytes.size(), 20u);
    const int32_t rect[] = {c.left, c.top, c.right, c.bottom};
    for (size_t i = 0; i < 4; ++i) {
      for (size_t b = 0; b < 4; ++b)
        bytes[bytes.size() - 20 + 4 * i + b] = static_cast<char>(uint32_t(rect[i]) >> (8 * b));
    }
    ASSERT_TRUE(vd::os::SaveFileAtomically(home.ConfigDocument(), bytes));
    vd::test::Program program;
    ASSERT_TRUE(program.started());
    CChildFrame* frame = ShownChartFrame(program);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isMaximized());
    frame->showNormal();
    vd::test::DrainEvents();
    EXPECT_EQ(frame->size(), c.restored);
    EXPECT_TRUE(answers.asked.empty()) << testing::PrintToString(answers.asked);
    ASSERT_TRUE(program.Quit());
  }
}

// A new user's first start ends without a chart (the chooser cancelled); the second start
// offers the chooser again, and the chart chosen there opens in a window that shows it, centred
// on the chart, and restores down to a window, not a title bar. The next start shows it again.
TEST(ViewPlaceRestarts, AChartChosenOnTheSecondStartOpensInAWindowThatShowsIt) {
  vd::test::CorvexHome home;
  home.FirstStart();
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  const std::string chart = vd::test::ProgramWorld::SampleChartPath();
  {
    // The chooser is cancelled by the home. The chart is known to the Map List, as a search of
    // the user's folders would have found it.
    vd::test::Program program;
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(ProcessEventsUntil([&] { return home.new_window_chooser.cancelled > 0; }));
    vd::test::DrainEvents();
    ASSERT_NE(program.document()->FindOrAddChartOutline(chart), nullptr);
    ASSERT_TRUE(program.Quit());
  }
  // The run ended with no chart shown: the program saved no chart window. (The test's quit puts
  // an empty one back, which would open without the chooser; it is taken out.)
  {
    std::string bytes;
    ASSERT_TRUE(vd::os::ReadWholeFile(home.ConfigDocument(), bytes));
    const std::string empty = vd::test::CorvexHome::EmptyViewRecord();
    ASSERT_GE(bytes.size(), empty.size() + 4);
    ASSERT_EQ(bytes.compare(bytes.size() - 4 - empty.size(), empty.size(), empty), 0);
    bytes.erase(bytes.size() - 4 - empty.size(), empty.size());
    ASSERT_TRUE(vd::os::SaveFileAtomically(home.ConfigDocument(), bytes));
  }
  home.new_window_chooser.enabled = false;
  Shown left;
  {
    vd::test::Program program;
    ASSERT_TRUE(program.started());
    bool chosen = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      auto* modal = dynamic_cast<vd::ui::DialogWindow*>(QApplication::activeModalWidget());
      if (!modal || chosen) return;
      if (modal->windowTitle() != "Map List") {
        modal->SendCommand(vd::ui::kIdCancel, vd::ui::kBnClicked);
        return;
      }
      auto* list = modal->ControlAs<QTreeWidget>(CDlgChartSelect::kMapList);
      if (!list || list->topLevelItemCount() != 1) return;
      list->topLevelItem(0)->setSelected(true);
      chosen = true;
      modal->SendCommand(vd::ui::kIdOk, vd::ui::kBnClicked);
    });
    user.start(20);
    ASSERT_TRUE(ProcessEventsUntil([&] { return chosen && !QApplication::activeModalWidget(); }));
    user.stop();
    CChildFrame* frame = ShownChartFrame(program);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(program.frame().ChartFrames().size(), 1u);
    auto* view = dynamic_cast<COstrelView*>(frame->view());
    ASSERT_EQ(view->GetChartPath(), chart);
    EXPECT_TRUE(frame->isMaximized()) << "the first chart window opens maximised";
    // Centred on the chart, within a pixel of the zoom shown.
    int x = 0, y = 0;
    view->chart()->GetCentrePixel(x, y);
    double lat = 0, lon = 0;
    view->chart()->PixelToLatLon(x, y, lat, lon);
    const Shown shown = ShownBy(*view);
    const double pixel_degrees = 1e-4 * std::ldexp(1.0, std::max(view->zoom(), 0));
    EXPECT_NEAR(shown.lat, lat, pixel_degrees);
    EXPECT_NEAR(shown.lon, lon, pixel_degrees);
    frame->showNormal();
    vd::test::DrainEvents();
    EXPECT_GE(frame->width(), kLeastChartFrameWidth);
    EXPECT_GE(frame->height(), kLeastChartFrameHeight);
    EXPECT_GT(view->client_size().cx, 50);
    EXPECT_GT(view->client_size().cy, 50);
    left = ShownBy(*view);
    ASSERT_TRUE(program.Quit());
  }
  vd::test::Program program;
  ASSERT_TRUE(program.started());
  CChildFrame* frame = ShownChartFrame(program);
  ASSERT_NE(frame, nullptr);
  ExpectPlaceLeftAndAWindowOnRestore(*frame, left);
  ASSERT_TRUE(program.Quit());
}

// A chart across the 180th meridian as the last chart: the place left east of 180 comes back
// at each start without a warning, and the place stored is one on the globe.
TEST(ViewPlaceRestarts, APlaceAcross180ComesBackWithoutAWarning) {
  vd::test::CorvexHome home;
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  vd::test::ChartFixture fixture;
  fixture.width = fixture.height = 4;  // 256 pixels, from 179.96 E to 180.031 of its reckoning
  fixture.image.assign(256 * 256, 64);
  fixture.georef = vd::test::ChartFixture::LinearGeoref(60.75, 179.96, 1.0 / 3600);
  const std::string chart = home.File("dateline.qct");
  ASSERT_TRUE(vd::test::WriteChartFixture(chart, fixture));
  Shown left;
  for (int start = 0; start < 4; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    vd::test::Program program = start == 0 ? vd::test::Program({"--no-splash", chart})
                                           : vd::test::Program();
    ASSERT_TRUE(program.started());
    CChildFrame* frame = ShownChartFrame(program);
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<COstrelView*>(frame->view());
    if (start == 0) {
      view->CentreOn(230, 140, view->zoom());  // 180.024 of the chart's reckoning
      vd::test::DrainEvents();
    } else {
      const Shown shown = ShownBy(*view);
      EXPECT_NEAR(shown.lat, left.lat, 1e-4);
      EXPECT_NEAR(shown.lon, left.lon, 1e-4);
      EXPECT_NEAR(shown.scale / left.scale, 1.0, 1e-3);
    }
    left = ShownBy(*view);
    EXPECT_GE(left.lon, -180.0);
    EXPECT_LT(left.lon, -179.9) << "west of 180";
    EXPECT_TRUE(answers.asked.empty()) << testing::PrintToString(answers.asked);
    ASSERT_TRUE(program.Quit());
  }
}

// Restore Down and Maximise of a chart window keep the chart's centre in the middle of the
// window: a mark with its ring at the window's centre is as far from the centre after each
// change (to a pixel), read from the window's pixels; also after the user moved the view.
TEST(ViewPlaceWindow, RestoreDownAndMaximiseKeepTheChartsCentre) {
  vd::test::CorvexHome home;
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  vd::test::Program program({"--no-splash", vd::test::WritePlainChart(home)});
  ASSERT_TRUE(program.started());
  CChildFrame* frame = ShownChartFrame(program);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->isMaximized());
  auto* view = dynamic_cast<COstrelView*>(frame->view());
  CObjWaypoint* mark = program.document()->NewMark();
  mark->label_mode = CObjWaypoint::kLabelSymbolOnly;
  mark->circle_mode = CObjWaypoint::kShowCircle;
  mark->radius = static_cast<float>(10 * view->chart()->ScaleAtPixel(0, 0) * 1852.0);
  // The ring's middle less the window's centre, in window pixels; none without a ring.
  const auto ring_off_centre = [&]() -> std::optional<std::pair<double, double>> {
    const QImage image = vd::test::SettledPixels(*view);
    const auto ring = vd::test::BoxMiddle(image, vd::test::Ring);
    if (!ring) return std::nullopt;
    return std::pair{ring->first - image.width() / 2.0, ring->second - image.height() / 2.0};
  };
  const struct {
    const char* step;
    std::optional<vd::ui::Point> moved_to;  // the chart pixel the user centres first
    bool maximise;
  } steps[] = {{"Restore Down", std::nullopt, false},
               {"Maximise", std::nullopt, true},
               {"Restore Down after a move", vd::ui::Point{70, 190}, false},
               {"Maximise after a move", vd::ui::Point{200, 60}, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    if (step.moved_to) view->CentreOn(step.moved_to->x, step.moved_to->y, view->zoom());
    // The mark goes to the middle of the window's centre pixel.
    const vd::ui::Size client = view->client_size();
    const vd::ui::Point centre = view->ClientToChart({client.cx / 2, client.cy / 2});
    double lat = 0, lon = 0;
    view->chart()->PixelToLatLon(centre.x + 0.5, centre.y + 0.5, lat, lon);
    mark->Set(lat, lon, "Buoy", "", 10, 1);
    mark->NotifyChange(kChangeModified);
    const auto before = ring_off_centre();
    ASSERT_TRUE(before.has_value());
    ASSERT_LE(std::hypot(before->first, before->second), 3.0)
        << "the ring is not in the middle: " << testing::PrintToString(*before);
    const QSize size = frame->size();
    if (step.maximise) {
      frame->showMaximized();
    } else {
      frame->showNormal();
    }
    vd::test::DrainEvents();
    ASSERT_NE(frame->size(), size) << "the window kept its size";
    const auto after = ring_off_centre();
    ASSERT_TRUE(after.has_value()) << "the ring left the window";
    // As far from the centre as before, give or take the half pixel of a side of odd length.
    EXPECT_LE(std::hypot(after->first - before->first, after->second - before->second), 1.0)
        << "the ring is " << testing::PrintToString(*after) << " from the window's centre, "
        << testing::PrintToString(*before) << " before";
  }
}

// Where a window shows the rings of its marks: the window pixels of their grey.
std::vector<std::pair<int, int>> RingPixels(const QImage& image) {
  std::vector<std::pair<int, int>> pixels;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      if (vd::test::Ring(image.pixelColor(x, y))) pixels.emplace_back(x, y);
  }
  return pixels;
}

std::string WhereTheRingsAre(const QImage& image) {
  const auto middle = vd::test::BoxMiddle(image, vd::test::Ring);
  return middle ? testing::PrintToString(*middle) : "nowhere";
}

// Twenty starts on a chart across the 180th meridian whose georeference is cubic, its two
// directions missing each other by fractions of a pixel: the place left a zoom step in, at the
// chart pixel the position-to-pixel polynomials fall farthest short of, comes back to
// that pixel at every start, and two marks with their rings show at the same window pixels each
// time (a place that crept by a chart pixel a start would have them forty pixels off).
TEST(ViewPlaceRestarts, TwentyRestartsOnACubicChartAcross180ShowTheMarksAtTheSamePixels) {
  vd::test::CorvexHome home;
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  constexpr int kSide = 512;
  vd::test::ChartFixture fixture;
  fixture.width = fixture.height = kSide / 64;
  fixture.image.assign(kSide * kSide, 64);  // red 191, green 128, blue 64
  fixture.georef = vd::test::ChartFixture::CubicGeoref(60.75, 179.95, 1.0 / 3600, kSide);
  const std::string chart = home.File("bent.qct");
  ASSERT_TRUE(vd::test::WriteChartFixture(chart, fixture));
  constexpr int kZoom = -1;
  std::vector<std::pair<int, int>> rings;
  std::string rings_left_at;
  {
    vd::test::Program program({"--no-splash", chart});
    ASSERT_TRUE(program.started());
    CChildFrame* frame = ShownChartFrame(program);
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<COstrelView*>(frame->view());
    const COldQuickChart& bent = *view->chart();
    // The pixel that the position-to-pixel polynomials fall farthest short of (the marks about
    // it may lie off the chart: they show all the same).
    std::optional<vd::ui::Point> place;
    double farthest = 0;
    for (int y = 0; y < kSide; y += 3) {
      for (int x = 0; x < kSide; x += 3) {
        double lat = 0, lon = 0, fx = 0, fy = 0;
        bent.PixelToLatLon(x, y, lat, lon);
        bent.LatLonToPixelF(lat, WrapLongitude(lon), fx, fy);
        if (std::min(fx - x, fy - y) >= farthest) continue;
        farthest = std::min(fx - x, fy - y);
        place = vd::ui::Point{x, y};
      }
    }
    ASSERT_LT(farthest, -1e-3) << "the two directions agree to a thousandth of a pixel";
    view->CentreOn(place->x, place->y, kZoom);
    const double metres_per_pixel = bent.ScaleAtPixel(place->x, place->y) * 1852.0;
    for (const vd::ui::Point offset : {vd::ui::Point{-40, -30}, vd::ui::Point{50, 35}}) {
      double lat = 0, lon = 0;
      bent.PixelToLatLon(place->x + offset.x + 0.5, place->y + offset.y + 0.5, lat, lon);
      CObjWaypoint* mark = program.document()->NewMark();
      mark->Set(lat, WrapLongitude(lon), "Buoy", "", 10, 1);
      mark->label_mode = CObjWaypoint::kLabelSymbolOnly;
      mark->circle_mode = CObjWaypoint::kShowCircle;
      mark->radius = static_cast<float>(8 * metres_per_pixel);  // 16 window pixels
      mark->NotifyChange(kChangeModified);
    }
    const QImage left = vd::test::SettledPixels(*view);
    rings = RingPixels(left);
    ASSERT_FALSE(rings.empty()) << "no ring in the window";
    rings_left_at = WhereTheRingsAre(left);
    ASSERT_TRUE(program.Quit());
  }
  for (int start = 1; start <= 20; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    vd::test::Program program;
    ASSERT_TRUE(program.started());
    CChildFrame* frame = ShownChartFrame(program);
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<COstrelView*>(frame->view());
    EXPECT_EQ(view->GetChartPath(), chart);
    EXPECT_EQ(view->zoom(), kZoom);
    const QImage shown = vd::test::SettledPixels(*view);
    EXPECT_TRUE(RingPixels(shown) == rings)
        << "the rings' box is centred at " << WhereTheRingsAre(shown) << ", left at "
        << rings_left_at;
    ASSERT_TRUE(program.Quit());
    if (testing::Test::HasFailure()) break;
  }
}

}  // namespace
